// The Store's readers: reads that answer while another thread holds the
// writer's lock, one committed snapshot per hold, writes refused, the hold
// rules, reads that stop, and the caches emptied at rest.
#include <future>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "index_fixture.h"
#include "rt/task.h"
#include "store/mail/counts.h"
#include "store/mail/mailbox.h"
#include "store/mail/message.h"
#include "store/mail/search.h"
#include "store/maintenance/stats.h"
#include "store/settings.h"

namespace ovel::store {
namespace {

using testing::MessageRow;
using testing::minute;

class ReadersTest : public testing::IndexTest {
 protected:
  std::vector<std::string> inbox_ids(const Result<std::vector<MailboxRow>>& page) {
    std::vector<std::string> ids;
    if (page)
      for (const MailboxRow& r : *page) ids.push_back(r.id);
    return ids;
  }
};

// While another thread holds the writer's lock in the middle of a
// transaction, every read answers, from the last committed state; the holder
// reading through its own connection sees its uncommitted row; once it
// commits, the next reads see the row too.
TEST_F(ReadersTest, ReadsAnswerWhileTheLockIsHeldAndSeeTheLastCommittedState) {
  insert(db(), MessageRow{.id = "old", .subject = "Quarterly zephyrine report", .received_at = minute(1)});
  const MailboxFilter inbox{.mailbox = "inbox"};

  std::promise<std::vector<std::string>> held;
  std::promise<void> go;
  std::jthread holder([&] {
    auto guard = store().lock();
    auto tx = Tx::write(guard->conn());
    testing::insert(guard->conn(), MessageRow{.id = "new", .subject = "zephyrine again", .received_at = minute(2)});
    held.set_value(inbox_ids(mailbox_page(guard->conn(), std::nullopt, inbox, std::nullopt, 10)));
    go.get_future().wait();
    (void)tx->commit();
  });
  EXPECT_EQ(held.get_future().get(), (std::vector<std::string>{"new", "old"})) << "the holder sees its own write";

  EXPECT_EQ(inbox_ids(mailbox_page(store(), inbox, std::nullopt, 10)), std::vector<std::string>{"old"});
  auto facets = mailbox_facets(store());
  ASSERT_TRUE(facets) << facets.error();
  EXPECT_EQ(facets->unread, 1);
  auto hits = search(store(), "zephyrine", 10);
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(hits->front().id, "old");
  EXPECT_FALSE(message(store(), "new").value().has_value());
  EXPECT_EQ(stats(store()).value().messages, 1);
  EXPECT_EQ(sync_get(store(), "nothing").value(), std::nullopt);

  go.set_value();
  holder.join();
  EXPECT_EQ(inbox_ids(mailbox_page(store(), inbox, std::nullopt, 10)), (std::vector<std::string>{"new", "old"}));
  EXPECT_EQ(search(store(), "zephyrine", 10).value().size(), 2u);
}

// One hold is one snapshot: a commit made while a reader is held is not seen
// through it, and is seen by the next reader. A reader refuses to write.
TEST_F(ReadersTest, AReaderKeepsOneSnapshotAndRefusesWrites) {
  ASSERT_TRUE(sync_set(store(), "k", "first"));
  {
    auto reader = store().read();
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ(read_state(reader->conn(), "k").value(), "first");
    ASSERT_TRUE(sync_set(store(), "k", "second")) << "the writer never waits for a reader";
    EXPECT_EQ(read_state(reader->conn(), "k").value(), "first");
    auto written = write_state(reader->conn(), "k", "third", now_iso());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "attempt to write a readonly database");
  }
  EXPECT_EQ(sync_get(store(), "k").value(), "second");
}

// A reader is not re-entrant either: a second one on the same thread would
// wait for itself once the readers run out. It throws, and the Store is no
// worse for it.
TEST_F(ReadersTest, ASecondReaderOnOneThreadThrowsAndHarmsNothing) {
  {
    auto reader = store().read();
    ASSERT_TRUE(reader);
    EXPECT_THROW((void)sync_get(store(), "k"), std::logic_error);
    EXPECT_TRUE(sync_set(store(), "k", "v")) << "the lock may be taken while reading";
  }
  EXPECT_EQ(sync_get(store(), "k").value(), "v");
}

// A long read stops with its token like a write does, and its reader goes
// back to serve the next read.
TEST_F(ReadersTest, AStoppedReadIsInterruptedAndItsReaderServesTheNext) {
  auto one_reader = Store::open(path(), OpenOptions{.readers = 1});
  ASSERT_TRUE(one_reader) << one_reader.error();
  std::promise<void> begun;
  auto read = rt::spawn([&](std::stop_token stop) -> std::string {
    auto reader = one_reader->read(stop);
    if (!reader) return reader.error();
    begun.set_value();
    auto n = reader->conn().scalar<std::int64_t>(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT COUNT(*) FROM n");
    return n ? "finished" : n.error();
  });
  begun.get_future().wait();
  read.request_stop();
  EXPECT_EQ(read.get().value(), "interrupted");
  ASSERT_TRUE(sync_set(*one_reader, "k", "v"));
  EXPECT_EQ(sync_get(*one_reader, "k").value(), "v");
}

// At rest the connections' page caches go back to the allocator: once a
// scan through a reader and one through the writer have filled theirs (a
// few megabytes each), release_memory empties both, the reads answer as
// before, and a reader held meanwhile keeps its snapshot.
TEST_F(ReadersTest, ReleasingMemoryEmptiesTheIdleCachesAndReadsAnswerAsBefore) {
  ASSERT_TRUE(db().exec(
      "CREATE TABLE filler(x);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 4000) "
      "INSERT INTO filler SELECT randomblob(1000) FROM n"));
  constexpr std::string_view kScan = "SELECT SUM(LENGTH(x)) FROM filler";
  auto scan = [&](Conn& conn) { return conn.scalar<std::int64_t>(kScan).value().value_or(0); };
  auto cached = [](Conn& conn) {
    int now = 0, highest = 0;
    EXPECT_EQ(sqlite3_db_status(conn.handle(), SQLITE_DBSTATUS_CACHE_USED, &now, &highest, 0), SQLITE_OK);
    return now;
  };
  // One reader at a time: the pool hands the same connection out again.
  auto reader_cache = [&] {
    auto reader = store().read();
    EXPECT_TRUE(reader) << reader.error();
    return cached(reader->conn());
  };
  {
    auto reader = store().read();
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ(scan(reader->conn()), 4'000'000);
  }
  EXPECT_GT(reader_cache(), 3'000'000);
  EXPECT_EQ(scan(store().lock()->conn()), 4'000'000);
  EXPECT_GT(cached(store().lock()->conn()), 3'000'000);

  ASSERT_TRUE(store().release_memory());
  EXPECT_LT(reader_cache(), 200'000);
  EXPECT_LT(cached(store().lock()->conn()), 200'000);

  auto held = store().read();
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(scan(held->conn()), 4'000'000);
  ASSERT_TRUE(db().exec("DELETE FROM filler"));
  ASSERT_TRUE(store().release_memory()) << "the lock is taken beside a reader";
  EXPECT_EQ(scan(held->conn()), 4'000'000) << "the held reader's snapshot";
  EXPECT_GT(cached(held->conn()), 3'000'000) << "a reader in use keeps its cache";
  EXPECT_EQ(scan(store().lock()->conn()), 0);
}

}  // namespace
}  // namespace ovel::store
