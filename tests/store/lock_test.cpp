// The Store's lock: counted waits, stoppable waits, statements interrupted
// by a stop, poisoning, and the flush of the counters into a "contended" fact.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rt/clock.h"
#include "rt/task.h"

#include "index_fixture.h"
#include "store/assistant/facts.h"
#include "store/mail/alerts.h"
#include "store/mail/chain_rebuild.h"
#include "store/mail/classify.h"
#include "store/mail/resweep.h"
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

// A fake clock that says when it is read: lock() reads the monotonic clock
// as its wait begins, so a test knows a waiter has started waiting without
// sleeping, and moves the time the waiter measures by hand.
class WatchedClock final : public rt::Clock {
 public:
  rt::Instant now() const override { return inner_.now(); }
  const date::time_zone& zone() const override { return inner_.zone(); }
  rt::Monotonic monotonic() const override {
    const rt::Monotonic t = inner_.monotonic();
    reads_.fetch_add(1);
    reads_.notify_all();
    return t;
  }
  void advance(std::chrono::nanoseconds d) { inner_.advance(d); }
  // Returns once the monotonic clock has been read `n` times in all.
  void wait_for_reads(int n) const {
    for (int seen = reads_.load(); seen < n; seen = reads_.load()) reads_.wait(seen);
  }

 private:
  rt::FakeClock inner_{rt::Instant{}};
  mutable std::atomic<int> reads_{0};
};

class LockTest : public testing::IndexTest {};

TEST_F(LockTest, AWaitBehindAHolderIsCountedAndAnUncontendedOneIsNot) {
  { auto g = store().lock(); }
  EXPECT_EQ(store().waits().count(), 0u);

  auto held = store().lock();
  ASSERT_TRUE(held);
  WatchedClock clock;
  rt::ScopedClock use(clock);
  std::jthread waiter([&] {
    auto g = store().lock();
    EXPECT_TRUE(g);
  });
  clock.wait_for_reads(1);  // the waiter's wait has begun
  clock.advance(milliseconds(120));
  { auto release = std::move(*held); }
  waiter.join();
  EXPECT_EQ(store().waits().count(), 1u);
  EXPECT_GE(store().waits().longest_ms(), 100u);
}

// The lock goes round in the order it was asked for: a holder that lets go
// and asks again at once comes after the one already waiting, so a pass that
// writes in short holds lets others in between them.
TEST_F(LockTest, AWaiterInLineGoesBeforeAHolderAskingAgain) {
  auto held = store().lock();
  ASSERT_TRUE(held);
  std::mutex mu;
  std::vector<std::string> order;
  auto note = [&](std::string who) {
    std::lock_guard l(mu);
    order.push_back(std::move(who));
  };
  WatchedClock clock;
  rt::ScopedClock use(clock);
  std::jthread waiter([&] {
    auto g = store().lock();
    EXPECT_TRUE(g);
    note("waiter");
  });
  clock.wait_for_reads(1);  // the waiter is in line
  { auto release = std::move(*held); }
  {
    auto again = store().lock();
    ASSERT_TRUE(again);
    note("holder again");
  }
  waiter.join();
  EXPECT_EQ(order, (std::vector<std::string>{"waiter", "holder again"}));
}

// Whoever holds the lock or the readers, a wait that is told to stop answers
// "stopped" and leaves holding nothing, both when the stop comes during the
// wait and when it came before.
TEST_F(LockTest, AStoppedWaitAnswersStoppedAndTakesNothing) {
  auto one_reader = Store::open(path(), OpenOptions{.readers = 1});
  ASSERT_TRUE(one_reader) << one_reader.error();
  auto no_readers = Store::open(path(), OpenOptions{.readers = 0});
  ASSERT_TRUE(no_readers) << no_readers.error();

  struct Case {
    const char* what;
    Store* store;
    bool hold_reader;  // else the other thread holds the lock
    bool take_reader;  // else the waiter asks for the lock
  } cases[] = {
      {"the lock, held", &store(), false, false},
      {"a reader, while the only one is in use", &*one_reader, true, true},
      {"a reader without readers, while the lock is held", &*no_readers, false, true},
  };
  for (const Case& c : cases) {
    for (bool stop_first : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.what << (stop_first ? ", stopped before" : ", stopped while waiting"));
      std::promise<void> taken, done;
      std::jthread holder([&] {
        auto reader = c.hold_reader ? std::optional(c.store->read()) : std::nullopt;
        auto guard = c.hold_reader ? std::nullopt : std::optional(c.store->lock());
        taken.set_value();
        done.get_future().wait();
      });
      taken.get_future().wait();

      WatchedClock clock;
      rt::ScopedClock use(clock);
      std::stop_source stop;
      if (stop_first) stop.request_stop();
      auto waiter = rt::spawn([&](std::stop_token) -> std::string {
        if (c.take_reader) {
          auto r = c.store->read(stop.get_token());
          return r ? "read" : r.error();
        }
        auto g = c.store->lock(stop.get_token());
        return g ? "locked" : g.error();
      });
      if (!stop_first) {
        // Only the lock's wait reads the clock; a reader's wait is let run
        // a moment and is stopped wherever it is.
        if (!c.take_reader || c.store == &*no_readers) clock.wait_for_reads(1);
        stop.request_stop();
      }
      auto answer = waiter.get();
      ASSERT_TRUE(answer);
      EXPECT_EQ(*answer, "stopped");
      done.set_value();
      holder.join();
      // Nothing was taken: the store serves the next caller at once.
      EXPECT_TRUE(c.store->lock());
      EXPECT_TRUE(c.store->read());
    }
  }
}

