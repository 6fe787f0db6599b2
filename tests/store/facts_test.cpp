// The telemetry fact store's reads, the export's stamp, forgetting and
// retention, and the lock-wait flush across two Stores on one file. The
// writer itself and the flush on one Store are in lock_test.cpp.
#include "store/assistant/facts.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "rt/clock.h"
#include "store/assistant/debug_calls.h"
#include "store/assistant/usage.h"
#include "store/keys.h"
#include "store/settings.h"
#include "text/json.h"
#include "text/time.h"

namespace ovel::store {
namespace {

using std::chrono::milliseconds;
using testing::integer;
using testing::text;

const text::Instant kNow = *text::parse_rfc3339("2026-03-01T09:15:02.123Z");

class FactStore : public testing::IndexTest {
 protected:
  // A fact put in with plain SQL: event, name, n, ms and `at`.
  void put(std::string_view event, const std::optional<std::string>& name, std::optional<std::int64_t> n,
           std::optional<std::int64_t> ms, std::string_view at = "2026-03-01T09:00:00.000Z",
           std::optional<std::string_view> exported_at = std::nullopt) {
    // Plain SQL skips what record_fact does besides the insert, namely stamping the clock's time
    // and flushing lock waits, so the table holds just the rows a test lists, with the times and
    // export stamps it picks.
    testing::run(db(), "INSERT INTO facts (event, name, n, ms, at, exported_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                 event, name, n, ms, at, exported_at);
  }

  rt::FakeClock clock_{kNow};
  rt::ScopedClock pin_{clock_};
};

TEST_F(FactStore, FactsReadBackNewestFirstWithEveryColumn) {
  // Both facts are recorded at the same pinned instant, so newest first has to follow the order of
  // insertion; the time cannot tell them apart.
  ASSERT_TRUE(record_fact(store(), {.event = "model_called", .name = "qwen3:8b", .n = 2, .ms = 250, .tokens_in = 7,
                                    .tokens_out = 3,
                                    .ids = FactIds{std::string(32, 'a'), std::string(16, 'b'), std::string(16, 'c')}}));
  ASSERT_TRUE(record_fact(store(), {.event = "launched"}));
  testing::run(db(), "UPDATE facts SET exported_at = '2026-03-01T10:00:00.000Z' WHERE event = 'model_called'");

  auto all = facts(store(), 10);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0], (RecordedFact{.event = "launched", .at = "2026-03-01T09:15:02.123Z"}));
  EXPECT_EQ((*all)[1], (RecordedFact{.event = "model_called",
                                     .name = "qwen3:8b",
                                     .n = 2,
                                     .ms = 250,
                                     .at = "2026-03-01T09:15:02.123Z",
                                     .trace_id = std::string(32, 'a'),
                                     .span_id = std::string(16, 'b'),
                                     .parent_id = std::string(16, 'c'),
                                     .tokens_in = 7,
                                     .tokens_out = 3,
                                     .exported = true}));

