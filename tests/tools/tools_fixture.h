// An index in a fresh folder, seeded with the store's own writes, and a
// context over it, for the tests of the tool set.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agents/agent.h"
#include "store/assistant/agents.h"
#include "store/mail/accounts.h"
#include "store/mail/chain_rebuild.h"
#include "store/mail/chains.h"
#include "store/mail/detail.h"
#include "store/mail/upsert.h"
#include "store/store.h"
#include "support/temp_home.h"
#include "text/time.h"
#include "tools/table.h"

namespace ovel::tools::testing {

// One message as the test writes it: the listing, then the detail when it
// carries recipients, a body or a body state.
struct Mail {
  std::string id;
  // Messages share this thread unless the test names another, so two default messages in one put()
  // belong together.
  std::string thread = "t";
  std::optional<std::string> subject = "Hello";
  std::string from = "ana@example.com";
  std::optional<std::string> name;
  // put() dereferences the parsed time without a check, so this has to be a valid RFC 3339 time.
  std::string at = "2026-02-01T10:00:00.000Z";
  std::optional<std::string> snippet;
  std::optional<std::string> body;
  std::optional<std::string> state;  // server body state
  std::vector<std::string> to;
  bool read = false;
};

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Store::open(dir_ / "index.sqlite3");
    ASSERT_TRUE(s) << s.error();
    store_.emplace(std::move(*s));
    // Points into store_, so the store has to stay in place as long as the context is used. If
    // opening failed, the assertion above has already returned and this pointer is not set.
    context_.store = &*store_;
  }

  store::Store& store() { return *store_; }

  // SetUp doesn't call this; a test that needs the account row adds it itself. put() files its
  // messages under the same `acct` id.
  void add_account() {
    ASSERT_TRUE(store::add_mail_account(store(), {.id = "acct",
                                                  .provider = "imap",
                                                  .address = "me@founder.example",
                                                  .display_name = "Me",
                                                  .auth_ref = "mail.acct",
                                                  .created_at = "2026-01-01T00:00:00.000Z"}));
  }

  // The order matters: details are written by message id and need the listing rows first, and
  // chains are rebuilt last, from what was stored. chain_of() relies on that last step.
  void put(const std::vector<Mail>& mails) {
    std::vector<store::NewMessage> page;
    for (const Mail& m : mails)
      page.push_back({.id = m.id,
                      .account = "acct",
                      .thread_id = m.thread,
                      .subject = m.subject,
                      .from_email = m.from,
                      .from_name = m.name,
                      .received_at = store::ReceivedAt(*text::parse_rfc3339(m.at)),
                      .snippet = m.snippet,
                      .is_read = m.read,
                      .direction = "in"});
    auto stored = store::upsert_messages(store(), page);
    ASSERT_TRUE(stored) << stored.error();
    for (const Mail& m : mails) {
      // A message without recipients, body and state keeps its listing only, so a test can have
      // mail whose detail was never stored.
      if (m.to.empty() && !m.body && !m.state) continue;
      auto done = store::set_detail(store(), {.id = m.id, .to = m.to, .server_body_state = m.state.value_or(""),
                                              .body = m.body});
      ASSERT_TRUE(done) << done.error();
    }
    auto chained = store::reindex_chains(store());
    ASSERT_TRUE(chained) << chained.error();
  }

  // The id of the chain that holds `message_id`.
  std::string chain_of(const std::string& message_id) {
    // Looks through three layers: the call worked, the message exists, it has a chain. EXPECT is
    // used because a fatal assertion can't return from a function with a value; a failure is
    // recorded and the caller gets an empty string.
    auto m = store::message(store(), message_id);
    EXPECT_TRUE(m && *m && (*m)->chain_id);
    return m && *m && (*m)->chain_id ? *(*m)->chain_id : std::string();
  }

  agents::Agent agent(std::string role, agents::Tier tier, std::int64_t depth, bool may_create = false) {
    agents::Agent a;
    // Reads the role before it is moved away below. `cos` at depth 0 gives `agent-cos0`, so two
    // agents with the same role and depth share an id. The agent is only built here; storing it is
    // up to the test.
    a.id = "agent-" + role + std::to_string(depth);
    a.account = "acct";
    a.name = "Mira";
    a.role = std::move(role);
    a.remit = "Runs the founder's week.";
    a.tier = tier;
    a.route = agents::AgentRoute(model::Route::claude);
    a.model = "sonnet";
    a.can_create_agents = may_create;
    a.depth = depth;
    a.created_by = std::string(agents::kCreatedBySeed);
    a.created_at = "2026-01-01T00:00:00.000Z";
    a.updated_at = a.created_at;
    return a;
  }

  // Declared before store_ and so destroyed after it: the index is closed while its folder still
  // exists.
  testkit::TempDir dir_;
  std::optional<store::Store> store_;
  ToolContext context_;
};

}  // namespace ovel::tools::testing
