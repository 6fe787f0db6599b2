// The brief's evidence and prompts in their exact words, and the selections
// that fill them: conversations that moved, open tasks, meetings, and the
// owed list without test mail.
#include "brief/evidence.h"

#include <gtest/gtest.h>

#include "brief/prompts.h"
#include "text/codec.h"

namespace ovel::brief {
namespace {

using namespace std::chrono;
using coverage::Reading;
using coverage::SourceCoverage;

const date::time_zone& zone(std::string_view name) {
  const auto* z = text::find_zone(name);
  if (z == nullptr) throw std::runtime_error("no time zone data");
  return *z;
}

coverage::BriefCoverage all_complete() {
  const SourceCoverage done{.reading = Reading::complete};
  return {done, done, done, done};
}

store::StoredChain chain(std::string id, std::optional<std::string> last, std::optional<std::string> summary = "s") {
  store::StoredChain c;
  c.id = std::move(id);
  c.title = c.id;
  c.last_message_at = std::move(last);
  c.summary = std::move(summary);
  return c;
}

store::LedgerEntry entry(std::string action, std::string owed_by, std::string ball, std::optional<std::string> due,
                         std::optional<std::string> subject = std::nullopt) {
  store::LedgerEntry e{.id = text::ObligationId("o"), .chain_id = text::ChainId("c")};
  e.action_text = std::move(action);
  e.owed_by = std::move(owed_by);
  e.ball_in_court = std::move(ball);
  e.due_raw = std::move(due);
  e.evidence_subject = std::move(subject);
  return e;
}

cloud::Attendee named(std::optional<std::string> name, std::optional<std::string> email) {
  return {cloud::Attendee::Full{.email = std::move(email), .name = std::move(name)}};
}

TEST(BriefEvidence, WritesEveryReadEmptySourceAsNothing) {
  const BriefInputs in{.today = "Wednesday 4 March 2026 (2026-03-04)",
                       .owed = std::vector<store::LedgerEntry>{},
                       .meetings = std::vector<Meeting>{},
                       .tasks = std::vector<OpenTask>{},
                       .coverage = all_complete()};
  EXPECT_EQ(brief_evidence(in),
            "Today is Wednesday 4 March 2026 (2026-03-04).\n"
            "\nWHAT IS OWED (computed from the founder's mail):\n(nothing open)\n"
            "\nCONVERSATIONS THAT MOVED SINCE YESTERDAY:\n(none)\n"
            "\nTODAY'S CALENDAR:\n(nothing scheduled)\n"
            "\nOPEN TASKS DUE SOON:\n(none)\n");
}

TEST(BriefEvidence, WritesEveryKindOfLineAndTheCoverageOfIncompleteSources) {
  auto seed = chain("seed", "2026-03-04T08:00:00Z", "Ana asked for the deck.\nBo agreed.");
  seed.title = "Seed round";
  seed.message_count = 10;
  seed.summary_through_at = "2026-03-03T20:00:00.000Z";
  seed.pending_messages = 2;
  auto bare = chain("bare", std::nullopt, std::nullopt);
  bare.title.reset();
  bare.message_count = 1;
  bare.summary_through_at = "2026-03-01T10:00:00.000Z";
  bare.pending_messages = 1;
  auto lease = chain("lease", "2026-03-03T10:00:00Z", "Signed.");
  lease.title = "Lease";
  lease.message_count = 4;

  const cloud::CalendarEvent events[] = {
      {.title = std::nullopt,
       .start_at = "2026-03-04T09:30:00+01:00",
       .participants = {named("  ", "x@kiln.io"), named(std::nullopt, std::nullopt), {cloud::Attendee::Bare{"bo@z.io"}}}},
      {.title = "Offsite",
       .start_at = "2026-03-04",
       .is_all_day = true,
       .participants = {named("Ana", {}), named("Bo", {}), named(" Cy ", {}), named("Di", {}), named("Ed", {}),
                        named("Flo", {})}},
      {.title = "", .start_at = "after lunch"},
  };

  BriefInputs in{.today = "Wednesday 4 March 2026 (2026-03-04)",
                 .narrative = "  You run Kiln.\n ",
                 .moved = {seed, bare, lease},
                 .owed = std::vector{entry("  Send the deck \n", "me", "me", "Friday"),
                                     entry("Sign the lease", "ana@kiln.io", "them", std::nullopt)},
                 .meetings = meetings(events, zone("Europe/London")),
                 .tasks = std::nullopt,
                 .simulated = {{"seed", {3, 10}}, {"lease", {0, 4}}},
                 .coverage = all_complete()};
  in.coverage.mail = {.reading = Reading::stale};
  in.coverage.calendar = {.reading = Reading::partial, .reason = "only the first page was read"};
  in.coverage.tasks = SourceCoverage::unavailable("the task list did not answer");

  const std::string evidence =
      "Today is Wednesday 4 March 2026 (2026-03-04).\n"
      "\nWHAT IS OWED (computed from the founder's mail):\n"
      "- Send the deck (owed by me, ball with me, due Friday)\n"
      "- Sign the lease (owed by ana@kiln.io, ball with them)\n"
      "\nCONVERSATIONS THAT MOVED SINCE YESTERDAY:\n"
      "(not everything was read; there may be newer mail)\n"
      "- Seed round (10 messages, latest 2026-03-04T08:00:00Z, summary covers through 2026-03-03, 2 newer "
      "messages not in it; 3 of 10 messages are marked test or sandbox by their sender and are not real-world "
      "events):\n"
      "  Ana asked for the deck.\n"
      "  Bo agreed.\n"
      "- (no subject) (1 messages, latest unknown, summary covers through 2026-03-01, 1 newer message not in "
      "it):\n"
      "  (not summarised yet)\n"
      "- Lease (4 messages, latest 2026-03-03T10:00:00Z, summary coverage unknown):\n"
      "  Signed.\n"
      "\nTODAY'S CALENDAR:\n"
      "- 08:30 (untitled) with x@kiln.io, bo@z.io\n"
      "- all day Offsite with Ana, Bo, Cy, Di\n"
      "- after lunch \n"
      "(only partly read: only the first page was read; there may be more)\n"
      "\nOPEN TASKS DUE SOON:\n"
      "(could not be read this morning)\n";
  EXPECT_EQ(brief_evidence(in), evidence);
  EXPECT_EQ(build_brief_prompt(in),
            "Today is Wednesday 4 March 2026 (2026-03-04).\n"
            "\nNARRATIVE (background for judgement, not evidence; do not quote):\n"
            "You run Kiln.\n" +
                evidence + "\nWrite this morning's briefing as the JSON object your instructions describe.");

  in.narrative = " \n";
  EXPECT_NE(build_brief_prompt(in).find("do not quote):\n(none written yet)\nToday is"), std::string::npos);
}

TEST(BriefEvidence, EndsAReadSourceWithItsCoverageAndAnUnreadOneWithout) {
  struct Row {
    const char* name;
    std::optional<std::vector<OpenTask>> tasks;
    SourceCoverage coverage;
    const char* block;
  };
  const Row rows[] = {
      {"partly read", std::vector<OpenTask>{{"File taxes", "2026-03-05"}, {"Call Bo", std::nullopt}},
       {.reading = Reading::partial, .reason = "not every task was read"},
       "- File taxes (due 2026-03-05)\n- Call Bo\n(only partly read: not every task was read; there may be more)\n"},
      {"empty and not checked", std::vector<OpenTask>{}, SourceCoverage::not_checked("you are signed out"),
       "(none)\n(not read this morning: you are signed out)\n"},
      {"stale without a reason", std::vector<OpenTask>{}, {.reading = Reading::stale},
       "(none)\n(not everything was read; there may be newer mail)\n"},
      {"unreadable", std::nullopt, SourceCoverage::unavailable("no answer"), "(could not be read this morning)\n"},
  };
  for (const Row& r : rows) {
    BriefInputs in{.tasks = r.tasks, .coverage = all_complete()};
    in.coverage.tasks = r.coverage;
    const std::string evidence = brief_evidence(in);
    const std::string header = "\nOPEN TASKS DUE SOON:\n";
    ASSERT_NE(evidence.find(header), std::string::npos) << r.name;
    EXPECT_EQ(evidence.substr(evidence.find(header) + header.size()), r.block) << r.name;
  }
}

TEST(BriefEvidence, SystemPromptIsTheFixedText) {
  EXPECT_EQ(prompt::kBriefSystem.size(), 1359u);
  EXPECT_EQ(text::sha256_hex(prompt::kBriefSystem), "c78003592a24412c3e6c8d54a66726ab51e29b138e9955910785d844b7585273");
}

TEST(MovedSince, ListsSummarisedRealConversationsWithinTheWindow) {
  // 18:00 in Tokyo is 09:00 UTC.
  const WallClock now{(date::local_days(date::year(2026) / 3 / 4) + hours(18)).time_since_epoch()};
  const store::StoredChain chains[] = {
      chain("exactly 36 h", "2026-03-02T21:00:00Z"),
      chain("36 h 1 s", "2026-03-02T20:59:59Z"),
      chain("ahead", "2026-03-05T00:00:00Z"),
      chain("bare date", "2026-03-04"),
      chain("padded", " 2026-03-04T08:00:00+09:00\n"),
      chain("no time", std::nullopt),
      chain("no summary", "2026-03-04T08:00:00Z", std::nullopt),
      chain("empty summary", "2026-03-04T08:00:00Z", ""),
      chain("all test", "2026-03-04T08:00:00Z"),
      chain("some test", "2026-03-04T08:00:00Z"),
      chain("no messages", "2026-03-04T08:00:00Z"),
  };
  const Simulated simulated{{"all test", {10, 10}}, {"some test", {3, 10}}, {"no messages", {0, 0}}};
  std::vector<std::string> ids;
  for (const auto& c : moved_since(chains, simulated, now, 36, zone("Asia/Tokyo"))) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"exactly 36 h", "ahead", "padded", "empty summary", "some test",
                                           "no messages"}));

  std::vector<store::StoredChain> many;
  for (int i = 0; i < 20; ++i) many.push_back(chain(std::to_string(i), "2026-03-04T08:00:00Z"));
  const auto fifteen = moved_since(many, {}, now, 36, zone("Asia/Tokyo"));
  ASSERT_EQ(fifteen.size(), 15u);
  EXPECT_EQ(fifteen.front(), many.front());
  EXPECT_EQ(fifteen.back(), many[14]);
}

