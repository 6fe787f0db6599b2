// The Store's lock: counted waits, poisoning, and the flush of the counters
// into a "contended" fact.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "store/assistant/facts.h"
#include "store/settings.h"
#include "store/store.h"
#include "store_testing.h"

namespace ovel::store {
namespace {

using std::chrono::milliseconds;
using testing::integer;
using testing::text;

TEST(WaitCounters, CountOnlyWaitsOfFiftyMillisecondsOrMore) {
  struct Case {
    std::vector<std::chrono::nanoseconds> waits;
    std::uint64_t count;
    std::uint64_t longest;
  };
  const Case cases[] = {
      {{milliseconds(49)}, 0, 0},
      {{milliseconds(50) - std::chrono::nanoseconds(1)}, 0, 0},
      {{milliseconds(50)}, 1, 50},
      {{milliseconds(60), milliseconds(200), milliseconds(70)}, 3, 200},
      {{std::chrono::microseconds(75'900)}, 1, 75},  // whole milliseconds, rounded down
      {{milliseconds(10), milliseconds(120), milliseconds(49)}, 1, 120},
  };
  for (const auto& c : cases) {
    WaitCounters w;
    for (auto d : c.waits) w.note(d);
    EXPECT_EQ(w.count(), c.count);
    EXPECT_EQ(w.longest_ms(), c.longest);
  }
}

TEST(WaitCounters, ConcurrentWaitersNeverLowerTheLongest) {
  WaitCounters w;
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&w, t] {
      for (int i = 0; i < 1000; ++i) w.note(milliseconds(50 + (i * 7 + t) % 500));
    });
  }
  threads.clear();
  EXPECT_EQ(w.count(), 8000u);
  EXPECT_EQ(w.longest_ms(), 549u);
  EXPECT_EQ(w.take_count(), 8000u);
  EXPECT_EQ(w.take_longest_ms(), 549u);
  EXPECT_EQ(w.count(), 0u);
  EXPECT_EQ(w.longest_ms(), 0u);
}

class LockTest : public testing::IndexTest {};

TEST_F(LockTest, AWaitBehindAHolderIsCountedAndAnUncontendedOneIsNot) {
  { auto g = store().lock(); }
  EXPECT_EQ(store().waits().count(), 0u);

  std::atomic<bool> about_to_lock{false};
  auto held = store().lock();
  ASSERT_TRUE(held);
  std::jthread waiter([&] {
    about_to_lock = true;
    auto g = store().lock();
    EXPECT_TRUE(g);
  });
  while (!about_to_lock) std::this_thread::yield();
  std::this_thread::sleep_for(milliseconds(120));
  { auto release = std::move(*held); }
  waiter.join();
  EXPECT_EQ(store().waits().count(), 1u);
  EXPECT_GE(store().waits().longest_ms(), 100u);
}

TEST_F(LockTest, AnExceptionEscapingTheGuardPoisonsTheStoreForGood) {
  {
    auto g = store().lock();
    ASSERT_TRUE(g);
    try {
      throw std::runtime_error("caught inside");
    } catch (const std::exception&) {
    }
  }
  ASSERT_TRUE(sync_set(store(), "still", "fine")) << "an exception caught under the guard is no poison";

  EXPECT_THROW(
      {
        auto g = store().lock();
        throw std::runtime_error("a bug mid-operation");
      },
      std::runtime_error);
  for (int i = 0; i < 2; ++i) {
    auto g = store().lock();
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(), "index lock poisoned");
  }
  EXPECT_EQ(sync_get(store(), "still").error(), "index lock poisoned");
  EXPECT_EQ(sync_set(store(), "k", "v").error(), "index lock poisoned");
  EXPECT_EQ(record_fact(store(), {.event = "launched"}).error(), "index lock poisoned");

