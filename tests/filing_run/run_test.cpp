// The filing run over an in-memory task list: the per-run and per-day
// limits, links and matches, the review of the assistant's own filings, the
// step's sentence, and the founder's undo.
#include "filing_run/run.h"

#include <gtest/gtest.h>

#include "filing_fixture.h"
#include "filing_run/undo.h"

namespace ovel::filing {
namespace {

using testing::Ask;

// Five asks on different subjects, newest first: a0 .. a4.
const Ask kAsks[] = {
    {.action = "Send the signed contract", .quote = "Please send me the signed contract by Friday.", .subject = "Contract",
     .age = std::chrono::hours(1)},
    {.action = "Book the offsite venue", .quote = "Could you book the offsite venue for April?", .subject = "Offsite",
     .age = std::chrono::hours(2)},
    {.action = "Approve the hiring budget", .quote = "Please approve the hiring budget this week.", .subject = "Budget",
     .age = std::chrono::hours(3)},
    {.action = "Review the lease draft", .quote = "Can you review the lease draft before Monday?", .subject = "Lease",
     .age = std::chrono::hours(4)},
    {.action = "Call the insurance broker", .quote = "Please call the insurance broker about the renewal.",
     .subject = "Insurance", .age = std::chrono::hours(5)},
};

// Runs the filing alone, without the review that `step` makes first, so the counts in a report
// come from the asks and tasks the test put in. Id prefixes keep the groups apart: a for the five
// asks, old for filings of earlier runs, b and x for asks added later in a test.
class FilingRunTest : public testing::FilingTest {
 protected:
  void five_asks() {
    for (int i = 0; i < 5; ++i) ask(fmt::format("a{}", i), kAsks[i]);
  }
  // `n` of the assistant's created tasks recorded in the last day.
  void created_today(int n, int first = 0) {
    // `first` continues the numbering, so a second call does not reuse ids: eight from 0 give old0
    // to old7, then two from 8 give old8 and old9. The asks are 20 days old, but their filings
    // take the default age of two hours and so fall within the day.
    for (int i = first; i < first + n; ++i) {
      ask(fmt::format("old{}", i), Ask{.action = fmt::format("Old ask {}", i), .age = std::chrono::hours(24 * 20)});
      filed(fmt::format("t-old{}", i), fmt::format("old{}", i), "ovel", "v");
    }
  }
  Result<Report> file_now() { return filing::run(store(), desk_, text::AccountId("acct"), owner_, now(), 0); }
  // A reason missing from the report counts as 0, the same as one listed with 0.
  std::uint64_t held(const Report& r, std::string_view word) {
    for (const auto& [w, n] : r.held)
      if (w == word) return n;
    return 0;
  }
  std::string filings() {
    // The inner query sorts before the ids are joined, and the a% filter leaves out the old
    // filings, so the text can be compared as a whole.
    return text("SELECT group_concat(obligation_id || ':' || filed_by, ' ') FROM (SELECT * FROM task_filings "
                "WHERE obligation_id LIKE 'a%' ORDER BY obligation_id)");
  }
};

// An ask on its own topic, `hours` old: "Send the <noun> figures".
Ask topic(std::string_view noun, int hours) {
  // The noun is what sets these asks apart; the rest of the wording is common to them all.
  return Ask{.action = fmt::format("Send the {} figures", noun),
             .quote = fmt::format("Please send me the {} figures for the board.", noun),
             .subject = std::string(noun),
             .age = std::chrono::hours(hours)};
}

TEST_F(FilingRunTest, TheDayLimitLeavesRoomForTwoAndAtTenTheListIsNotRead) {
  created_today(8);
  five_asks();
  auto r = file_now();
  ASSERT_TRUE(r) << r.error();
  // Eight filings count toward the day's ten, so two more fit. The newest asks, a0 and a1, get
  // them and the other three are held as capped.
  EXPECT_EQ(r->added, 2u);
  EXPECT_EQ(held(*r, "capped"), 3u);
  EXPECT_EQ(r->considered, 5u);
  EXPECT_EQ(filings(), "a0:ovel a1:ovel");
  ASSERT_EQ(desk_.created.size(), 2u);
  EXPECT_EQ(desk_.created[0].title, "Send the signed contract");

  created_today(2, 8);  // ten today
  // Cleared so that the check below counts only the calls of the second run.
  desk_.calls.clear();
  r = file_now();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->added, 0u);
  // The three asks left over are still considered and reported as capped, although the day's limit
  // ends the run before it asks for the list.
  EXPECT_EQ(held(*r, "capped"), 3u);
  EXPECT_EQ(desk_.calls["tasks"], 0);
  EXPECT_EQ(r->says(), "");
}

TEST_F(FilingRunTest, LinksAreFreeAndTheRunCreatesAtMostThree) {
  five_asks();
  // The task is 29 hours older than the ask a0, outside the 24 hours allowed for shared topic
  // words, so it matches as the same obligation.
  desk_.put("existing", "Send the signed contract", ago(std::chrono::hours(30)));
  auto r = file_now();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->matched, 1u);
  EXPECT_EQ(r->added, 3u);
  // Of five asks one is linked and three are created, which leaves one. The link does not use up
  // any of the three creations.
  EXPECT_EQ(held(*r, "capped"), 1u);
  // A link is recorded without a version, as the task was not made by the run and must not be
  // dismissed by it later.
  EXPECT_EQ(text("SELECT filed_by || ' ' || coalesce(filed_version, '-') FROM task_filings WHERE obligation_id = 'a0'"),
            "ovel_link -");
  EXPECT_EQ(text("SELECT promoted_task_id FROM obligations WHERE id = 'a0'"), "existing");
  // The created tasks are recorded with the version the list gave them.
  const ServerTask* made = desk_.find(desk_.created[0].id);
  // The pointer leads into the desk's vector, so it holds only until the next put or creation; it
  // is read here before more tasks are added.
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(text(fmt::format("SELECT filed_version FROM task_filings WHERE task_id = '{}'", made->id)),
            made->updated_at);

