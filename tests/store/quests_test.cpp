// Quests and their runs in the index: the due read and the lease, every
// status move the founder can ask for, recording a run (its number, the
// counters, the baton, what follows, a quest moved meanwhile, a failure
// that leaves nothing), extending, listing, and the live flag.
#include "store/assistant/quests.h"

#include <chrono>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "index_fixture.h"
#include "quests/live.h"
#include "rt/clock.h"
#include "text/time.h"

namespace ovel::store {
namespace {

using quests::Quest;
using QuestStatus = quests::Status;
using testing::integer;
using testing::minute;
using testing::text;

// Most tests pass kNow as the present moment, and the fixture pins the clock to it. Times up to
// minute(30) count as past or present, while minute(31), minute(45) and minute(75) lie ahead of
// it.
const std::string kNow = minute(30);

// The argument feeds both `did` and `next_action`, so two batons built from different words differ
// in two fields. `next` is copied, not moved, because it is read twice.
agent_run::Baton baton(std::string next, std::optional<std::string> blocked = std::nullopt) {
  return agent_run::Baton{.did = "did " + next, .found = "found", .blocked = std::move(blocked), .next_action = next};
}

// The helpers go through the store's own calls except `set`, which writes the row directly to
// build states those calls would refuse or take several steps to reach.
class QuestStore : public testing::IndexTest {
 protected:
  // With no budget given, the quest has no time limit at all. A failed ASSERT returns from this
  // helper only; the calling test carries on.
  void insert(std::string_view id, std::string created_at = minute(0), std::optional<std::uint64_t> budget = {},
              std::uint32_t max_runs = 20, std::string account = "org_7") {
    auto s = quest_insert(store(), quests::NewQuest{.id = std::string(id),
                                                    .account = std::move(account),
                                                    .title = "Title",
                                                    .goal = "Goal",
                                                    .folder = "/q/" + std::string(id),
                                                    .budget_ms = budget,
                                                    .max_runs = max_runs,
                                                    .created_at = std::move(created_at)});
    ASSERT_TRUE(s) << s.error();
  }
  // Changes a quest with plain SQL: "status = 'paused'", ...
  void set(std::string_view id, std::string_view assignments) {
    // The assignments are pasted into the statement, so the caller quotes its own values; only the
    // id is bound. updated_at stays as it was unless it is named, and later checks for an
    // untouched row rely on that.
    testing::run(db(), fmt::format("UPDATE quests SET {} WHERE id = ?1", assignments), id);
  }
  // Two layers can be empty: the result when the read fails, the optional inside it when there is
  // no such quest. Either one fails the test and yields a blank Quest, so later comparisons fail
  // instead of dereferencing nothing.
  Quest get(std::string_view id) {
    auto q = quest_get(store(), id);
    EXPECT_TRUE(q && *q) << (q ? "no such quest" : q.error());
    return q && *q ? **q : Quest{};
  }
  // Keeps the order of the read, which the tests compare. A failed read is reported here, so it
  // cannot pass for an expected empty list.
  std::vector<std::string> ids(const Result<std::vector<Quest>>& quests) {
    EXPECT_TRUE(quests) << quests.error();
    std::vector<std::string> out;
    for (const auto& q : quests.value_or(std::vector<Quest>{})) out.push_back(q.id);
    return out;
  }
  // `ms` is handed over separately and is not worked out from the two times: a run from minute(0)
  // to minute(3) recorded with 1'000 is stored as 1'000 ms.
  Result<std::optional<Quest>> record(std::string_view id, quests::Verdict verdict, std::string finished_at,
                                      std::uint64_t ms = 60'000) {
    return quest_record_run(store(), id,
                            FinishedRun{.started_at = minute(0),
                                        .finished_at = std::move(finished_at),
                                        .ms = ms,
                                        .verdict = std::move(verdict),
                                        .excerpt = "excerpt"});
  }

