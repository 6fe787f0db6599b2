// The fixture of the filing run's tests: an index in a temporary folder, the
// founder's address, asks put in the way the triage pass leaves them, and
// the in-memory task list.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "memory_desk.h"
#include "rt/clock.h"
#include "store/settings.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"
#include "text/time.h"

namespace ovel::filing::testing {

inline constexpr std::string_view kFounder = "me@founder.example";

// One ask the founder owes; by default a correspondent's, that every gate
// lets through.
struct Ask {
  std::string action = "Send the signed contract";
  std::string quote = "Please send me the signed contract by Friday.";
  std::string sender;  // default: "<id>@partner.example"
  std::string subject = "Contract";
  // One age sets the message's arrival and both the first and the last sighting of the obligation,
  // so the three agree.
  std::chrono::hours age{24};
  double confidence = 0.95;
  std::optional<std::string> due_at;
};

// The folder is declared before the store, and members are destroyed in reverse order, so the
// store is closed before its folder goes away.
class FilingTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, which matters because store() reads the
  // optional without checking it.
  void SetUp() override {
    auto opened = store::Store::open(dir_.path() / "index.sqlite3");
    ASSERT_TRUE(opened) << opened.error();
    store_.emplace(std::move(*opened));
    ASSERT_TRUE(store::sync_set(store(), "owner.emails", std::string(kFounder)));
  }

  store::Store& store() { return *store_; }
  text::Instant now() const { return rt::clock().now(); }
  // Reads the clock on each call, so two calls with the same hours may differ. Keep the string
  // when it must compare equal later, as with a task's version.
  std::string ago(std::chrono::hours h) const { return text::iso_millis(now() - h); }

  // The evidence message, a note the founder once sent the sender (so the
  // sender is a correspondent), and the obligation.
  void ask(std::string_view id, Ask a = {}) {
    const std::string sender = a.sender.empty() ? fmt::format("{}@partner.example", id) : a.sender;
    testkit::put_mail(store(), testkit::StoredMail{.id = fmt::format("m-{}", id),
                                                   .chain_id = fmt::format("c-{}", id),
                                                   .from_email = sender,
                                                   .to_emails = std::string(kFounder),
                                                   .subject = a.subject,
                                                   .received_at = ago(a.age),
                                                   .direction = "in"});
    // The note has a chain of its own, so it does not look like the founder's answer to the ask.
    // At 30 days it is older than the asks these tests put in.
    testkit::put_mail(store(), testkit::StoredMail{.id = fmt::format("sent-{}", id),
                                                   .chain_id = fmt::format("c-sent-{}", id),
                                                   .from_email = std::string(kFounder),
                                                   .to_emails = sender,
                                                   .received_at = ago(std::chrono::hours(24 * 30)),
                                                   .direction = "out"});
    exec("INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, owed_by, "
        "ball_in_court, due_at, confidence, first_seen_at, last_seen_at, addressed) "
        "VALUES (?1, 'acct', ?2, ?3, ?4, ?5, ?6, 'me', ?7, ?8, ?9, ?9, 'directly')",
        std::string(id), fmt::format("c-{}", id), a.action, a.quote, fmt::format("m-{}", id), std::string(kFounder),
        a.due_at, a.confidence, ago(a.age));
  }

  // A filing of the assistant's, recorded `age` ago and standing.
  void filed(std::string_view task, std::string_view obligation, std::string_view by,
             std::optional<std::string> version, std::chrono::hours age = std::chrono::hours(2)) {
    exec("INSERT INTO task_filings (task_id, obligation_id, filed_by, filed_version, at) VALUES (?1, ?2, ?3, ?4, ?5)",
        std::string(task), std::string(obligation), std::string(by), version, ago(age));
    // Sets the obligation's side of the record to agree with the ledger row above. With no such
    // obligation this updates nothing and reports no error.
    exec("UPDATE obligations SET promoted_task_id = ?1, promoted_at = ?2 WHERE id = ?3", std::string(task), ago(age),
        std::string(obligation));
  }

  // Arguments bind to ?1, ?2 and so on in order. The lock is held only until the function returns.
  // A failed ASSERT leaves this helper but not the calling test, which goes on with the failure
  // recorded.
  template <class... A>
  void exec(std::string_view sql, const A&... args) {
    auto guard = store().lock();
    ASSERT_TRUE(guard) << guard.error();
    auto n = guard->conn().run(sql, args...);
    ASSERT_TRUE(n) << sql << ": " << n.error();
  }
  std::string text(std::string_view sql) { return testkit::read_text(store(), sql); }

  testkit::TempDir dir_{"ovel-filing"};
  std::optional<store::Store> store_;
  MemoryDesk desk_;
  const noise::Owner owner_{kFounder};
};

}  // namespace ovel::filing::testing