  auto newest = facts(store(), 1);
  ASSERT_TRUE(newest);
  ASSERT_EQ(newest->size(), 1u);
  EXPECT_EQ(newest->front().event, "launched");
}

TEST_F(FactStore, RecordsWriteEveryKeyInOrderWithNulls) {
  const RecordedFact bare{.event = "launched", .at = "2026-03-01T09:15:02.123Z"};
  // The keys are camel case where the fields are snake case, as in trace_id and traceId, and an
  // unset field is written as null instead of being left out.
  EXPECT_EQ(text::dump_json(text::Json(bare)),
            R"({"event":"launched","name":null,"n":null,"ms":null,"at":"2026-03-01T09:15:02.123Z","traceId":null,)"
            R"("spanId":null,"parentId":null,"tokensIn":null,"tokensOut":null,"exported":false})");
  const RecordedFact full{.event = "called", .name = "get:ovel", .n = 200, .ms = 31, .at = "x", .trace_id = "t",
                          .span_id = "s", .parent_id = "p", .tokens_in = 1, .tokens_out = 2, .exported = true};
  EXPECT_EQ(text::dump_json(text::Json(full)),
            R"({"event":"called","name":"get:ovel","n":200,"ms":31,"at":"x","traceId":"t","spanId":"s",)"
            R"("parentId":"p","tokensIn":1,"tokensOut":2,"exported":true})");

  EXPECT_EQ(text::dump_json(text::Json(FactSummary{.event = "viewed", .name = "", .times = 2, .counted = 0})),
            R"({"event":"viewed","name":"","times":2,"counted":0,"averageMs":null,"slowestMs":null})");
  EXPECT_EQ(text::dump_json(text::Json(FactSummary{.event = "synced", .name = "mail", .times = 2, .counted = 9,
                                                   .average_ms = 12.5, .slowest_ms = 20})),
            R"({"event":"synced","name":"mail","times":2,"counted":9,"averageMs":12.5,"slowestMs":20})");
}

TEST_F(FactStore, SummaryGroupsSinceAnInstantBusiestFirst) {
  // A fact without a name and one with an empty name fall into the same group, reported under the
  // empty name.
  put("viewed", std::nullopt, std::nullopt, std::nullopt);
  put("viewed", "", 4, std::nullopt);
  put("viewed", "", std::nullopt, std::nullopt);
  put("synced", "mail", 5, 10);
  put("synced", "mail", std::nullopt, 15);
  put("synced", "bodies", 1, std::nullopt);
  put("synced", "mail", 100, 1000, "2026-02-28T23:59:59.999Z");  // before the window
  put("viewed", "", 1, 1, "2026-03-01T00:00:00.000Z");            // at its start: counted

  auto summary = fact_summary(store(), "2026-03-01T00:00:00.000Z");
  ASSERT_TRUE(summary) << summary.error();
  // viewed gathers four rows: n adds up to 4 + 1 = 5, and the average is 1.0 because rows without
  // ms are left out of it, not taken as 0. synced mail averages (10 + 15) / 2 = 12.5; the row
  // before the window would have changed each of its figures. bodies never had an ms, so its
  // average and slowest stay null.
  EXPECT_EQ(*summary, (std::vector<FactSummary>{
                          {.event = "viewed", .name = "", .times = 4, .counted = 5, .average_ms = 1.0, .slowest_ms = 1},
                          {.event = "synced", .name = "mail", .times = 2, .counted = 5, .average_ms = 12.5,
                           .slowest_ms = 15},
                          {.event = "synced", .name = "bodies", .times = 1, .counted = 1},
                      }));

  auto none = fact_summary(store(), "2026-03-02T00:00:00.000Z");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(FactStore, UnexportedFactsAreTheOldestWaitingOnesWithTheirRowids) {
  put("launched", "sent-before", std::nullopt, std::nullopt, "2026-03-01T09:00:00.000Z", "2026-03-01T09:01:00.000Z");
  // These take rowids 2 to 502, between two facts already exported. That is one more than the
  // limit asked for below, so the limit has to cut off the newest, named 500, and the fact at
  // index i has rowid i + 2.
  for (int i = 0; i < 501; ++i) put("called", std::to_string(i), i, std::nullopt);
  put("launched", "sent-after", std::nullopt, std::nullopt, "2026-03-01T09:00:00.000Z", "2026-03-01T09:01:00.000Z");

  auto waiting = unexported_facts(store(), 500);
  ASSERT_TRUE(waiting) << waiting.error();
  ASSERT_EQ(waiting->size(), 500u);
  for (std::size_t i = 0; i < waiting->size(); ++i) {
    const auto& [rowid, fact] = (*waiting)[i];
    ASSERT_EQ(fact.name, std::to_string(i));
    ASSERT_EQ(rowid, static_cast<std::int64_t>(i) + 2) << "rowid 1 is the fact sent before";
    ASSERT_FALSE(fact.exported);
  }
  EXPECT_EQ(unexported_count(store()).value(), 501);

  // The export's stamp: the listed rowids only, one instant for all.
  clock_.advance(milliseconds(5));
  const std::vector<std::int64_t> sent = {2, 3, 4};
  // Three of the 501 waiting facts are stamped, which leaves 498, and rowid 5 becomes the oldest
  // one waiting.
  EXPECT_EQ(mark_exported(store(), sent).value(), 3);
  EXPECT_EQ(unexported_count(store()).value(), 498);
  // DISTINCT folds equal stamps into one, so a single value proves the three rows share an
  // instant: 02.123 plus the 5 ms advance.
  EXPECT_EQ(text(db(), "SELECT group_concat(DISTINCT exported_at) FROM facts WHERE rowid IN (2, 3, 4)"),
            "2026-03-01T09:15:02.128Z");
  auto rest = unexported_facts(store(), 1);
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest->size(), 1u);
  EXPECT_EQ(rest->front().first, 5);
}

TEST_F(FactStore, MarkExportedCountsOnlyRowsItStamped) {
  put("launched", std::nullopt, std::nullopt, std::nullopt);
  const std::vector<std::int64_t> unknown = {41, 42};
  EXPECT_EQ(mark_exported(store(), unknown).value(), 0);
  // Rowid 1 counts twice and 42 matches nothing, giving 1 + 0 + 1 = 2. A row that already carries
  // a stamp is therefore stamped again, not passed over.
  const std::vector<std::int64_t> mixed = {1, 42, 1};
  EXPECT_EQ(mark_exported(store(), mixed).value(), 2) << "a rowid given twice is stamped twice";

  // An empty list never takes the lock: even a poisoned store answers 0.
  EXPECT_THROW(
      {
        auto g = store().lock();
        throw std::runtime_error("a bug mid-operation");
      },
      std::runtime_error);
  EXPECT_EQ(mark_exported(store(), {}).value(), 0);
  // The control for the line above: a list with rowids does need the lock and reports the
  // poisoning, so the 0 for an empty list really came without it.
  EXPECT_EQ(mark_exported(store(), mixed).error(), "index lock poisoned");
}

TEST_F(FactStore, MarkExportedStopsAtTheFirstFailureAndKeepsWhatItStamped) {
  for (int i = 0; i < 3; ++i) put("called", std::nullopt, std::nullopt, std::nullopt);
  // Row 1 is stamped, row 2 is refused and row 3 is never reached. As row 1 keeps its stamp, the
  // batch is not one transaction, and a caller that gets an error cannot assume that nothing was
  // marked.
  testing::exec(db(), "CREATE TRIGGER no_stamp BEFORE UPDATE OF exported_at ON facts WHEN old.rowid = 2 "
                      "BEGIN SELECT RAISE(ABORT, 'stamp refused'); END");
  const std::vector<std::int64_t> batch = {1, 2, 3};
  EXPECT_EQ(mark_exported(store(), batch).error(), "stamp refused");
  EXPECT_EQ(text(db(), "SELECT group_concat(rowid) FROM facts WHERE exported_at IS NOT NULL"), "1");
}

TEST_F(FactStore, ForgetFactsDeletesTheInstallIdFirstAndKeepsTheFactsWhenThatFails) {
  testing::set_state(db(), key::kTelemetryInstallId, std::string(32, 'f'));
  testing::set_state(db(), "other.key", "kept");
  for (int i = 0; i < 3; ++i) put("launched", std::nullopt, std::nullopt, std::nullopt);

  // Blocks deletes on the settings table alone. The three facts that remain show that the install
  // id goes first and that a failure there stops the rest; in the other order the facts would be
  // gone while the id stayed.
  testing::exec(db(), "CREATE TRIGGER keep_id BEFORE DELETE ON sync_state "
                      "BEGIN SELECT RAISE(ABORT, 'settings are read-only'); END");
  EXPECT_EQ(forget_facts(store()).error(), "settings are read-only");
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM facts"), 3);

  testing::exec(db(), "DROP TRIGGER keep_id");
  EXPECT_EQ(forget_facts(store()).value(), 3);
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM facts"), 0);
  EXPECT_EQ(sync_get(store(), key::kTelemetryInstallId).value(), std::nullopt);
  EXPECT_EQ(sync_get(store(), "other.key").value(), "kept");
}

TEST_F(FactStore, AFactExactlyThirtyDaysOldSurvivesExpiry) {
  const auto thirty_days = std::chrono::seconds(2'592'000);
  put("launched", "at-cutoff", std::nullopt, std::nullopt, text::iso_millis(kNow - thirty_days));
  put("launched", "older", std::nullopt, std::nullopt, text::iso_millis(kNow - thirty_days - milliseconds(1)));
  // 2,592,000 s is 30 days of 86,400 s. The cutoff comes from the pinned clock, and only a fact
  // strictly before it goes, here the one a single millisecond older.
  EXPECT_EQ(expire_facts(store(), fact_cutoff()).value(), 1);
  EXPECT_EQ(text(db(), "SELECT group_concat(name) FROM facts"), "at-cutoff");
}

// Each Store counts the waits for its own lock, and only a fact recorded on
// that Store reports them.
TEST_F(FactStore, WaitsAreFlushedOnlyByAFactOnTheirOwnStore) {
  auto second = Store::open(path());
  ASSERT_TRUE(second) << second.error();
  // Waits are noted by hand, so the figures are exact and no thread has to contend for a lock.
  second->waits().note(milliseconds(80));
  second->waits().note(milliseconds(55));

  ASSERT_TRUE(record_fact(store(), {.event = "launched"}));
  // The fact on the first store must neither report the second store's waits nor clear them,
  // although both write to the same file.
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM facts WHERE event = 'contended'"), 0);
  EXPECT_EQ(second->waits().count(), 2u);

  ASSERT_TRUE(record_fact(*second, {.event = "called"}));
  // The flush follows the fact that triggered it, as a row of its own: n is the number of waits,
  // 2, and ms is the longest of them, 80, not their sum of 135.
  EXPECT_EQ(text(db(), "SELECT group_concat(event || ':' || ifnull(n, '-') || ':' || ifnull(ms, '-'), ' ') "
                       "FROM (SELECT * FROM facts ORDER BY rowid)"),
            "launched:-:- called:-:- contended:2:80");
}

// The diagnostics views, the export and the daily caps read without waiting
// for the writer: a pass that holds the lock for seconds does not hold them up.
TEST_F(FactStore, TheReadsAnswerWhileTheWritersLockIsHeld) {
  put("launched", std::nullopt, std::nullopt, std::nullopt);
  auto held = store().lock();
  ASSERT_TRUE(held);
  // launch::async forces a real second thread. A deferred task would not start until get(), and
  // wait_for would never report it ready.
  auto reads = std::async(std::launch::async, [&] {
    return facts(store(), 10).has_value() && fact_summary(store(), "").has_value() &&
           unexported_facts(store(), 10).has_value() && unexported_count(store()).has_value() &&
           debug_calls(store(), "http", 10).has_value() && last_model_call(store()).has_value() &&
           usage_total(store(), "2026-03-01", "claude").has_value();
  });
  // The time limit turns a blocked read into a failed check instead of a hang. The lock is
  // released next, before get(), because a read that did wait for it could otherwise never finish
  // and get() would block for good.
  const bool answered = reads.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  { auto release = std::move(*held); }
  EXPECT_TRUE(answered) << "a read waited for the writer's lock";
  // Answering in time is not enough: this is true only if each of the seven reads returned a
  // value.
  EXPECT_TRUE(reads.get());
}

}  // namespace
}  // namespace ovel::store
