// What a quest is made of and how a run is read: titles, folders, QUEST.md,
// the verdict of a run's text, the excerpt, the two prompts and the notice.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quests/create.h"
#include "quests/judge.h"
#include "quests/notice.h"
#include "quests/prompt.h"
#include "support/temp_home.h"
#include "text/json.h"
#include "text/json_record.h"

namespace ovel::quests {
namespace {

// Checks the plain functions around a quest with fixed input, without a store, a process or a
// clock. A goal becomes a title, a folder and QUEST.md; a run's text goes through judge to a
// verdict, and the verdict with that text gives the excerpt; a quest gives the prompts and the
// notice. Most results are compared as whole strings, so a changed word or blank line fails a
// test. The system prompts are compared with files in this folder, which have to change together
// with the wording.
const std::filesystem::path kGolden = std::filesystem::path(OVEL_TEST_SOURCE_DIR) / "golden";

TEST(Title, FirstLineCutAtEightyCharacters) {
  const std::string eighty(80, 'a');
  // The cut keeps 79 characters, here 78 b's and one blank. The blank is dropped before the
  // ellipsis is added, so the title comes out at 79 characters, not 80.
  const std::string longer = std::string(78, 'b') + "  c";  // 81: the cut leaves trailing blanks
  EXPECT_EQ(title("  " + eighty + "\r\nsecond line"), eighty);
  EXPECT_EQ(title(longer), std::string(78, 'b') + "…");
  EXPECT_EQ(title(std::string(81, 'x')), std::string(79, 'x') + "…");
  // The limit counts characters, not bytes: 79 x's and one ellipsis make 80 characters but 82
  // bytes in UTF-8.
  EXPECT_EQ(title(std::string(81, 'x')).size(), 79u + std::string("…").size());
  EXPECT_EQ(title(" \n\t "), "");
  // The accented letter takes two bytes but counts as one character, so 81 characters are cut to
  // it, 78 y's and the ellipsis.
  EXPECT_EQ(title("é" + std::string(80, 'y')), "é" + std::string(78, 'y') + "…");
}

TEST(FolderFor, SlugFromTheGoal) {
  const std::filesystem::path root = "/data";
  struct Case {
    std::string goal;
    std::string id;
    std::string want;
  };
  std::string twenty, twenty_one;
  for (int i = 0; i < 20; ++i) twenty += std::string(i ? " " : "") + char('a' + i);
  twenty_one = twenty + " u";
  std::string joined;
  for (int i = 0; i < 20; ++i) joined += std::string(i ? "-" : "") + char('a' + i);
  // The slug is lower case, and anything outside a-z and 0-9 separates pieces, accented letters
  // included. It holds at most 40 characters; a first piece that is longer is cut, and a goal with
  // no usable piece becomes "quest". The id adds its first eight characters at most. Twenty single
  // letters with 19 hyphens take 39, so a further "-u" would make 41 and is left out.
  const std::vector<Case> cases = {
      {"Launch the Q3 newsletter!", "0123456789ab", "launch-the-q3-newsletter-01234567"},
      {"   ", "abc", "quest-abc"},
      {"¡¿ !!", "abcdefghij", "quest-abcdefgh"},
      {std::string(45, 'L') + " more", "id", std::string(40, 'l') + "-id"},
      {twenty, "i", joined + "-i"},
      {twenty_one, "i", joined + "-i"},
      // A piece that does not fit ends the slug; a shorter one after it is not tried.
      {"aaaa " + std::string(36, 'b') + " c", "i", "aaaa-i"},
      {"Café déjà-vu", "i", "caf-d-j-vu-i"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folder_for(root, c.goal, c.id), root / "quests" / c.want) << c.goal;
  }
  EXPECT_EQ(joined.size(), 39u);
}

// Goal and finish condition carry stray blanks on purpose, to show that QUEST.md trims them. The
// budget of 5,400,000 ms is 90 minutes, printed as 1h 30m.
NewQuest newsletter() {
  return NewQuest{.id = "q1",
                  .account = "org_7",
                  .title = "Launch the Q3 newsletter!",
                  .goal = "  Launch the Q3 newsletter!\n",
                  .done_when = " It is sent to the list. ",
                  .folder = "/f",
                  .budget_ms = 5'400'000,
                  .max_runs = 20,
                  .created_at = "2026-03-01T09:00:00.000Z"};
}

TEST(QuestMd, WithAndWithoutTheOptionalParts) {
  EXPECT_EQ(quest_md(newsletter()),
            "# Launch the Q3 newsletter!\n\nLaunch the Q3 newsletter!\n\n## Finished means\n\nIt is sent to the "
            "list.\n\n## Limits\n\n- Time budget: 1h 30m\n- At most 20 runs\n\n_Started 2026-03-01T09:00:00.000Z. "
            "Written by Ovel; edits here are not read back._\n");
  NewQuest bare = newsletter();
  // A finish condition of blanks alone counts as none and drops its whole section, while a missing
  // budget keeps its line and reads "none".
  bare.done_when = "   ";
  bare.budget_ms.reset();
  EXPECT_EQ(quest_md(bare),
            "# Launch the Q3 newsletter!\n\nLaunch the Q3 newsletter!\n\n## Limits\n\n- Time budget: none\n- At most "
            "20 runs\n\n_Started 2026-03-01T09:00:00.000Z. Written by Ovel; edits here are not read back._\n");
}

std::string handover(std::string_view blocked, std::string_view status) {
  return fmt::format("Work.\n## What I did\nWrote it\n## What I found\nx\n## Blocked on\n{}\n## Next Action\nGo on\n{}",
                     blocked, status);
}

TEST(Judge, StatusLineAndBlocker) {
  struct Case {
    std::string name;
    std::string text;
    std::string outcome;
  };
  // The QUEST: prefix must be upper case, but the word after it may be in either case and text
  // following the word is ignored. The last status line wins, even with other lines after it.
  // "Nothing" under Blocked on means no blocker; anything real there makes the run stuck whatever
  // the status says. With a hand-over but no usable status the quest continues, and without a
  // hand-over the run failed.
  const std::vector<Case> cases = {
      {"bold done", handover("Nothing", "**QUEST: done**"), "done"},
      {"code done", handover("Nothing", "  `QUEST: DONE — all sent`  "), "done"},
      {"lower case prefix", handover("Nothing", "quest: done"), "continue"},
      {"stuck after done", handover("Nothing", "QUEST: DONE\nmore\nQUEST: STUCK\nTASK: x"), "stuck"},
      {"a blocker beats done", handover("The signed contract", "QUEST: DONE"), "stuck"},
      {"the template line", handover("Nothing", "QUEST: CONTINUE | DONE | STUCK"), "continue"},
      {"no status line", handover("Nothing", ""), "continue"},
      {"empty word", handover("Nothing", "QUEST:"), "continue"},
      {"no baton", "I did things.\nQUEST: DONE", "failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome_text(judge(c.text)), c.outcome) << c.name;
  const Verdict failed = judge("nothing");
  EXPECT_EQ(std::get<Failed>(failed).reason, "the run ended without saying what it did or what comes next");
  // A blocker is enough even without a status line, and the verdict carries the hand-over along.
  EXPECT_EQ(std::get<Stuck>(judge(handover("The signed contract", ""))).baton.blocked, "The signed contract");
}

TEST(Excerpt, SourceAndCut) {
  const std::string six_hundred(600, 'e');
  // Blanks are trimmed before counting, so 600 characters pass whole. One more in the next check
  // leaves 599 and the ellipsis.
  EXPECT_EQ(excerpt("", Failed{"  " + six_hundred + " "}), six_hundred);
  EXPECT_EQ(excerpt("", Failed{six_hundred + "é"}), std::string(599, 'e') + "…");
  EXPECT_EQ(excerpt("x", Continue{agent_run::Baton{.did = " Wrote it ", .next_action = "n"}}), "Wrote it");
  EXPECT_EQ(excerpt("  Before the baton.\n## Next Action\nn", Done{agent_run::Baton{.next_action = "n"}}),
            "Before the baton.");
}

Quest running(std::optional<agent_run::Baton> baton = std::nullopt) {
  return Quest{.id = "q1",
               .title = "Launch",
               .goal = "  Launch the Q3 newsletter!  ",
               .done_when = " It is sent. ",
               .baton = std::move(baton),
               .runs = 2,
               .spent_ms = 90'000,
               .budget_ms = 5'400'000,
               .max_runs = 20};
}

TEST(Prompts, MatchTheirGoldenFiles) {
  Quest q = running();
  EXPECT_EQ(system_prompt(q), testkit::read_file(kGolden / "system_prompt_budget.txt"));
  q.budget_ms.reset();
  q.done_when = "  ";
  EXPECT_EQ(system_prompt(q), testkit::read_file(kGolden / "system_prompt_bare.txt"));

  // The wording for a first run depends on the missing hand-over, not on the run count, which is 2
  // in this quest.
  EXPECT_EQ(prompt(running()),
            "The quest: Launch the Q3 newsletter!\nFinished means: It is sent.\n\nThis is the first run. Start by "
            "looking at the folder and planning.\n");
  // The empty "found" leaves no line in the prompt. The next action is passed on untrimmed, which
  // is why the expected text has two blanks before "Send".
  Quest handed =
      running(agent_run::Baton{.did = "Drafted", .found = "", .blocked = "the list", .next_action = " Send "});
  handed.done_when.reset();
  EXPECT_EQ(prompt(handed),
            "The quest: Launch the Q3 newsletter!\n\nThe previous run handed over:\nWhat it did: Drafted\nIt was "
            "blocked on: the list\nNext action:  Send \n");
}

TEST(Notice, ForStuckAndDoneOnly) {
  Quest q = running(agent_run::Baton{.did = std::string(300, 'd'), .next_action = "n"});
  q.status = Status::done;
  auto done = notice_for(q);
  ASSERT_TRUE(done);
  // The first 60 characters reach seven d's into the body, enough to fix the order of the leading
  // keys.
  EXPECT_EQ(text::dump_json(text::to_json(Notice{*done})).substr(0, 60),
            R"({"kind":"quest","title":"Quest done: Launch","body":"ddddddd)");
  // The body comes from what the last run did and is cut at 240 characters, with no ellipsis.
  EXPECT_EQ(done->body, std::string(240, 'd'));
  EXPECT_FALSE(done->urgent);
  EXPECT_EQ(done->target, "quest:q1");
  EXPECT_EQ(done->why, "A quest you started finished.");

  q.status = Status::stuck;
  // A stuck quest takes its body from the reason. Without one the body stays empty and does not
  // fall back to the hand-over, which is still set here.
  q.reason.reset();
  auto stuck = notice_for(q);
  ASSERT_TRUE(stuck);
  EXPECT_EQ(stuck->title, "Quest needs you: Launch");
  EXPECT_EQ(stuck->body, "");
  EXPECT_TRUE(stuck->urgent);
  EXPECT_EQ(stuck->why, "A quest you started stopped and is waiting for you.");

  for (Status s : {Status::running, Status::paused, Status::stopped}) {
    q.status = s;
    EXPECT_FALSE(notice_for(q));
  }
}

}  // namespace
}  // namespace ovel::quests
