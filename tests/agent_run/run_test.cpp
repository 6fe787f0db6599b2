// Run assessment and the wake gate: status lines, sections, the baton, the
// verdicts with their evidence and composed hand-overs, the gate's rules and
// relative times, each as a table.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "agent_run/assess.h"
#include "agent_run/baton.h"
#include "agent_run/wake.h"
#include "text/json.h"
#include "text/json_record.h"

namespace ovel::agent_run {
namespace {

// Checks how a finished agent run is judged and when the next one may start. The first tests cover
// the reading of a reply: its TASK line, its sections and the baton they make up. assess_after
// then joins those readings with the tool calls and the error into a verdict, evidence and a baton
// for the next run. wake_gate works apart from this, on a reason, flags and counters, and relative
// turns milliseconds into short words. The tests share no state.
TEST(StatusLine, ReadsOnlyTheExactPrefixAndTheThreeWords) {
  struct Case {
    std::string line;
    std::optional<Status> want;
  };
  // The prefix must be upper case, while the word after it may be in either case, with a space or
  // an underscore in NEEDS_YOU. Outer spaces and trailing dots are dropped. A line that lists all
  // three words chooses none of them.
  const std::vector<Case> cases = {
      {"TASK: done.", Status::done},
      {"  TASK:DONE...  ", Status::done},
      {"TASK: Needs you", Status::needs_you},
      {"TASK: NEEDS_YOU", Status::needs_you},
      {"TASK: blocked", Status::blocked},
      {"task: done", std::nullopt},
      {"TASK: DONE | NEEDS_YOU | BLOCKED", std::nullopt},
      {"TASK:", std::nullopt},
      {"TASK: ...", std::nullopt},
      {"TASK: finished", std::nullopt},
      {"QUEST: DONE", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(status_of(c.line), c.want) << c.line;
}

TEST(StatusLine, StrippedFromTextAndSections) {
  // The status line goes with its line break, and \r\n comes out as \n, so the lines around it
  // join without a gap.
  EXPECT_EQ(strip_status("  Did it.\r\nTASK: DONE\nMore\n"), "Did it.\nMore");
  EXPECT_EQ(section("## Next Action\nSend it\nTASK: DONE\n", "## Next Action"), "Send it");
}

TEST(Section, FindsTheHeadingInAnyCaseAndEndsAtTheNextDoubleHash) {
  struct Case {
    std::string text;
    std::string heading;
    std::optional<std::string> want;
  };
  // The heading is found as plain text, even in the middle of a line, so `## Next Actions` matches
  // `## Next Action` and leaves the `s` in the body. `### Details` ends a body too, since it
  // begins with a double hash. A heading with nothing under it gives an empty string; a missing
  // heading gives nullopt.
  const std::vector<Case> cases = {
      {"## NEXT ACTION\nCall Ada", "## Next Action", "Call Ada"},
      {"I wrote it. ## Next Action: send it", "## Next Action", ": send it"},
      {"## Next Actions\nx", "## Next Action", "s\nx"},
      {"## What I did\nDrafted\n### Details\nlots", "## What I did", "Drafted"},
      {"## What I did\nDrafted\n## What I found\nA gap", "## What I did", "Drafted"},
      {"## What I did\n\n## Next Action\nx", "## What I did", ""},
      {"no headings at all", "## What I did", std::nullopt},
      // A character that grows when lower-cased before the heading does not
      // shift where the body begins.
      {"İİİ ## Next Action\nGo", "## Next Action", "Go"},
  };
  for (const auto& c : cases) EXPECT_EQ(section(c.text, c.heading), c.want) << c.text;
}

TEST(StripBaton, CutsAtTheEarliestHeadingWhicheverItIs) {
  // Where a heading cuts the text, the leading spaces stay and only the end is trimmed; without a
  // heading, as in the last check, both ends are.
  EXPECT_EQ(strip_baton("  Work here.  \n## Next Action\nx\n## What I did\ny"), "  Work here.");
  EXPECT_EQ(strip_baton("Work\n## what i found\nz\n## Next Action\nx"), "Work");
  EXPECT_EQ(strip_baton("  just text \n"), "just text");
}

std::string handover(std::string_view blocked, std::string_view next = "Send the draft") {
  return fmt::format("Wrote the plan.\n## What I did\nDrafted\n## What I found\nA gap\n## Blocked on\n{}\n## Next Action\n{}\n",
                     blocked, next);
}

TEST(BatonParse, NoBlockerAnswersAndAKeptBlocker) {
  struct Case {
    std::string blocked;
    std::optional<std::string> want;
  };
  // Stock answers for no blocker are read with outer spaces and closing punctuation ignored. Both
  // texts that begin with the word Nothing count as none, while Nobody is kept as a blocker.
  const std::vector<Case> cases = {
      {"None.", std::nullopt},
      {"N/A", std::nullopt},
      {"—", std::nullopt},
      {"Nothing outside this machine!", std::nullopt},
      {"  nothing to report;,  ", std::nullopt},
      {"", std::nullopt},
      {"Waiting for the signed contract.", "Waiting for the signed contract."},
      {"Nobody", "Nobody"},
  };
  for (const auto& c : cases) {
    auto baton = Baton::parse(handover(c.blocked));
    ASSERT_TRUE(baton) << c.blocked;
    EXPECT_EQ(baton->blocked, c.want) << c.blocked;
  }
  EXPECT_EQ(Baton::parse(handover("None", "  First line  \nsecond")),
            (Baton{.did = "Drafted", .found = "A gap", .next_action = "First line"}));
}

TEST(BatonParse, NeedsAUsableNextAction) {
  EXPECT_FALSE(Baton::parse("## What I did\nx\n## What I found\ny"));
  // The section holds only a status line; once that is stripped no action is left, so there is no
  // baton.
  EXPECT_FALSE(Baton::parse("## What I did\nx\n## Next Action\n\nTASK: DONE\n"));
  auto only_next = Baton::parse("## Next Action\nGo");
  ASSERT_TRUE(only_next);
  EXPECT_EQ(only_next->did, "");
  EXPECT_EQ(only_next->blocked, std::nullopt);
}

Outcome outcome(std::string text, std::vector<ToolCall> tools = {}, std::optional<std::string> error = std::nullopt) {
  return Outcome{.tools = std::move(tools), .text = std::move(text), .error = std::move(error)};
}

TEST(AssessAfter, Verdicts) {
  const std::string blocker = handover("Waiting for the signed contract.");
  struct Case {
    std::string name;
    Outcome run;
    std::string verdict;
  };
  // An error fails the run even beside a successful write_doc, and even when its text is empty.
  // NEEDS_YOU asks for a follow-up only beside a blocker; with DONE or no status, a blocker means
  // blocked. Without one, work calls that succeeded count as progress, and DONE does so only with
  // text besides the status line. The edit tool is work under its bare name Edit, not with the
  // mcp__ovel__ prefix.
  const std::vector<Case> cases = {
      {"an error, even with work", outcome("x", {{"write_doc", true}}, "boom"), "failed"},
      {"an empty error still fails", outcome("x", {}, ""), "failed"},
      {"blocker and NEEDS_YOU", outcome(blocker + "TASK: NEEDS_YOU\n"), "needs_followup"},
      {"blocker and DONE", outcome(blocker + "TASK: DONE\n"), "blocked"},
      {"blocker without status", outcome(blocker), "blocked"},
      {"status needs_you without blocker", outcome("Text\nTASK: NEEDS_YOU"), "plan_only"},
      {"prefixed work tool", outcome("", {{"mcp__ovel__write_doc", true}}), "advanced"},
      {"claude's edit tool", outcome("", {{"Edit", true}}), "advanced"},
      {"prefixed edit is a read", outcome("", {{"mcp__ovel__Edit", true}}), "empty_response"},
      {"failed work call uncounted", outcome("talk", {{"write_doc", false}}), "plan_only"},
      {"text and DONE", outcome("Here is the report.\nTASK: DONE"), "advanced"},
      {"text alone", outcome("Here is the report."), "plan_only"},
      {"DONE without work text", outcome("TASK: DONE"), "plan_only"},
      {"nothing", outcome("  \n "), "empty_response"},
  };
  for (const auto& c : cases) EXPECT_EQ(assess_after(c.run, std::nullopt).verdict, c.verdict) << c.name;
}

TEST(AssessAfter, EvidenceAndFixedFields) {
  const auto asked = assess_after(outcome(handover("Sign the form") + "TASK: NEEDS_YOU\n",
                                          {{"read_file", true}, {"write_doc", false}, {"remember", true}}),
                                  std::nullopt);
  EXPECT_EQ(asked.verdict, "needs_followup");
  EXPECT_EQ(asked.sentence, "needs an answer from you");
  EXPECT_FALSE(asked.auto_continues);
  EXPECT_TRUE(asked.evidence.asked_founder);
  // When the founder is asked, evidence.blocker stays empty although the baton below keeps the
  // words. With DONE, further down, the blocker is set and asked_founder is false.
  EXPECT_EQ(asked.evidence.blocker, std::nullopt);
  EXPECT_EQ(asked.evidence.status, Status::needs_you);
  // write_doc failed, so the one document is the remember call; read_file is the one read.
  EXPECT_EQ(asked.evidence.documents, 1u);
  EXPECT_EQ(asked.evidence.reads, 1u);
  EXPECT_EQ(asked.work, "Wrote the plan.");
  ASSERT_TRUE(asked.baton);
  EXPECT_EQ(asked.baton->blocked, "Sign the form");

  const auto blocked = assess_after(outcome(handover("Sign the form") + "TASK: DONE\n"), std::nullopt);
  EXPECT_EQ(blocked.evidence.blocker, "Sign the form");
  EXPECT_FALSE(blocked.evidence.asked_founder);

  // The later of two status lines counts; characters, not bytes.
  const auto later = assess_after(outcome(" é\nTASK: DONE\nTASK: BLOCKED "), std::nullopt);
  EXPECT_EQ(later.evidence.status, Status::blocked);
  // The outer spaces are trimmed first and the status lines count: 1 for é, 10 and 13 for the two
  // lines and 2 line breaks make 26.
  EXPECT_EQ(later.evidence.text_chars, 26u);
  EXPECT_EQ(later.work, "é");

  const auto json = text::to_json(assess_after(outcome("TASK: DONE"), std::nullopt));
  EXPECT_EQ(text::dump_json(json),
            R"({"verdict":"plan_only","work":"","sentence":"described what it would do, but did none of it",)"
            R"("autoContinues":true,"progressed":false,"evidence":{"documents":0,"taskWrites":0,"events":0,"reads":0,)"
            R"("textChars":10,"blocker":null,"failed":null,"askedFounder":false,"status":"done","deliverable":false},)"
            R"("baton":null})");
}

TEST(AssessAfter, ComposesABatonForARunThatLeftNone) {
  const Baton previous{.did = "d", .found = "f", .next_action = "  Send the draft "};
  // Nothing in the reply gives a next action, so the previous one is carried over, trimmed, and
  // did is worded from the tool calls. composed marks such a baton.
  const auto empty = assess_after(outcome(""), previous);
  EXPECT_EQ(empty.verdict, "empty_response");
  EXPECT_TRUE(empty.auto_continues);
  EXPECT_EQ(empty.baton, (Baton{.did = "called no tools", .found = "", .next_action = "Send the draft", .composed = true}));

  const auto one = assess_after(outcome("I would look.", {{"read_file", true}}), previous);
  EXPECT_EQ(one.baton->did, "read 1 time");
  EXPECT_EQ(one.baton->found, "I would look.");
  // The names a, b and c are not known as work and count as reads; d failed and is left out. Of
  // the 700 characters, found keeps 600.
  const auto three =
      assess_after(outcome(std::string(700, 'x'), {{"a", true}, {"b", true}, {"c", true}, {"d", false}}), previous);
  EXPECT_EQ(three.baton->did, "read 3 times");
  EXPECT_EQ(three.baton->found.size(), 600u);

  // A blank previous action leaves nothing to carry over, and a failed run gets no composed baton
  // even when there is one.
  EXPECT_EQ(assess_after(outcome(""), Baton{.next_action = "  "}).baton, std::nullopt);
  EXPECT_EQ(assess_after(outcome("x", {}, "err"), previous).baton, std::nullopt);
  // A parsed baton wins over the previous one.
  EXPECT_EQ(assess_after(outcome("## Next Action\nNew step"), previous).baton->next_action, "New step");
}

TEST(Outcome, ReadsStrictly) {
  auto read = text::read_json<Outcome>(R"({"tools":[{"name":"Edit","ok":true}],"text":"t","error":null})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->tools.size(), 1u);
  EXPECT_FALSE(text::read_json<Outcome>(R"({"text":"t"})"));
  EXPECT_FALSE(text::read_json<WakeCheckInput>(
      R"({"reason":"robot","taskIsTerminal":false,"alreadyRunning":false,"openBlockers":0,"noProgressRuns":0,"autoAttempts":0})"));
}

TEST(WakeGate, FirstRuleThatHoldsDecides) {
  using R = WakeReason;
  struct Case {
    std::string name;
    WakeCheckInput in;
    WakeVerdict want;
  };
  // retry is given only by the back-off cases, where waiting is enough to clear the refusal.
  const auto no = [](std::string why, std::optional<std::uint64_t> retry = std::nullopt) {
    return WakeVerdict{.run = false, .because = std::move(why), .retry_in_ms = retry};
  };
  const WakeVerdict yes{.run = true};
  // Members left out keep their defaults, so a case sets only what its rule needs. A finished task
  // is told before a running one, and a human gets past the attempt limit that stops an agent.
  // Three runs without progress wait 240'000 ms: with 60'000 gone, 180'000 are left, told as 3m.
  // Nine runs wait 1'800'000 ms, or 30 minutes. With no last run known there is nothing to wait
  // out.
  const std::vector<Case> cases = {
      {"terminal beats running", {.reason = R::human, .task_is_terminal = true, .already_running = true},
       no("this task is finished")},
      {"running", {.reason = R::human, .already_running = true}, no("a run is already going")},
      {"one blocker", {.reason = R::manual, .open_blockers = 1}, no("waiting on 1 unfinished task")},
      {"two blockers", {.reason = R::timer, .open_blockers = 2}, no("waiting on 2 unfinished tasks")},
      {"human past attempts", {.reason = R::human, .no_progress_runs = 9, .auto_attempts = 5}, yes},
      {"agent out of attempts", {.reason = R::agent, .auto_attempts = 3},
       no("stopped after 2 attempts that produced nothing")},
      {"timer backing off",
       {.reason = R::timer, .no_progress_runs = 3, .since_last_run_ms = 60'000},
       no("no progress in 3 runs — trying again in 3m", 180'000)},
      {"timer at the back-off", {.reason = R::timer, .no_progress_runs = 3, .since_last_run_ms = 240'000}, yes},
      {"no last run", {.reason = R::timer, .no_progress_runs = 3}, yes},
      {"nine runs wait 30 minutes",
       {.reason = R::agent, .no_progress_runs = 9, .since_last_run_ms = 0},
       no("no progress in 9 runs — trying again in 30m", 1'800'000)},
      {"one run without progress", {.reason = R::timer, .no_progress_runs = 1, .since_last_run_ms = 0}, yes},
  };
  for (const auto& c : cases) EXPECT_EQ(wake_gate(c.in), c.want) << c.name;
  EXPECT_EQ(text::dump_json(text::to_json(wake_gate({.reason = R::human}))),
            R"({"run":true,"because":null,"retryInMs":null})");
}

TEST(Relative, Table) {
  // Zero and negative spans are now. Units round down, so 3'599'999 ms is still 59m, and from an
  // hour on two units are shown: 5'400'000 ms is 1h 30m and 90'000'000 ms, 25 hours, is 1d 1h.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {-5, "now"},          {0, "now"},       {59'999, "under a minute"}, {60'000, "1m"},
      {3'599'999, "59m"},   {3'600'000, "1h 0m"}, {5'400'000, "1h 30m"}, {86'400'000, "1d 0h"},
      {90'000'000, "1d 1h"},
  };
  for (const auto& [ms, want] : cases) EXPECT_EQ(relative(ms), want) << ms;
}

}  // namespace
}  // namespace ovel::agent_run