  // Five asks matching open tasks are all linked; three more are created.
  const std::string_view nouns[] = {"sales", "hiring", "travel", "legal", "office", "tooling", "events", "cloud"};
  for (int i = 0; i < 8; ++i) {
    ask(fmt::format("b{}", i), topic(nouns[i], 10 + i));
    // Only b0 to b4 get a task. Each is 26 to 30 hours older than its ask, again too old for topic
    // words, so the equal wording makes the match.
    if (i < 5) desk_.put(fmt::format("t-b{}", i), fmt::format("Send the {} figures", nouns[i]), ago(std::chrono::hours(40)));
  }
  r = file_now();
  ASSERT_TRUE(r) << r.error();
  // Nine asks are open, one left from before and the eight new ones. Five are linked and three
  // created, and one waits. The day has seen six creations, so it is the limit of the run that
  // stops the last.
  EXPECT_EQ(r->matched, 5u);
  EXPECT_EQ(r->added, 3u);
  EXPECT_EQ(held(*r, "capped"), 1u);  // a4, still waiting
}

TEST_F(FilingRunTest, AClosedMatchIsHandledAndALaterAskMatchesATaskMadeInTheRun) {
  ask("a0", kAsks[0]);
  desk_.put("done", "Send the signed contract", ago(std::chrono::hours(30)), "done");
  auto r = file_now();
  ASSERT_TRUE(r) << r.error();
  // A match with a closed task means the ask was dealt with: it is held, and neither a filing nor
  // a link is written.
  EXPECT_EQ(held(*r, "already_handled"), 1u);
  EXPECT_EQ(text("SELECT count(*) FROM task_filings"), "0");
  EXPECT_EQ(text("SELECT coalesce(promoted_task_id, '-') FROM obligations WHERE id = 'a0'"), "-");

  // With the done task gone, a0 has no match and, never having been promoted, is considered again
  // by the next run.
  desk_.list.clear();
  ask("x1", Ask{.action = "Send the board deck", .quote = "Please send me the board deck.", .sender = "x@one.example",
                .subject = "Deck", .age = std::chrono::hours(2)});
  ask("x2", Ask{.action = "Send the board deck", .quote = "Can you send the board deck to me?",
                .sender = "y@two.example", .subject = "Deck", .age = std::chrono::hours(3)});
  r = file_now();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->added, 2u);  // a0 (its match is gone) and x1
  EXPECT_EQ(r->matched, 1u);
  // x1 is newer and goes first, creating the task; x2 then has to find it, though it was not on
  // the list when the run began. One distinct id shows that both asks point to the same task.
  EXPECT_EQ(text("SELECT count(DISTINCT promoted_task_id) FROM obligations WHERE id IN ('x1', 'x2')"), "1");
}