// A statement counting one row at a time, for ever, that says when it has
// started: the stop must come from outside it.
void add_started_function(Conn& conn, std::promise<void>& started) {
  auto fn = [](sqlite3_context* ctx, int, sqlite3_value**) {
    auto* p = static_cast<std::promise<void>*>(sqlite3_user_data(ctx));
    try {
      p->set_value();
    } catch (const std::future_error&) {  // every row after the first
    }
    sqlite3_result_int(ctx, 1);
  };
  ASSERT_EQ(sqlite3_create_function(conn.handle(), "started", 0, SQLITE_UTF8, &started, fn, nullptr, nullptr),
            SQLITE_OK);
}
constexpr std::string_view kEndlessInsert =
    "INSERT INTO sync_state (key, value, updated_at) "
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
    "SELECT 'endless.' || i, started(), 'x' FROM n";

// A pass that holds the lock with its task's token and is told to stop in the
// middle of a long statement: the statement ends at once with SQLite's
// "interrupted", the transaction it was part of rolls back (the rows written
// before it in the same transaction too), every later statement of the hold
// fails the same way, and the Store serves the next caller unharmed.
TEST_F(LockTest, AStopInterruptsTheRunningStatementAndRollsItsTransactionBack) {
  std::promise<void> started;
  testing::with_conn(store(), [&](Conn& conn) { add_started_function(conn, started); });

  std::promise<std::chrono::steady_clock::time_point> stopped_at;
  auto pass = rt::spawn([&](std::stop_token stop) -> std::vector<std::string> {
    std::vector<std::string> said;
    auto guard = store().lock(stop);
    if (!guard) return {guard.error()};
    auto tx = Tx::write(guard->conn());
    if (!tx) return {tx.error()};
    if (auto n = guard->conn().run("INSERT INTO sync_state (key, value, updated_at) VALUES ('before', 'v', 'x')"); !n)
      return {n.error()};
    auto n = guard->conn().run(kEndlessInsert);
    said.push_back(n ? "finished" : n.error());
    said.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          stopped_at.get_future().get()) <
                           std::chrono::seconds(1)
                       ? "within a second"
                       : "late");
    auto later = guard->conn().scalar<std::int64_t>("SELECT COUNT(*) FROM sync_state");
    said.push_back(later ? "read" : later.error());
    auto committed = tx->commit();
    said.push_back(committed ? "committed" : committed.error());
    return said;
  });
  started.get_future().wait();
  stopped_at.set_value(std::chrono::steady_clock::now());
  pass.request_stop();
  auto said = pass.get();
  ASSERT_TRUE(said);
  EXPECT_EQ(*said, (std::vector<std::string>{"interrupted", "within a second", "interrupted", "interrupted"}));

  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM sync_state WHERE key = 'before' OR key LIKE 'endless.%'"), 0);
  ASSERT_TRUE(sync_set(store(), "after", "fine"));
  EXPECT_EQ(sync_get(store(), "after").value(), "fine");
  auto guard = store().lock();
  ASSERT_TRUE(guard) << "not poisoned";
  EXPECT_FALSE(guard->conn().in_transaction());
}

// The store's long passes wait for the lock with their task's token: told to
// stop, each answers "stopped" and changes nothing.
TEST_F(LockTest, TheLongPassesWaitWithTheirTasksToken) {
  insert(db(), testing::MessageRow{.id = "m", .subject = "Your order has shipped"});
  std::stop_source stop;
  stop.request_stop();
  auto said = [](const auto& r) { return r ? std::string("ran") : r.error(); };
  const std::pair<const char*, std::function<std::string()>> cases[] = {
      {"reindex_chains", [&] { return said(reindex_chains(store(), stop.get_token())); }},
      {"classify_messages", [&] { return said(classify_messages(store(), noise::Owner{}, 10, stop.get_token())); }},
      {"reclassify_human", [&] { return said(reclassify_human(store(), 10, stop.get_token())); }},
      {"sweep_alerts", [&] { return said(sweep_alerts(store(), stop.get_token())); }},
  };
  for (const auto& [name, run] : cases) EXPECT_EQ(run(), "stopped") << name;
  EXPECT_EQ(text(db(), "SELECT ifnull(chain_id, '-') || ifnull(noise_class, '-') FROM messages"), "--");
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM sync_state WHERE key LIKE 'noise.%'"), 0);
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
