// One whole background round in the real program: over an index with a
// mailbox read a minute ago, a conversation whose ask a later message
// settled and one whose ask still waits on the founder, the first round
// summarises both, closes the settled ask, places both, drafts a reply to
// the one that waits and writes today's brief.
#include <chrono>
#include <thread>

#include <date/tz.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "brief/prompts.h"
#include "eras/pass.h"
#include "harness.h"
#include "prepared/reply.h"
#include "round_kit.h"
#include "settle/question.h"
#include "store/mail/accounts.h"
#include "store/settings.h"
#include "store/store.h"
#include "summarise_run/run.h"
#include "support/fake_ollama.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"
#include "text/json.h"
#include "text/time.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

// Stands both in the body of m2 and in the model's settle answer, so the quoted words really occur
// in the conversation.
constexpr std::string_view kSettling = "I have attached the signed contract to this message for you.";
constexpr std::string_view kBrief =
    R"({"headline":"A calm day","content":"You have a calm day.","sections":{"business":"You run Kiln."},)"
    R"("confidence":0.8})";
// Both conversations go to the one new phase N1, which gives the "2 conversations placed, 1 new
// phases" expected below.
constexpr std::string_view kPlaced =
    R"({"new":[{"key":"N1","kind":"project","subject":"Spring supply","title":"The spring supply deal",)"
    R"("summary":"Agreeing next year's supply."}],"assign":[{"conversation":"C1","phase":"N1"},)"
    R"({"conversation":"C2","phase":"N1"}]})";

// Picks the answer by comparing the whole system prompt with the program's own constants, so an
// edited prompt still matches. A pass without a branch here gets an empty list, and its result is
// then not what this test is about.
std::string by_pass(std::string_view system) {
  if (system == summarise::kSystemPrompt) return "About: the spring supply deal.\nStanding: terms agreed.\nWaiting on: you.";
  if (system == settle::kSettleInstructions) return fmt::format("settled: yes\nquote: {}", kSettling);
  if (system == eras::kErasSystemPrompt) return std::string(kPlaced);
  if (system == prepared::kSystemPrompt)
    return text::dump_json(text::Json{{"body", "Hi Bo, the price list is attached, with my thanks."}, {"note", ""}});
  if (system == brief::prompt::kBriefSystem || system == brief::prompt::kNarrativeSystem) return std::string(kBrief);
  return "[]";
}

// The cast gives text::Instant its nanosecond ticks whatever the clock's own resolution. Each call
// reads the clock again.
text::Instant ago(std::chrono::seconds back) {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - back);
}