TEST_F(FilingRunTest, AFailureEndsTheRunAndKeepsWhatWasDone) {
  five_asks();
  desk_.failing["tasks"] = "the list is away";
  auto r = file_now();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the list is away");

  desk_.failing.clear();
  // Lets the first filing in and refuses the second. A temporary trigger exists only on the
  // connection that made it, so it has to be created on the store's writer.
  testkit::writer_exec(store(),
                       "CREATE TEMP TRIGGER second_refused BEFORE INSERT ON task_filings "
                       "WHEN (SELECT count(*) FROM task_filings) >= 1 BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  ::testing::internal::CaptureStderr();
  const std::string said = step(store(), desk_, text::AccountId("acct"), owner_, now());
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The step returns a general sentence for the founder and sends the cause to stderr, so both are
  // checked.
  EXPECT_EQ(said, "could not reach your task list to add what Ovel is sure of");
  EXPECT_NE(err.find("could not add to your tasks: disk full\n"), std::string::npos) << err;
  EXPECT_EQ(desk_.created.size(), 2u);  // the second stays on the list without a filing
  // The task for a1 was created before its row was refused, and the run ended there: a2 to a4 were
  // not tried, while a0 keeps its filing.
  EXPECT_EQ(filings(), "a0:ovel");
}

// Sets up filings whose asks no longer justify them. Each test calls `retract` or `step` and then
// compares the ledger with the task list, because a filing can be undone while its task stays
// where it is.
class ReviewTest : public testing::FilingTest {
 protected:
  // An ask that has turned conditional, filed by the assistant.
  void conditional(std::string_view id, std::string_view by, std::optional<std::string> version, int hours_ago) {
    // "If you want, feel free" is what makes the ask conditional; the default quote of an ask is a
    // firm request.
    ask(id, Ask{.action = "Send the deck", .quote = "If you want, feel free to send me the deck."});
    filed(fmt::format("t-{}", id), id, by, std::move(version), std::chrono::hours(hours_ago));
  }
  std::string undone() {
    // Joining no rows gives NULL, hence the empty string. The rows are sorted by task id, so the
    // text shows which filings were undone but not in what order.
    return text("SELECT coalesce(group_concat(task_id || ':' || undone_reason, ' '), '') FROM (SELECT * FROM "
                "task_filings WHERE undone_at IS NOT NULL ORDER BY task_id)");
  }
};

TEST_F(ReviewTest, TakesBackThreeARunOldestFirst) {
  // c0 is 10 hours old and c4 is 6, so the oldest three are c0, c1 and c2. The next pass takes the
  // other two, and a third finds nothing.
  for (int i = 0; i < 5; ++i) conditional(fmt::format("c{}", i), "ovel_link", std::nullopt, 10 - i);
  ask("firm");  // unconditional: stays
  filed("t-firm", "firm", "ovel_link", std::nullopt, std::chrono::hours(20));
  ask("ruled", Ask{.quote = "If you want, feel free to send me the deck."});
  filed("t-ruled", "ruled", "ovel_link", std::nullopt, std::chrono::hours(30));
  // The person has ruled this ask open, which outweighs its conditional wording. At 30 hours the
  // filing is the oldest, so it would be the first taken back if the ruling did not count.
  exec("INSERT INTO obligation_decisions (obligation_id, verdict, source, at) VALUES ('ruled', 'open', 'person', ?1)",
      ago(std::chrono::hours(1)));

  auto back = retract(store(), desk_);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, 3u);
  EXPECT_EQ(undone(), "t-c0:ovel:conditional t-c1:ovel:conditional t-c2:ovel:conditional");
  back = retract(store(), desk_);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, 2u);
  EXPECT_EQ(retract(store(), desk_), 0u);
  // Taking a filing back also clears the obligation's link to the task.
  EXPECT_EQ(text("SELECT coalesce(promoted_task_id, '-') FROM obligations WHERE id = 'c4'"), "-");
  EXPECT_TRUE(desk_.calls.empty());  // links never touch the list
}