TEST(OpenTasks, ListsOpenTasksDueOrScheduledByTheLimit) {
  const auto task = [](std::string title, std::string status, std::optional<std::string> due,
                       std::optional<std::string> scheduled = std::nullopt) {
    return cloud::TaskListItem{.title = std::move(title), .status = std::move(status), .due_date = std::move(due),
                               .scheduled_for = std::move(scheduled)};
  };
  const cloud::TaskListItem tasks[] = {
      task("due on the limit", "todo", "2026-03-05"),
      task("capital T", "Todo", "2026-03-05"),
      task("done", "done", "2026-03-05"),
      task("due next week, scheduled today", "in_progress", "2026-03-12", "2026-03-04"),
      task("full instant", "waiting", "2026-03-05T23:00:00-08:00"),
      task("due after", "todo", "2026-03-06"),
      task("no dates", "todo", std::nullopt),
      task("short due, scheduled", "todo", "2026-3-4", "2026-03-01"),
      task("unreadable due", "todo", "soon"),
      task("overdue", "todo", "2025-12-01"),
      task("scheduled only", "todo", std::nullopt, "2026-03-05"),
      task("impossible date", "todo", "2026-02-30"),
  };
  const std::vector<OpenTask> want = {
      {"due on the limit", "2026-03-05"},
      {"due next week, scheduled today", "2026-03-12"},
      {"full instant", "2026-03-05T23:00:00-08:00"},
      {"short due, scheduled", "2026-3-4"},
      {"overdue", "2025-12-01"},
      {"scheduled only", std::nullopt},
  };
  EXPECT_EQ(open_tasks(tasks, year(2026) / March / 5), want);
}

TEST(OwedList, LeavesOutEntriesFromTestMail) {
  std::vector<store::LedgerEntry> entries = {
      entry("pay", "me", "me", {}, "[Sandbox] Invoice"),
      entry("reply", "me", "me", {}, std::nullopt),
      entry("sign", "me", "me", {}, "Re: [TEST] Contract"),
      entry("send", "me", "me", {}, "Invoice [test]"),
  };
  std::vector<std::string> kept;
  for (const auto& e : without_test_mail(entries)) kept.push_back(e.action_text);
  EXPECT_EQ(kept, (std::vector<std::string>{"reply", "send"}));
}

}  // namespace
}  // namespace ovel::brief