  // Another Store on the same file is not affected.
  auto other = Store::open(dir_ / "index.sqlite3");
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(sync_get(*other, "still").value(), "fine");
}

TEST_F(LockTest, TakingTheLockTwiceOnOneThreadThrowsInsteadOfDeadlocking) {
  EXPECT_THROW(
      {
        auto outer = store().lock();
        ASSERT_TRUE(outer);
        (void)sync_get(store(), "k");  // a Store& operation under a held guard
      },
      std::logic_error);
  EXPECT_EQ(store().lock().error(), "index lock poisoned");
}

TEST_F(LockTest, RecordFactFlushesCountedWaitsIntoOneContendedFact) {
  for (auto ms : {60, 75, 120}) store().waits().note(milliseconds(ms));
  ASSERT_TRUE(record_fact(store(), {.event = "synced", .name = "mail", .n = 4}));
  ASSERT_TRUE(record_fact(store(), {.event = "launched"}));

  Conn conn = testing::raw(dir_ / "index.sqlite3");
  EXPECT_EQ(text(conn,
                 "SELECT group_concat(event || ':' || ifnull(name, '-') || ':' || ifnull(n, '-') || ':' || "
                 "ifnull(ms, '-') || ':' || ifnull(parent_id, '-'), ' ') FROM (SELECT * FROM facts ORDER BY rowid)"),
            "synced:mail:4:-:- contended:index:3:120:- launched:-:-:-:-");
  EXPECT_EQ(text(conn, "SELECT length(trace_id) || ' ' || length(span_id) FROM facts WHERE event = 'contended'"),
            "32 16");
  EXPECT_EQ(integer(conn, "SELECT COUNT(*) FROM facts WHERE event = 'contended' AND (trace_id GLOB '*[^0-9a-f]*' "
                          "OR span_id GLOB '*[^0-9a-f]*')"),
            0);
  EXPECT_EQ(text(conn, "SELECT ifnull(trace_id, 'null') || ifnull(span_id, 'null') FROM facts WHERE event = 'launched'"),
            "nullnull");
  EXPECT_EQ(store().waits().count(), 0u);
  EXPECT_EQ(store().waits().longest_ms(), 0u);
}

TEST_F(LockTest, RecordFactStoresEveryFieldAndNullsForAbsentOnes) {
  ASSERT_TRUE(record_fact(store(), {.event = "model", .name = "llama3", .n = 1, .ms = 250, .tokens_in = 900,
                                    .tokens_out = 120,
                                    .ids = FactIds{"0123456789abcdef0123456789abcdef", "0123456789abcdef", "fedcba9876543210"}}));
  ASSERT_TRUE(record_fact(store(), {.event = "viewed"}));
  Conn conn = testing::raw(dir_ / "index.sqlite3");
  EXPECT_EQ(text(conn, "SELECT event || ' ' || name || ' ' || n || ' ' || ms || ' ' || tokens_in || ' ' || tokens_out "
                       "|| ' ' || trace_id || ' ' || span_id || ' ' || parent_id FROM facts WHERE event = 'model'"),
            "model llama3 1 250 900 120 0123456789abcdef0123456789abcdef 0123456789abcdef fedcba9876543210");
  EXPECT_EQ(integer(conn, "SELECT COUNT(*) FROM facts WHERE event = 'viewed' AND name IS NULL AND n IS NULL AND "
                          "ms IS NULL AND trace_id IS NULL AND span_id IS NULL AND parent_id IS NULL AND "
                          "exported_at IS NULL AND tokens_in IS NULL AND tokens_out IS NULL"),
            1);
  const std::string at = text(conn, "SELECT at FROM facts WHERE event = 'viewed'");
  EXPECT_EQ(at.size(), 24u);
  EXPECT_EQ(at.back(), 'Z');
}

TEST_F(LockTest, AFailedRecordLeavesTheCountersForALaterFact) {
  {
    Conn conn = testing::raw(dir_ / "index.sqlite3");
    testing::exec(conn, "CREATE TRIGGER no_broken BEFORE INSERT ON facts WHEN new.event = 'broken' "
                        "BEGIN SELECT RAISE(ABORT, 'facts are full'); END");
  }
  store().waits().note(milliseconds(90));
  auto failed = record_fact(store(), {.event = "broken"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "facts are full");
  EXPECT_EQ(store().waits().count(), 1u);
  EXPECT_EQ(store().waits().longest_ms(), 90u);

  ASSERT_TRUE(record_fact(store(), {.event = "launched"}));
  Conn conn = testing::raw(dir_ / "index.sqlite3");
  EXPECT_EQ(text(conn, "SELECT n || ' ' || ms FROM facts WHERE event = 'contended'"), "1 90");
}

TEST_F(LockTest, ExpireFactsComparesAsTextAndCountsWhatItDeleted) {
  Conn conn = testing::raw(dir_ / "index.sqlite3");
  for (auto at : {"2026-01-30T09:15:02.122Z", "2026-01-30T09:15:02.123Z", "2026-01-30T09:15:02.124Z"}) {
    ASSERT_TRUE(conn.run("INSERT INTO facts (event, at) VALUES ('e', ?1)", at));
  }
  auto deleted = expire_facts(store(), "2026-01-30T09:15:02.123Z");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, 1);
  EXPECT_EQ(integer(conn, "SELECT COUNT(*) FROM facts"), 2) << "a fact exactly at the cutoff stays";
}

}  // namespace
}  // namespace ovel::store