TEST_F(ReviewTest, ACreatedTaskIsDismissedOnlyWhileTheFounderHasNotChangedIt) {
  // The same string is the task's updated_at and the version in the filing, so the two agree until
  // `edit` gives the task a new one.
  const std::string v = ago(std::chrono::hours(3));
  desk_.put("t-unchanged", "Send the deck", v);
  desk_.put("t-done", "Send the deck", v, "done");
  desk_.put("t-edited", "Send the deck", v);
  desk_.edit("t-edited");
  desk_.put("t-unversioned", "Send the deck", v);
  conditional("unchanged", "ovel", v, 9);
  conditional("done", "ovel", v, 8);
  conditional("edited", "ovel", v, 7);
  auto back = retract(store(), desk_);
  ASSERT_TRUE(back) << back.error();
  // All three filings are undone, but only one task is dismissed: the done one is closed already,
  // and the edited one no longer has the filed version.
  EXPECT_EQ(*back, 3u);
  EXPECT_EQ(desk_.find("t-unchanged")->status, "dismissed");
  EXPECT_EQ(desk_.find("t-done")->status, "done");
  EXPECT_EQ(desk_.find("t-edited")->status, "todo");
  EXPECT_EQ(desk_.calls["dismiss"], 1);
  // Added only now, as the three before it fill the limit of one review. Without a filed version
  // nothing shows that the task is unchanged, so the claim is dropped and the task left alone.
  conditional("unversioned", "ovel", std::nullopt, 6);
  EXPECT_EQ(retract(store(), desk_), 1u);
  EXPECT_EQ(desk_.find("t-unversioned")->status, "todo");
  EXPECT_EQ(desk_.calls["dismiss"], 1);
}

TEST_F(ReviewTest, TroubleWithTheListLeavesTheFilingAndAFailedUndoEndsTheReview) {
  const std::string v = ago(std::chrono::hours(3));
  desk_.put("t-a", "Send the deck", v);
  conditional("a", "ovel", v, 9);
  desk_.failing["task"] = "no answer";
  ::testing::internal::CaptureStderr();
  // A task that cannot be read is no error of the review: the count is 0 and the filing stands, so
  // a later review can try again.
  EXPECT_EQ(retract(store(), desk_), 0u);
  // Replaces the whole map, so reading works again and only the dismissal fails.
  desk_.failing = {{"dismiss", "refused by the list"}};
  EXPECT_EQ(retract(store(), desk_), 0u);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("could not read a task Ovel added: no answer\n"), std::string::npos) << err;
  EXPECT_NE(err.find("could not take back a task Ovel added: refused by the list\n"), std::string::npos) << err;
  EXPECT_EQ(undone(), "");

  // A failed undo ends the review at once; the step goes on to the run.
  desk_.failing.clear();
  conditional("b", "ovel_link", std::nullopt, 8);
  // Refuses every undo in the ledger, while other writes still go through. This is trouble in the
  // store and not with the list, so `retract` returns it as an error.
  testkit::writer_exec(store(), "CREATE TEMP TRIGGER no_undo BEFORE UPDATE OF undone_at ON task_filings "
                                "BEGIN SELECT RAISE(ABORT, 'undo refused'); END");
  auto back = retract(store(), desk_);
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error(), "undo refused");
  ::testing::internal::CaptureStderr();
  const std::string said = step(store(), desk_, text::AccountId("acct"), owner_, now());
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("could not review what Ovel added: undo refused\n"), std::string::npos) << err;
  // The failed review is reported on stderr alone. The run that follows has nothing to add, so the
  // sentence is empty.
  EXPECT_EQ(said, "");
}

TEST_F(ReviewTest, AStaleDismissalOnlyDropsTheClaim) {
  const std::string v = ago(std::chrono::hours(3));
  desk_.put("t-a", "Send the deck", v);
  conditional("a", "ovel", v, 9);
  // The founder edits the task between the read and the dismissal.
  struct RacingDesk : testing::MemoryDesk {
    // The review has already read the task and found the filed version, so its own comparison
    // passes. The edit then makes the version old, and the base class answers Changed.
    std::expected<ServerTask, DismissError> dismiss(std::string_view id, std::string_view version,
                                                    std::stop_token stop) override {
      edit(id);
      return MemoryDesk::dismiss(id, version, stop);
    }
  } racing;
  // A separate desk starts out empty, so it needs a copy of the tasks; the ledger in the store is
  // shared.
  racing.list = desk_.list;
  // Changed is not treated as trouble: the task is the founder's now, so the filing is undone and
  // counted while the task stays open.
  EXPECT_EQ(retract(store(), racing), 1u);
  EXPECT_EQ(racing.find("t-a")->status, "todo");
  EXPECT_EQ(undone(), "t-a:ovel:conditional");
}