// Seeds the index, starts the program on it, then follows the round only through what it stores:
// one sentence per pass under "pass.*.said". The expected counts depend on one another, because an
// ask closed by one pass is no longer waiting for a later one.
TEST(Round, TheFirstRoundDoesTheWorkOfEveryPass) {
  testkit::FakeOllama ollama({.models = {"gemma3:4b"}});
  answer_by_system_prompt(ollama, by_pass);
  testkit::EnvGuard env;  // the program inherits it
  env.set("OLLAMA_HOST", fmt::format("127.0.0.1:{}", ollama.port()));
  // Kept in a variable because the date of the brief is worked out in the same zone at the end. TZ
  // has to be set before the program starts, as a process inherits its environment at launch.
  const std::string zone = midday_zone();
  env.set("TZ", zone);
  Desktop desktop;
  {
    auto seeded = store::Store::open(desktop.index_file());
    ASSERT_TRUE(seeded) << seeded.error();
    ASSERT_TRUE(store::add_mail_account(*seeded, {.id = "acct-1", .provider = "imap", .address = "me@founder.example",
                                                  .display_name = "Founder", .auth_ref = "mail.acct-1",
                                                  .created_at = "2026-01-01T00:00:00.000Z",
                                                  .last_sync_at = text::iso_millis(ago(60s))}));
    // The order carries the story: in chain-1 the founder's message at two hours follows the ask
    // at three, while nothing follows the ask in chain-2.
    const std::string asked = text::iso_millis(ago(3h)), settled = text::iso_millis(ago(2h)),
                      waiting = text::iso_millis(ago(1h));
    // Lengthens all three bodies, as the summarise pass is expected to report none too thin.
    const std::string filler =
        " We spoke at the fair about the spring plans, the venue, the caterer and the dates, and I think we are "
        "close to a deal that works for both of our teams this year.";
    testkit::put_mail(*seeded, {.id = "m1", .chain_id = "chain-1", .account = "acct-1",
                                .subject = "Contract",
                                .body = "Hi,\nCould you send me the signed contract?" + filler + "\nAnn",
                                .received_at = asked});
    // The settling message comes from the founder's own address and is marked as outgoing, so it
    // reads as the founder's answer to m1.
    testkit::put_mail(*seeded, {.id = "m2", .chain_id = "chain-1", .account = "acct-1",
                                .from_email = "me@founder.example", .to_emails = "ann@partner.example",
                                .subject = "Re: Contract", .body = "Hi Ann,\n" + std::string(kSettling) + filler,
                                .received_at = settled, .direction = "out"});
    testkit::put_mail(*seeded, {.id = "m3", .chain_id = "chain-2", .account = "acct-1",
                                .from_email = "bo@client.example", .subject = "Price list",
                                .body = "Hi,\nCould you send me the new price list?" + filler + "\nBo",
                                .received_at = waiting});
    // Already read for asks, so the triage pass leaves the ledger alone.
    testkit::writer_exec(*seeded, "UPDATE chains SET extracted_through_at = last_message_at, "
                                  "extracted_at = last_message_at");
    // Both tuples must deduce to the same type for the list to form: five C strings and one
    // std::string. Each quote repeats its message's words exactly. The values are placed between
    // single quotes in the SQL as they stand, so a new row must not contain an apostrophe.
    for (const auto& [id, chain, action, quote, message, at] :
         {std::tuple{"o1", "chain-1", "Send the signed contract", "Could you send me the signed contract?", "m1", asked},
          std::tuple{"o2", "chain-2", "Send the new price list", "Could you send me the new price list?", "m3", waiting}})
      testkit::writer_exec(
          *seeded, fmt::format("INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, "
                               "evidence_message_id, owed_by, ball_in_court, confidence, first_seen_at, last_seen_at) "
                               "VALUES ('{0}', 'acct-1', '{1}', '{2}', '{3}', '{4}', 'me@founder.example', 'me', 0.9, "
                               "'{5}', '{5}')",
                               id, chain, action, quote, message, at));
    // The same address is `owed_by` in both obligations and the sender of m2, which ties the asks
    // and the reply to the founder.
    ASSERT_TRUE(store::sync_set(*seeded, "owner.emails", "me@founder.example"));
    ASSERT_TRUE(store::sync_set(*seeded, "budget.pace", "fast"));
  }
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-e2e-fixture"));

  // A second handle on the file the program is now writing; the seeding handle ended with its
  // block.
  auto index = store::Store::open(desktop.index_file());
  ASSERT_TRUE(index) << index.error();
  // Each wait has its own limit of 60 seconds. A pass that never reports gives an empty optional,
  // which fails the comparison without stopping the later checks.
  EXPECT_EQ(wait_for_setting(*index, "pass.summarise.said"), std::optional<std::string>("2 summarised, 0 too thin"));
  // The model's settle answer is the same yes with the same quote for whichever ask it is given,
  // but only chain-1 holds that sentence, so one of the two asks is expected to close.
  EXPECT_EQ(wait_for_setting(*index, "pass.verify.said"), std::optional<std::string>("1 closed of 2 checked"));
  const auto placed = wait_for_setting(*index, "pass.eras.said");
  // Stops here on a timeout, since the next line dereferences the value.
  ASSERT_TRUE(placed);
  EXPECT_EQ(*placed, "2 conversations placed, 1 new phases, 0 in none");
  // With o1 closed only o2 still waits, hence one draft of one.
  EXPECT_EQ(wait_for_setting(*index, "pass.prepare.said"),
            std::optional<std::string>("1 drafted, 0 unchanged, 0 retired of 1 waiting on you"));
  EXPECT_EQ(wait_for_setting(*index, "pass.brief.said"),
            std::optional<std::string>("today's brief written, without fully reading calendar, tasks, narrative updated"));
  // The date is taken in the program's zone, not in UTC, where the day may differ. The zone put
  // the start of the test at about noon, so midnight cannot fall between writing the brief and
  // this check.
  const auto today = date::year_month_day(std::chrono::floor<date::days>(
      date::make_zoned(date::locate_zone(zone), std::chrono::system_clock::now()).get_local_time()));
  EXPECT_EQ(testkit::read_text(*index, fmt::format("SELECT COUNT(*) FROM generated_docs WHERE kind = 'brief' AND "
                                                   "for_date = '{}'",
                                                   date::format("%F", today))),
            "1");
}

}  // namespace
}  // namespace ovel::e2e
