// Writers on one index file through different connections: the main index,
// the debug log's and the provider settings' each have a connection of their
// own and meet only in SQLite's locking.
#include <atomic>
#include <filesystem>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "store/settings.h"
#include "store/store.h"
#include "store_testing.h"
#include "support/temp_home.h"

namespace ovel::store {
namespace {

// A transaction that reads and then writes while another connection keeps
// committing: begun deferred it would fail at once with "database is locked"
// whenever the other commit lands between its read and its write, whatever
// the busy time-out. Begun immediate it waits its turn.
TEST(Concurrency, WritingTransactionsNeverFailWhileAnotherConnectionCommits) {
  testkit::TempDir dir;
  auto opened = Store::open(dir / "index.sqlite3");
  ASSERT_TRUE(opened) << opened.error();
  Store& store = *opened;
  auto other = Store::open(dir / "index.sqlite3");
  ASSERT_TRUE(other) << other.error();

  std::atomic<bool> stop{false};
  std::atomic<int> other_commits{0};
  std::jthread committer([&] {
    while (!stop) {
      if (sync_set(*other, "debug.tick", std::to_string(other_commits.load()))) ++other_commits;
    }
  });
  while (other_commits < 5) std::this_thread::yield();

  int failures = 0;
  std::string first_failure;
  for (int i = 0; i < 200; ++i) {
    Status done = [&]() -> Status {
      auto guard = store.lock();
      if (!guard) return fail(guard.error());
      Conn& conn = guard->conn();
      auto tx = Tx::write(conn);
      if (!tx) return fail(tx.error());
      auto count = read_state(conn, "counter");
      if (!count) return fail(count.error());
      std::this_thread::yield();
      const int next = std::stoi(count->value_or("0")) + 1;
      if (auto s = write_state(conn, "counter", std::to_string(next), now_iso()); !s) return s;
      return tx->commit();
    }();
    if (!done) {
      ++failures;
      if (first_failure.empty()) first_failure = done.error();
    }
    if (i % 2 == 0) {
      if (auto s = pass_ran(store, "mail", "2026-03-01T09:15:02.123Z", "ok", true, false); !s) {
        ++failures;
        if (first_failure.empty()) first_failure = s.error();
      }
    }
  }
  stop = true;
  committer.join();
  EXPECT_EQ(failures, 0) << first_failure;
  EXPECT_EQ(sync_get(store, "counter").value(), "200");
  EXPECT_GT(other_commits.load(), 5);
}

// The log is copied into the file by the Store's own checkpointer once a
// commit leaves it at the length asked for, while the writer holds nothing:
// the file grows by the pages committed, which the writer alone would have
// left in the log until 16,384 of them.
TEST(Concurrency, TheLogIsCheckpointedOffTheWritersThread) {
  testkit::TempDir dir;
  const auto path = dir / "index.sqlite3";
  auto opened = Store::open(path, {.checkpoint_pages = 16});
  ASSERT_TRUE(opened) << opened.error();
  Store& store = *opened;
  const auto before = std::filesystem::file_size(path);
  {
    auto guard = store.lock();
    ASSERT_TRUE(guard) << guard.error();
    ASSERT_TRUE(guard->conn().exec("CREATE TABLE big(b BLOB)"));
    auto tx = Tx::write(guard->conn());
    ASSERT_TRUE(tx) << tx.error();
    ASSERT_TRUE(guard->conn().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
                                   "INSERT INTO big SELECT randomblob(4000) FROM n"));
    ASSERT_TRUE(tx->commit());
  }
  // The checkpoint runs on its own thread: wait for it, as long as a loaded
  // machine may take.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::filesystem::file_size(path) < before + 100 * 4000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(std::filesystem::file_size(path), before + 100 * 4000);
  // And the rows read back whole through a reader.
  auto reader = store.read();
  ASSERT_TRUE(reader) << reader.error();
  auto n = reader->conn().scalar<std::int64_t>("SELECT COUNT(*) FROM big WHERE length(b) = 4000");
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(n->value_or(0), 100);
}

}  // namespace
}  // namespace ovel::store