// One conditional link is taken back, a0 matches the existing task, and a1 and a2 are added. The
// second step finds nothing left to do, and does not file again the ask it took back.
TEST_F(ReviewTest, TheStepSaysWhatWasTakenBackAddedAndMatched) {
  conditional("gone", "ovel_link", std::nullopt, 9);
  for (int i = 0; i < 3; ++i) ask(fmt::format("a{}", i), kAsks[i]);
  desk_.put("existing", "Send the signed contract", ago(std::chrono::hours(30)));
  EXPECT_EQ(step(store(), desk_, text::AccountId("acct"), owner_, now()),
            "took back 1 task Ovel should not have added, added 2 to your tasks, matched 1 already there");
  EXPECT_EQ(step(store(), desk_, text::AccountId("acct"), owner_, now()), "");
}

class UndoTest : public testing::FilingTest {};

TEST_F(UndoTest, OnlyTheAssistantsOwnStandingFilingsAreUndone) {
  const std::string v = ago(std::chrono::hours(3));
  // Each ask is named after the state its filing or task is in, and the tasks are t- and the same
  // word. The filing for "twice" is made only at the end.
  for (std::string_view id : {"link", "closed", "unchanged", "edited", "unversioned", "mine", "twice"}) ask(id);
  filed("t-link", "link", "ovel_link", std::nullopt);
  desk_.put("t-link", "Send the signed contract", v);
  filed("t-closed", "closed", "ovel", v);
  desk_.put("t-closed", "Send the signed contract", v, "dismissed");
  filed("t-unchanged", "unchanged", "ovel", v);
  desk_.put("t-unchanged", "Send the signed contract", v);
  filed("t-edited", "edited", "ovel", v);
  desk_.put("t-edited", "Send the signed contract", v);
  desk_.edit("t-edited");
  filed("t-unversioned", "unversioned", "ovel", std::nullopt);
  desk_.put("t-unversioned", "Send the signed contract", v);
  filed("t-mine", "mine", "person", std::nullopt);

  // One sentence serves two cases: a task whose version has moved on, and a filing with no
  // version, where a change cannot be ruled out.
  const std::string changed =
      "You have changed this task since Ovel added it, so it is yours now and Ovel will not remove it.";
  struct Case {
    std::string_view task;
    std::string want;
  } cases[] = {
      {"t-none", "Ovel did not add this task, so there is nothing of Ovel's to undo."},
      {"t-mine", "You added this task yourself, so Ovel will not remove it."},
      {"t-link", "unlinked"},
      {"t-link", "Already undone."},
      {"t-closed", "already_closed"},
      {"t-unchanged", "removed"},
      {"t-edited", changed},
      {"t-unversioned", changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task);
    auto got = undo(store(), desk_, c.task);
    // A successful undo gives a word and a refused one gives a sentence, so both fit in one column
    // of the table.
    EXPECT_EQ(got ? std::string(word(*got)) : got.error(), c.want);
  }
  // Undoing a link removes only the connection; the task was on the list before and stays open.
  EXPECT_EQ(desk_.find("t-link")->status, "todo");
  EXPECT_EQ(desk_.find("t-unchanged")->status, "dismissed");
  EXPECT_EQ(desk_.find("t-edited")->status, "todo");
  // The reason tells the founder's own undo from the review's, which writes "ovel:conditional".
  EXPECT_EQ(text("SELECT undone_reason FROM task_filings WHERE task_id = 't-unchanged'"), "person");
  // A refusal changes nothing: the filing still stands and the obligation keeps its task.
  EXPECT_EQ(text("SELECT coalesce(undone_at, '-') FROM task_filings WHERE task_id = 't-edited'"), "-");
  EXPECT_EQ(text("SELECT promoted_task_id FROM obligations WHERE id = 'edited'"), "t-edited");
  EXPECT_EQ(text::dump_json(text::Json(Undone::already_closed)), R"("already_closed")");

  // The task cannot be read, so whether it was changed is not known. The list's error is passed on
  // as it is instead of one of the sentences above.
  desk_.failing["task"] = "the list is away";
  filed("t-twice", "twice", "ovel", v);
  auto got = undo(store(), desk_, "t-twice");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "the list is away");
}

}  // namespace
}  // namespace ovel::filing
