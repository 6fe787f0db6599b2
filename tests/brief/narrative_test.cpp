// The narrative's evidence and prompt in their exact words, its selection of
// recent conversations and the correction lines.
#include "brief/narrative.h"

#include <gtest/gtest.h>

#include "brief/prompts.h"
#include "text/codec.h"

namespace ovel::brief {
namespace {

using namespace std::chrono;

// Pins the present to noon UTC on 15 March 2026 and builds conversations at set distances from it,
// so ages and cut-offs come out the same on each run. The tests follow the data in order: choosing
// conversations, turning corrections into lines, then writing the evidence and the prompt that
// wraps it. Expected texts are compared whole, so a changed space or line break in the wording
// fails.
const text::Instant kNow = *text::parse_rfc3339("2026-03-15T12:00:00Z");

// A positive duration lies in the past. Taking nanoseconds lets days, hours and seconds convert
// without a cast.
std::string at(nanoseconds before) { return text::iso_millis(kNow - before); }

// The title repeats the id so that an evidence line shows which conversation it came from. The
// default summary is not blank, so a chain is left out for its summary only where a test passes a
// blank or absent one.
store::StoredChain chain(std::string id, std::optional<std::string> last, std::optional<std::string> summary = "s") {
  store::StoredChain c;
  c.id = std::move(id);
  c.title = c.id;
  c.last_message_at = std::move(last);
  c.summary = std::move(summary);
  return c;
}

store::MemoryEntry memory(std::string path, std::string summary) {
  store::MemoryEntry m;
  m.path = std::move(path);
  m.summary = std::move(summary);
  return m;
}

std::vector<std::string> ids(const std::vector<store::StoredChain>& chains) {
  std::vector<std::string> out;
  for (const auto& c : chains) out.push_back(c.id);
  return out;
}

TEST(RecentForNarrative, ListsSummarisedConversationsOfTheLastFourteenDaysNewestFirst) {
  // The window includes its edge: a message exactly 14 days old stays, and one second more drops
  // it. A time ahead of now is kept and sorts first, but a bare date is left out although it names
  // today.
  const store::StoredChain chains[] = {
      chain("older", at(days(3))),
      chain("exactly 14 days", at(days(14))),
      chain("14 days 1 s", at(days(14) + seconds(1))),
      chain("blank summary", at(hours(1)), " \n "),
      chain("no summary", at(hours(1)), std::nullopt),
      chain("bare date", "2026-03-15"),
      chain("newest", at(hours(1))),
      chain("ahead", text::iso_millis(kNow + hours(5))),
      chain("all test", at(hours(2))),
      chain("some test", at(hours(2))),
      chain("tie first", at(days(2))),
      chain("tie second", at(days(2))),
  };
  // Each pair is the number of messages marked as test and the total. With 4 of 4 the conversation
  // is dropped; with 1 of 4 it stays.
  const Simulated simulated{{"all test", {4, 4}}, {"some test", {1, 4}}};
  // The two ties share one instant and must keep their input order, so the sort has to be stable.
  EXPECT_EQ(ids(recent_for_narrative(chains, simulated, kNow)),
            (std::vector<std::string>{"ahead", "newest", "some test", "tie first", "tie second", "older",
                                      "exactly 14 days"}));

  // The oldest of these is 39 hours old, well inside the window, so only the limit of thirty can
  // cut the list, and it must cut the oldest ten.
  std::vector<store::StoredChain> forty;
  for (int i = 0; i < 40; ++i) forty.push_back(chain(std::to_string(i), at(hours(i))));
  std::ranges::reverse(forty);  // oldest first: the selection must sort
  const auto thirty = recent_for_narrative(forty, {}, kNow);
  ASSERT_EQ(thirty.size(), 30u);
  EXPECT_EQ(thirty.front().id, "0");
  EXPECT_EQ(thirty.back().id, "29");
}

TEST(CorrectionLines, TrimsAndLeavesOutBlankInsights) {
  // An empty topic also drops the colon, leaving the bare insight. An insight of only white space
  // drops the whole line, even when it has a topic.
  const cloud::Correction corrections[] = {
      {" Team ", " Ana left in January. ", "chat", "2026-03-01"},
      {"", "  We sell to schools.", "chat", "2026-03-02"},
      {"Pricing", " \n", "chat", "2026-03-03"},
  };
  EXPECT_EQ(correction_lines(corrections),
            (std::vector<std::string>{"Team: Ana left in January.", "We sell to schools."}));
}

TEST(NarrativeEvidence, WritesEveryBlockAndThePrompt) {
  // 23:30 at -05:00 is 04:30Z on the 15th, yet the evidence says 2026-03-14: the date is shown as
  // written in the stored text. The age comes from the instant, 7.5 hours before now, hence
  // "today".
  auto seed = chain("seed", "2026-03-14T23:30:00-05:00", "Raise: seed.\nWho: Ana.\nNext: deck.");
  seed.title = "Seed round";
  seed.summary_through_at = "2026-03-14T20:00:00.000Z";
  seed.pending_messages = 1;
  auto today = chain("today", at(hours(23)), "Quick.");
  today.title.reset();
  // Ages count whole periods of 24 hours, not calendar days. 47 hours give "1 day ago", and the 23
  // hours above give "today" although that message is dated the day before.
  auto yesterday = chain("yesterday", at(hours(47)), "Done.");
  auto fortnight = chain("fortnight", at(days(14)), "Old.");
  // Having neither a time nor a summary, this one would not pass recent_for_narrative. The writer
  // does no filtering of its own and gives it a line with unknown values.
  auto undated = chain("undated", std::nullopt, std::nullopt);

  NarrativeInputs in{.today = "Sunday 15 March 2026 (2026-03-15)",
                     .previous = "  You run Kiln.\n",
                     .previous_from = "2026-03-14",
                     .corrections = {" Team: Ana left. "},
                     .memory = {memory("people/ana", " Cofounder. ")},
                     .recent = {seed, today, yesterday, fortnight, undated},
                     .simulated = {{"seed", {2, 9}}},
                     .eras = {"- Fundraising (2026-01 to now)", "- Launch (2025)"},
                     .now = kNow};
  // The previous narrative and the phases are set in the inputs but must not appear here; only the
  // prompt carries them, labelled as background. Line breaks inside a summary become spaces, which
  // keeps each conversation on one line.
  const std::string evidence =
      "Today is Sunday 15 March 2026 (2026-03-15).\n"
      "\nCORRECTIONS THE FOUNDER MADE (their words; these override the previous narrative):\n"
      "- Team: Ana left.\n"
      "\nWHAT THE FOUNDER HAS TOLD OVEL (stated, not inferred):\n"
      "- people/ana: Cofounder.\n"
      "\nRECENT CONVERSATIONS (newest message in the last 14 days; summaries, dated):\n"
      "- Seed round (latest 2026-03-14, today, summary covers through 2026-03-14, 1 newer message not in it; 2 of "
      "9 messages are marked test or sandbox by their sender and are not real-world events): Raise: seed. Who: "
      "Ana. Next: deck.\n"
      "- (no subject) (latest 2026-03-14, today, summary coverage unknown): Quick.\n"
      "- yesterday (latest 2026-03-13, 1 day ago, summary coverage unknown): Done.\n"
      "- fortnight (latest 2026-03-01, 14 days ago, summary coverage unknown): Old.\n"
      "- undated (latest unknown, age unknown): \n";
  EXPECT_EQ(narrative_evidence(in), evidence);
  // The day's line appears twice, once at the head of the prompt and once as the first line of the
  // evidence, which is inserted unchanged.
  EXPECT_EQ(build_narrative_prompt(in),
            "Today is Sunday 15 March 2026 (2026-03-15).\n"
            "\nPREVIOUS NARRATIVE (your own writing from 2026-03-14; background, not evidence):\n"
            "You run Kiln.\n"
            "\nPHASES OF THEIR WORK (Ovel's grouping of their conversations, dated from the mail; background, not "
            "evidence):\n"
            "- Fundraising (2026-01 to now)\n- Launch (2025)\n" +
                evidence + "\nWrite the updated narrative as the JSON object your instructions describe.");
}

TEST(NarrativeEvidence, LeavesOutEmptyBlocksAndSaysWhatIsMissing) {
  // With nothing to show, the corrections and phases blocks vanish together with their headings.
  // The founder's statements, the conversations and the previous narrative keep theirs and say in
  // brackets that there is nothing.
  const NarrativeInputs in{.today = "Sunday 15 March 2026 (2026-03-15)", .now = kNow};
  const std::string evidence =
      "Today is Sunday 15 March 2026 (2026-03-15).\n"
      "\nWHAT THE FOUNDER HAS TOLD OVEL (stated, not inferred):\n(nothing yet)\n"
      "\nRECENT CONVERSATIONS (newest message in the last 14 days; summaries, dated):\n"
      "(no summarised conversation has had a message in the last 14 days)\n";
  EXPECT_EQ(narrative_evidence(in), evidence);
  EXPECT_EQ(build_narrative_prompt(in),
            "Today is Sunday 15 March 2026 (2026-03-15).\n"
            "\nPREVIOUS NARRATIVE (your own earlier writing; background, not evidence):\n"
            "(none yet: this is the first)\n" +
                evidence + "\nWrite the updated narrative as the JSON object your instructions describe.");

  // A stored narrative that did not read, but whose row time did.
  NarrativeInputs dated = in;
  dated.previous_from = "2026-03-10";
  // A narrative of only white space counts as none, but its date still goes into the heading.
  dated.previous = " ";
  EXPECT_NE(build_narrative_prompt(dated).find("from 2026-03-10; background, not evidence):\n(none yet: this is "
                                               "the first)\nToday is"),
            std::string::npos);
}

TEST(NarrativeEvidence, SystemPromptIsTheFixedText) {
  // Size and digest pin the prompt byte by byte, so a deliberate change to its text needs both
  // values updated here.
  EXPECT_EQ(prompt::kNarrativeSystem.size(), 1284u);
  EXPECT_EQ(text::sha256_hex(prompt::kNarrativeSystem),
            "a542d3518fdf7e2ddb141b30fb0a26741a4ca362c6084aa899fe02c4186f4608");
}

}  // namespace
}  // namespace ovel::brief