  // clock_ must be declared before pin_: members are built in this order and destroyed in reverse,
  // so the pin is gone before the clock it was made from.
  rt::FakeClock clock_{*text::parse_rfc3339(kNow)};
  rt::ScopedClock pin_{clock_};
};

TEST_F(QuestStore, AnInsertedQuestIsRunningAndDueAtOnce) {
  insert("q1", minute(1), 3'600'000, 12);
  // The whole struct is compared, so the fields not named here must hold their defaults: no runs,
  // no time spent, no baton, no lease.
  EXPECT_EQ(get("q1"), (Quest{.id = "q1",
                              .account = "org_7",
                              .title = "Title",
                              .goal = "Goal",
                              .folder = "/q/q1",
                              .status = QuestStatus::running,
                              .budget_ms = 3'600'000,
                              .max_runs = 12,
                              .next_at = minute(1),
                              .created_at = minute(1),
                              .updated_at = minute(1)}));
  EXPECT_EQ(ids(quests_due(store(), minute(1), 5)), std::vector<std::string>{"q1"}) << "due at that same instant";
  EXPECT_EQ(ids(quests_due(store(), minute(0), 5)), std::vector<std::string>{});

  // A second insert under the same id fails with SQLite's own message and does not replace the
  // first quest.
  auto again = quest_insert(store(), quests::NewQuest{.id = "q1", .account = "a", .title = "t", .goal = "g",
                                                       .folder = "/f", .max_runs = 1, .created_at = minute(2)});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "UNIQUE constraint failed: quests.id");
  // Reading a missing quest succeeds with an empty optional; it is not an error.
  EXPECT_EQ(quest_get(store(), "q9").value(), std::optional<Quest>());
}

TEST_F(QuestStore, DueQuestsAreRunningAndFreeNoTimeFirst) {
  // Rows go in out of order, so the expected order cannot come from insertion. The rows that must
  // stay out each miss on one condition.
  insert("dated", minute(5));
  insert("no-time");
  set("no-time", "next_at = NULL");
  insert("lease-ends-now", minute(3));
  set("lease-ends-now", fmt::format("leased_until = '{}'", kNow));
  // Due since minute(2), but its lease runs to minute(31), one minute past kNow, so the lease
  // alone keeps it out.
  insert("leased", minute(2));
  set("leased", fmt::format("leased_until = '{}'", minute(31)));
  insert("later", minute(31));
  // Its time has come and its lease ended at minute(4), so the status alone keeps it out.
  insert("paused", minute(1));
  set("paused", fmt::format("status = 'paused', leased_until = '{}'", minute(4)));
  // The missing next_at sorts first, then minute(3), then minute(5).
  EXPECT_EQ(ids(quests_due(store(), kNow, 10)), (std::vector<std::string>{"no-time", "lease-ends-now", "dated"}));
  // The limit cuts after sorting, so a limit of 1 gives the head of that same list.
  EXPECT_EQ(ids(quests_due(store(), kNow, 1)), std::vector<std::string>{"no-time"});

  // A lease that ends now is free; two leases at one instant: true, then false.
  EXPECT_EQ(quest_lease(store(), "lease-ends-now", kNow, minute(75)), true);
  // The first call moved the lease to minute(75), so at kNow the quest is no longer free. That is
  // how two callers are kept from running one quest together.
  EXPECT_EQ(quest_lease(store(), "lease-ends-now", kNow, minute(75)), false);
  EXPECT_EQ(text(db(), "SELECT leased_until || ' ' || updated_at FROM quests WHERE id = 'lease-ends-now'"),
            minute(75) + " " + kNow);
  EXPECT_EQ(ids(quests_due(store(), kNow, 10)), (std::vector<std::string>{"no-time", "dated"}));

  // Neither a paused quest nor a missing one is taken; nothing is written.
  EXPECT_EQ(quest_lease(store(), "paused", kNow, minute(75)), false);
  EXPECT_EQ(text(db(), "SELECT leased_until || ' ' || updated_at FROM quests WHERE id = 'paused'"),
            minute(4) + " " + minute(1));
  // A missing quest answers false here, whereas quest_set_status reports it as an error.
  EXPECT_EQ(quest_lease(store(), "q9", kNow, minute(75)), false);
}

// Every (from, to) pair: the moves the founder may make, and what each
// stamps; a refused move writes nothing.
TEST_F(QuestStore, StatusMovesFollowTheTransitionTable) {
  // Five statuses make 25 pairs: 12 are allowed and 13 refused, namely ten that start from done or
  // stopped and three that stay where they are. A new status has to be added both here and to
  // `moves`.
  const QuestStatus all[] = {QuestStatus::running, QuestStatus::paused, QuestStatus::stuck, QuestStatus::done,
                            QuestStatus::stopped};
  // The moves a quest may make, as the founder's commands see them; every
  // other pair (a terminal start, a move to where it is) answers false.
  const std::set<std::pair<QuestStatus, QuestStatus>> moves = {
      {QuestStatus::running, QuestStatus::paused}, {QuestStatus::running, QuestStatus::stuck},
      {QuestStatus::running, QuestStatus::done},   {QuestStatus::running, QuestStatus::stopped},
      {QuestStatus::paused, QuestStatus::running}, {QuestStatus::paused, QuestStatus::stuck},
      {QuestStatus::paused, QuestStatus::done},    {QuestStatus::paused, QuestStatus::stopped},
      {QuestStatus::stuck, QuestStatus::running},  {QuestStatus::stuck, QuestStatus::paused},
      {QuestStatus::stuck, QuestStatus::done},     {QuestStatus::stuck, QuestStatus::stopped}};
  const auto allowed = [&](QuestStatus from, QuestStatus to) { return moves.contains({from, to}); };
  int n = 0;
  for (QuestStatus from : all) {
    for (QuestStatus to : all) {
      // A fresh quest for each pair, q0 to q24, so no move inherits what an earlier one stamped.
      const std::string id = fmt::format("q{}", n++);
      SCOPED_TRACE(fmt::format("{} -> {}", quests::status_text(from), quests::status_text(to)));
      insert(id);
      set(id, fmt::format("status = '{}', reason = 'old', failures = 2, next_at = '{}', finished_at = {}",
                          quests::status_text(from), minute(9),
                          quests::is_terminal(from) ? "'" + minute(8) + "'" : "NULL"));
      // Read back after the old values went in. Those differ from anything a move would write, so
      // both a missing stamp and an unwanted one show up.
      const Quest before = get(id);
      auto moved = quest_set_status(store(), id, to, "new", kNow);
      ASSERT_TRUE(moved) << moved.error();
      ASSERT_EQ(*moved, allowed(from, to));
      Quest expected = before;
      // For a refused move `expected` stays equal to `before`, so the final comparison also proves
      // that updated_at was left alone.
      if (*moved) {
        expected.status = to;
        expected.reason = "new";
        expected.updated_at = kNow;
        if (quests::is_terminal(to)) expected.finished_at = kNow;
        // Going back to running clears the failures (2 to 0) and makes the quest due at once
        // (minute(9) to kNow). Other moves keep both values.
        if (to == QuestStatus::running) {
          expected.failures = 0;
          expected.next_at = kNow;
        }
      }
      EXPECT_EQ(get(id), expected);
    }
  }
}

TEST_F(QuestStore, StatusMovesOfTheFounder) {
  insert("q1");
  ASSERT_EQ(quest_set_status(store(), "q1", QuestStatus::paused, std::nullopt, minute(1)), true);
  EXPECT_EQ(get("q1").reason, std::nullopt);
  ASSERT_EQ(quest_set_status(store(), "q1", QuestStatus::running, std::nullopt, minute(2)), true);
  EXPECT_EQ(quest_set_status(store(), "q1", QuestStatus::running, std::nullopt, minute(3)), false)
      << "resuming twice";
  ASSERT_EQ(quest_set_status(store(), "q1", QuestStatus::stopped, "Stopped by you.", minute(4)), true);
  EXPECT_EQ(get("q1").finished_at, minute(4));

  // A status this version does not know reads as running and can be paused.
  insert("q2");
  set("q2", "status = 'weird'");
  // Unknown text reads as running, so the move to paused is allowed just as it is from running.
  EXPECT_EQ(get("q2").status, QuestStatus::running);
  EXPECT_EQ(quest_set_status(store(), "q2", QuestStatus::paused, std::nullopt, minute(5)), true);
  // Read as raw text, because get() would show unknown text as running and hide what is really
  // stored.
  EXPECT_EQ(text(db(), "SELECT status FROM quests WHERE id = 'q2'"), "paused");

  auto missing = quest_set_status(store(), "q9", QuestStatus::paused, std::nullopt, minute(5));
  // An error rather than false, so a caller can tell a missing quest from a refused move.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no quest `q9`");
}

TEST_F(QuestStore, RunsAreNumberedAndListedNewestFirst) {
  insert("q1");
  for (int i = 1; i <= 3; ++i) {
    auto q = record("q1", quests::Continue{baton(fmt::format("step {}", i))}, minute(i), 1'000);
    ASSERT_TRUE(q && *q) << (q ? "no quest" : q.error());
    EXPECT_EQ((*q)->runs, static_cast<std::uint32_t>(i));
  }
  auto runs = quest_runs(store(), "q1", 50);
  ASSERT_TRUE(runs) << runs.error();
  ASSERT_EQ(runs->size(), 3u);
  // The three runs share one started_at, so that time alone could not put them in this order.
  EXPECT_EQ((*runs)[0], (quests::QuestRun{.n = 3, .started_at = minute(0), .finished_at = minute(3), .ms = 1'000,
                                          .outcome = "continue", .excerpt = "excerpt"}));
  EXPECT_EQ((*runs)[1].n, 2u);
  EXPECT_EQ((*runs)[2].n, 1u);
  EXPECT_EQ(quest_runs(store(), "q1", 2).value().size(), 2u);
  // No quest q2 exists, yet the list comes back empty without an error.
  EXPECT_EQ(quest_runs(store(), "q2", 50).value().size(), 0u);
}

TEST_F(QuestStore, ARecordedRunMovesARunningQuestOn) {
  // The budget is ten minutes. The lease and the old reason are planted so that their clearing can
  // be seen.
  insert("q1", minute(0), 600'000);
  set("q1", fmt::format("leased_until = '{}', reason = 'old'", minute(45)));

  auto q = record("q1", quests::Continue{baton("Draft it")}, minute(2), 120'000);
  ASSERT_TRUE(q && *q);
  Quest after = **q;
  EXPECT_EQ(after, get("q1")) << "the answer is the quest as stored";
  EXPECT_EQ(after.status, QuestStatus::running);
  EXPECT_EQ(after.reason, std::nullopt) << "a running answer clears the reason";
  EXPECT_EQ(after.next_at, minute(3)) << "the finish plus 60 s";
  EXPECT_EQ(after.leased_until, std::nullopt);
  EXPECT_EQ(after.updated_at, minute(2));
  EXPECT_EQ(after.spent_ms, 120'000u);
  EXPECT_EQ(after.baton, baton("Draft it"));

  // A failure keeps the baton and counts; the second waits 120 s.
  for (std::uint32_t failures : {1u, 2u}) {
    // Both failures finish at minute(4), so next_at shows the wait alone: 60 s gives minute(5),
    // 120 s gives minute(6).
    q = record("q1", quests::Failed{"it crashed"}, minute(4), 1'000);
    ASSERT_TRUE(q && *q);
    EXPECT_EQ((*q)->failures, failures);
    EXPECT_EQ((*q)->baton, baton("Draft it"));
    EXPECT_EQ((*q)->next_at, failures == 1 ? minute(5) : minute(6));
  }
  EXPECT_EQ(quest_runs(store(), "q1", 1).value().at(0).outcome, "failed");
  q = record("q1", quests::Continue{baton("Send it")}, minute(7), 1'000);
  ASSERT_TRUE(q && *q);
  EXPECT_EQ((*q)->failures, 0u) << "any other verdict resets the count";

  // Stuck for the budget, with a reason and no next run.
  q = record("q1", quests::Continue{baton("More")}, minute(8), 600'000);
  // The verdict was Continue, but the first run's 120'000 ms plus this 600'000 already exceed the
  // budget of 600'000, so the quest gets stuck instead of a next run. The reason names the budget,
  // not the time spent.
  ASSERT_TRUE(q && *q);
  EXPECT_EQ((*q)->status, QuestStatus::stuck);
  EXPECT_EQ((*q)->reason, "Used its time budget (10m).");
  EXPECT_EQ((*q)->next_at, std::nullopt);
  // Stuck is not an end: the quest may still be resumed, so no finish time is stamped.
  EXPECT_EQ((*q)->finished_at, std::nullopt);

  // Done: finished at the run's end.
  insert("q2");
  q = record("q2", quests::Done{baton("Nothing")}, minute(9));
  ASSERT_TRUE(q && *q);
  EXPECT_EQ((*q)->status, QuestStatus::done);
  EXPECT_EQ((*q)->finished_at, minute(9));
  EXPECT_EQ((*q)->next_at, std::nullopt);
}

TEST_F(QuestStore, AQuestMovedDuringItsRunKeepsWhatTheFounderSet) {
  insert("q1");
  ASSERT_TRUE(record("q1", quests::Continue{baton("First")}, minute(1)));
  set("q1", fmt::format("leased_until = '{}'", minute(45)));
  // The pause lands while the lease is held, as when the founder acts in the middle of a run.
  ASSERT_EQ(quest_set_status(store(), "q1", QuestStatus::paused, "Paused by you.", minute(2)), true);
  const Quest paused = get("q1");

  // The verdict is Done, yet the quest stays paused: a verdict changes the status only of a quest
  // that is still running.
  auto q = record("q1", quests::Done{baton("Second")}, minute(3), 5'000);
  ASSERT_TRUE(q && *q);
  // The bookkeeping still happens: runs go from 1 to 2, spent time from 60'000 to 65'000, the new
  // baton replaces the old one and the lease is released.
  Quest expected = paused;
  expected.runs = 2;
  expected.spent_ms = paused.spent_ms + 5'000;
  expected.baton = baton("Second");
  expected.leased_until = std::nullopt;
  expected.updated_at = minute(3);
  EXPECT_EQ(**q, expected) << "status, reason, next_at and finished_at stay";
}

TEST_F(QuestStore, ARunThatCannotBeRecordedLeavesNothing) {
  // Recording for a missing quest succeeds with an empty optional and adds no run row.
  EXPECT_EQ(record("q9", quests::Continue{baton("x")}, minute(1)).value(), std::optional<Quest>());
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM quest_runs"), 0);

  insert("q1");
  set("q1", fmt::format("leased_until = '{}'", minute(45)));
  const Quest before = get("q1");
  // `trigger` is pasted into the CREATE TRIGGER statement; `message` is the error expected back
  // from the recording.
  struct Row {
    const char* trigger;
    const char* message;
  };
  const Row rows[] = {
      {"BEFORE INSERT ON quest_runs", "the runs are frozen"},
      {"BEFORE UPDATE ON quests", "the quests are frozen"},  // after the run row went in
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.trigger);
    // RAISE(ABORT) undoes the failing statement but not earlier ones in the transaction. In the
    // second case the run row is already in, so it disappears only if the recording rolls
    // everything back.
    testing::exec(store(), fmt::format("CREATE TEMP TRIGGER frozen {} BEGIN SELECT RAISE(ABORT, '{}'); END",
                                       r.trigger, r.message));
    auto q = record("q1", quests::Continue{baton("x")}, minute(1));
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error(), r.message);
    // Dropped inside the loop because the next row creates a trigger under the same name.
    testing::exec(store(), "DROP TRIGGER temp.frozen");
    EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM quest_runs"), 0);
    EXPECT_EQ(get("q1"), before) << "the lease stays until it runs out";
  }
}

TEST_F(QuestStore, ExtendingAddsTimeOnlyWhereThereIsABudget) {
  insert("none", minute(0), std::nullopt, 20);
  insert("some", minute(0), 1'800'000, 20);
  ASSERT_TRUE(quest_extend(store(), "none", 600'000, 5, minute(1)));
  ASSERT_TRUE(quest_extend(store(), "some", 600'000, 5, minute(1)));
  // Extending a missing quest is not reported as an error.
  ASSERT_TRUE(quest_extend(store(), "q9", 600'000, 5, minute(1)));
  // No budget means no limit, so adding 600'000 must not turn it into a limit of ten minutes. The
  // run limit still grows, from 20 to 25.
  EXPECT_EQ(get("none").budget_ms, std::nullopt);
  EXPECT_EQ(get("none").max_runs, 25u);
  EXPECT_EQ(get("some").budget_ms, 2'400'000u);
  EXPECT_EQ(get("some").updated_at, minute(1));
}

TEST_F(QuestStore, ListsQuestsInPlayBeforeEndedOnes) {
  // The dates cross the groups on purpose: done-today is newer than running-today, and
  // stopped-yesterday newer than stuck-last-week, yet both ended quests come last. Within each
  // group the newer quest comes first.
  insert("paused-a-year-ago", "2025-03-01T09:00:00.000Z");
  set("paused-a-year-ago", "status = 'paused'");
  insert("done-today", minute(20));
  set("done-today", fmt::format("status = 'done', finished_at = '{}'", minute(25)));
  insert("stopped-yesterday", "2026-02-28T09:00:00.000Z");
  set("stopped-yesterday", "status = 'stopped'");
  insert("running-today", minute(10));
  insert("stuck-last-week", "2026-02-22T09:00:00.000Z");
  set("stuck-last-week", "status = 'stuck'");
  // Belongs to another account, so it must not appear in the list for org_7.
  insert("elsewhere", minute(1), std::nullopt, 20, "org_8");
  EXPECT_EQ(ids(quest_list(store(), "org_7")),
            (std::vector<std::string>{"running-today", "stuck-last-week", "paused-a-year-ago", "done-today",
                                      "stopped-yesterday"}));
}

TEST_F(QuestStore, ReadsSayWhetherARunIsUnderWay) {
  insert("q1");
  {
    // The flag comes from the in-memory register, not from the row: nothing is written to the
    // quest here. It holds while the guard lives, and the inner block ends the guard before the
    // last check.
    auto guard = quests::live::LIVE.enter("q1", std::stop_source());
    ASSERT_TRUE(guard);
    EXPECT_TRUE(get("q1").live);
    EXPECT_TRUE(quest_list(store(), "org_7").value().at(0).live);
  }
  EXPECT_FALSE(get("q1").live);
}

}  // namespace
}  // namespace ovel::store
