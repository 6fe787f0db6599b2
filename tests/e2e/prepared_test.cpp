// The real program drafts a reply to what waits on the founder in its first
// background round, and keeps it for review.
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "round_kit.h"
#include "prepared/reply.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/fake_ollama.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"
#include "text/time.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kReply = "Hi Ann, the signed contract is attached, as you asked, with my thanks.";

// The draft for the reply prompt; an empty list for every other pass.
std::string draft_or_nothing(std::string_view system) {
  return system == prepared::kSystemPrompt
             ? text::dump_json(text::Json{{"body", kReply}, {"note", "Attach the contract."}})
             : "[]";
}

TEST(PreparedDrafts, TheFirstRoundDraftsAReplyToWhatWaitsOnTheFounder) {
  testkit::FakeOllama ollama({.models = {"gemma3:4b"}});
  answer_by_system_prompt(ollama, draft_or_nothing);
  testkit::EnvGuard env;  // the program inherits it
  env.set("OLLAMA_HOST", fmt::format("127.0.0.1:{}", ollama.port()));
  Desktop desktop;
  {
    auto seeded = store::Store::open(desktop.index_file());
    ASSERT_TRUE(seeded) << seeded.error();
    // An hour ago, so that no upkeep of the round takes it for silent.
    const std::string at = text::iso_millis(
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - 1h));
    testkit::put_mail(*seeded, testkit::StoredMail{.id = "m1",
                                                   .chain_id = "chain-1",
                                                   .subject = "Contract",
                                                   .body = "Hi,\nCould you send me the signed contract?\nAnn",
                                                   .received_at = at});
    // Already read for asks, so the triage pass leaves the ledger alone.
    testkit::writer_exec(*seeded, fmt::format("UPDATE chains SET extracted_through_at = '{0}', extracted_at = '{0}'",
                                              at));
    testkit::writer_exec(*seeded,
                         fmt::format("INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, "
                                     "evidence_message_id, owed_by, ball_in_court, confidence, first_seen_at, "
                                     "last_seen_at) VALUES ('o1', 'acct', 'chain-1', 'Send the signed contract', "
                                     "'Could you send me the signed contract?', 'm1', 'me@founder.example', 'me', "
                                     "0.9, '{0}', '{0}')",
                                     at));
    ASSERT_TRUE(store::sync_set(*seeded, "owner.emails", "me@founder.example"));
  }
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-e2e-fixture"));

  auto index = store::Store::open(desktop.index_file());
  ASSERT_TRUE(index) << index.error();
  EXPECT_EQ(wait_for_setting(*index, "pass.prepare.said"),
            std::optional<std::string>("1 drafted, 0 unchanged, 0 retired of 1 waiting on you"));
  EXPECT_EQ(testkit::read_text(*index, "SELECT state || ' ' || to_email || ' ' || body FROM prepared_drafts"),
            fmt::format("prepared ann@partner.example {}", kReply));
}

}  // namespace
}  // namespace ovel::e2e
