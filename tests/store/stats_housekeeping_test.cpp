// Index statistics, the hourly housekeeping and the checkpoint at the end of
// every round.
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "rt/clock.h"
#include "store/maintenance/housekeeping.h"
#include "store/maintenance/stats.h"
#include "store/sentences.h"
#include "store/settings.h"
#include "text/json.h"
#include "text/time.h"

namespace ovel::store {
namespace {

using testing::ChainRow;
using testing::MessageRow;

std::string stats_json(const StoreStats& s) {
  text::Json j;
  to_json(j, s);
  return text::dump_json(j);
}

class StatsTest : public testing::IndexTest {};

TEST_F(StatsTest, AnEmptyIndexGivesZerosNullsAndAFileSize) {
  auto s = stats(store());
  ASSERT_TRUE(s) << s.error();
  EXPECT_GT(s->bytes, 0);
  EXPECT_EQ(s->bytes, testing::integer(db(), "PRAGMA page_count") * testing::integer(db(), "PRAGMA page_size"));
  s->bytes = 4096;
  EXPECT_EQ(stats_json(*s), R"({"path":")" + path().string() +
                                R"(","messages":0,"withBody":0,"bodiesOnlyHere":0,"chains":0,)"
                                R"("summarisedChains":0,"extractedChains":0,"oldestMessage":null,)"
                                R"("newestMessage":null,"bytes":4096,"lastAttemptAt":null,"lastTrouble":null})");
}

TEST_F(StatsTest, CountsBodiesChainsAndTheMailRangeOfEveryAccount) {
  Conn& c = db();
  insert(c, MessageRow{.id = "only-here", .account = "a", .received_at = "2026-02-01T08:00:00.000Z",
                       .body = "kept", .server_body_state = "purged"});
  insert(c, MessageRow{.id = "also-there", .account = "b", .received_at = "2026-03-05T08:00:00.000Z",
                       .body = "", .server_body_state = "available"});
  insert(c, MessageRow{.id = "no-body", .account = "b", .received_at = "2026-02-20T08:00:00.000Z",
                       .server_body_state = "purged"});
  insert(c, ChainRow{.id = "plain", .account = "a"});
  // Read, then mail came in: the watermark went, the reading stays.
  insert(c, ChainRow{.id = "grown", .account = "a", .extracted_at = "2026-03-01T00:00:00.000Z"});
  insert(c, ChainRow{.id = "summarised", .account = "b", .summary = "s"});
  insert(c, ChainRow{.id = "both", .account = "b", .summary = "s", .extracted_through_at = "2026-03-01T00:00:00.000Z"});
  testing::set_state(c, "emails.last_attempt_at", "");
  testing::set_state(c, "emails.last_trouble", "");

  auto s = stats(store());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->messages, 3);
  EXPECT_EQ(s->with_body, 2) << "an empty body is a body";
  EXPECT_EQ(s->bodies_only_here, 1);
  EXPECT_EQ(s->chains, 4);
  EXPECT_EQ(s->summarised_chains, 2);
  EXPECT_EQ(s->extracted_chains, 2);
  EXPECT_EQ(s->oldest_message, "2026-02-01T08:00:00.000Z");
  EXPECT_EQ(s->newest_message, "2026-03-05T08:00:00.000Z");
  EXPECT_EQ(s->last_attempt_at, "") << "an empty attempt stamp is kept as stored";
  EXPECT_EQ(s->last_trouble, std::nullopt) << "an empty trouble means none";

  testing::set_state(c, "emails.last_attempt_at", "2026-03-05T09:00:00.000Z");
  testing::set_state(c, "emails.last_trouble", "the mailbox refused the sign-in");
  s = stats(store());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->last_attempt_at, "2026-03-05T09:00:00.000Z");
  EXPECT_EQ(s->last_trouble, "the mailbox refused the sign-in");
}

// The last read of the founder's mail is the worse of the hosted mailbox's
// and the sweep of the mailboxes connected directly; the sweep counts only
// with a mailbox connected, and a read that went through with text left
// waiting is no failure.
TEST_F(StatsTest, TheWorseOfTheHostedAndTheDirectReadSpeaksForTheMail) {
  Conn& c = db();
  testing::set_state(c, "mailboxes.last_attempt_at", "2026-03-05T09:10:00.000Z");
  testing::set_state(c, "mailboxes.last_failure", "the server refused the password");
  auto s = stats(store());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->last_attempt_at, std::nullopt) << "no mailbox is connected";
  EXPECT_EQ(s->last_trouble, std::nullopt);

  testing::run(c, "INSERT INTO mail_accounts (id, provider, address, auth_ref, created_at) "
                  "VALUES ('a', 'imap', 'me@x.example', 'mail.a', '2026-01-01T00:00:00.000Z')");
  s = stats(store());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->last_attempt_at, "2026-03-05T09:10:00.000Z");
  EXPECT_EQ(s->last_trouble, "the server refused the password");

  // A clean hosted read does not hide it.
  testing::set_state(c, "emails.last_attempt_at", "2026-03-05T09:20:00.000Z");
  testing::set_state(c, "emails.last_trouble", "");
  s = stats(store());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->last_attempt_at, "2026-03-05T09:10:00.000Z");
  EXPECT_EQ(s->last_trouble, "the server refused the password");

  // Text left waiting is not a failure: the later of the two reads that went through.
  testing::set_state(c, "mailboxes.last_failure", "");
  testing::set_state(c, "mailboxes.last_partial", "some message text could not be downloaded");
  auto read = last_read(store());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->state, LastRead::State::partial);
  EXPECT_EQ(read->partial, "some message text could not be downloaded");
  s = stats(store());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->last_trouble, std::nullopt);

  // Both failed: both are told, at the later attempt.
  testing::set_state(c, "mailboxes.last_failure", "the server refused the password");
  testing::set_state(c, "emails.last_trouble", "the cloud said no");
  s = stats(store());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->last_attempt_at, "2026-03-05T09:20:00.000Z");
  EXPECT_EQ(s->last_trouble, "the cloud said no \u00b7 the server refused the password");

  // No session at all is not the hosted mailbox failing while mail is read directly.
  testing::set_state(c, "emails.last_trouble", std::string(sentence::kNoHostedSession));
  s = stats(store());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->last_trouble, "the server refused the password");
}

TEST(StatsPath, InvalidUtf8InThePathIsReplaced) {
  testkit::TempDir dir;
  auto s = Store::open(dir / "ind\xffx.sqlite3");
  ASSERT_TRUE(s) << s.error();
  auto st = stats(*s);
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(st->path, (dir.path() / "ind\xEF\xBF\xBDx.sqlite3").string());
}

class HousekeepingTest : public testing::IndexTest {
 protected:
  void fact(const std::string& at) {
    ASSERT_TRUE(db().run("INSERT INTO facts (event, at) VALUES ('pass', ?1)", at));
  }
  void debug_call(const std::string& at) {
    ASSERT_TRUE(db().run("INSERT INTO debug_calls (at, kind, ok, duration_ms) VALUES (?1, 'http', 1, 5)", at));
  }
  std::uintmax_t wal_size() const { return std::filesystem::file_size(wal_path()); }

  rt::FakeClock clock_{*text::parse_rfc3339("2026-03-01T12:00:00Z")};
  rt::ScopedClock pin_{clock_};
};

TEST_F(HousekeepingTest, DropsOldFactsAndDebugCallsAndTruncatesTheLog) {
  // Now is 2026-03-01T12:00:00Z: facts go before 2026-01-30T12:00:00.000Z,
  // debug calls before 2026-02-28T12:00:00+00:00.
  fact("2026-01-29T12:00:00.000Z");  // 31 days old
  fact("2026-01-30T11:59:59.999Z");  // a millisecond past 30 days
  fact("2026-01-30T12:00:00.000Z");  // exactly 30 days: kept
  fact("2026-01-31T12:00:00.000Z");  // 29 days
  debug_call("2026-02-28T11:00:00+00:00");      // 25 hours old
  debug_call("2026-02-28T12:30:00.500+00:00");  // 23.5 hours
  ASSERT_GT(wal_size(), 0u);

  auto done = housekeep(store());
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->facts_removed, 2u);
  EXPECT_EQ(done->debug_calls_removed, 1u);
  EXPECT_TRUE(done->checkpointed);
  EXPECT_EQ(testing::text(db(), "SELECT group_concat(at, ' ') FROM (SELECT at FROM facts ORDER BY at)"),
            "2026-01-30T12:00:00.000Z 2026-01-31T12:00:00.000Z");
  EXPECT_EQ(testing::text(db(), "SELECT group_concat(at, ' ') FROM debug_calls"), "2026-02-28T12:30:00.500+00:00");
  EXPECT_EQ(wal_size(), 0u);
}

TEST_F(HousekeepingTest, NothingOldStillTruncatesTheLog) {
  fact("2026-02-27T12:00:00.000Z");
  auto done = housekeep(store());
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->facts_removed, 0u);
  EXPECT_EQ(done->debug_calls_removed, 0u);
  EXPECT_TRUE(done->checkpointed);
  EXPECT_EQ(wal_size(), 0u);
}

TEST_F(HousekeepingTest, AReaderOnAnotherConnectionLeavesTheLogForTheNextRun) {
  fact("2026-02-27T12:00:00.000Z");
  // The truncating checkpoint waits in SQLite's busy handler for readers to
  // finish; a short wait is enough to show what happens when one does not.
  {
    auto guard = store().lock();
    ASSERT_TRUE(guard);
    ASSERT_TRUE(guard->conn().exec("PRAGMA busy_timeout = 50"));
  }
  ASSERT_TRUE(db().exec("BEGIN"));
  ASSERT_EQ(testing::integer(db(), "SELECT COUNT(*) FROM facts"), 1);  // holds a read snapshot
  ASSERT_TRUE(sync_set(store(), "emails.last_trouble", ""));

  auto done = housekeep(store());
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(done->checkpointed);
  EXPECT_GT(wal_size(), 0u);

  ASSERT_TRUE(db().exec("COMMIT"));
  done = housekeep(store());
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(done->checkpointed);
  EXPECT_EQ(wal_size(), 0u);
}

// The end of a round: the passes' writer is idle, the debug log's sink (a
// store of its own on the file) may be writing, a page may be reading.
class IdleCheckpointTest : public HousekeepingTest {
 protected:
  // The store's busy time-out, set long: a checkpoint that waited for
  // whoever is in its way would hold the test for a minute.
  void SetUp() override {
    HousekeepingTest::SetUp();
    auto guard = store().lock();
    ASSERT_TRUE(guard);
    ASSERT_TRUE(guard->conn().exec("PRAGMA busy_timeout = 60000"));
  }
  std::int64_t busy_timeout() {
    auto guard = store().lock();
    EXPECT_TRUE(guard);
    return guard ? testing::integer(guard->conn(), "PRAGMA busy_timeout") : -1;
  }
  void check_idle(bool want) {
    auto done = checkpoint_idle(store());
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, want);
    EXPECT_EQ(busy_timeout(), 60000) << "the store's own busy time-out is put back";
  }
};

TEST_F(IdleCheckpointTest, BothWritersLogsGoBackToNothing) {
  auto sink = Store::open(path());
  ASSERT_TRUE(sink) << sink.error();
  for (int i = 0; i < 20; ++i) {
    fact("2026-02-27T12:00:00.000Z");
    ASSERT_TRUE(sync_set(*sink, "emails.last_trouble", std::to_string(i)));
  }
  ASSERT_GT(wal_size(), 0u);
  check_idle(true);
  EXPECT_EQ(wal_size(), 0u);
  // The next write starts the log again from its beginning.
  ASSERT_TRUE(sync_set(*sink, "emails.last_trouble", "again"));
  EXPECT_LT(wal_size(), 64u * 1024);
  EXPECT_EQ(testing::integer(db(), "SELECT COUNT(*) FROM facts"), 20);
}

TEST_F(IdleCheckpointTest, AReaderOrAnotherWriterInTheWayIsLeftAloneForTheNextRound) {
  fact("2026-02-27T12:00:00.000Z");
  // A page's reader on an old snapshot: it reads on, unharmed.
  Conn reader = testing::raw(path());
  ASSERT_TRUE(reader.exec("BEGIN"));
  ASSERT_EQ(testing::integer(reader, "SELECT COUNT(*) FROM facts"), 1);
  fact("2026-02-28T12:00:00.000Z");
  check_idle(false);
  EXPECT_GT(wal_size(), 0u);
  EXPECT_EQ(testing::integer(reader, "SELECT COUNT(*) FROM facts"), 1);
  ASSERT_TRUE(reader.exec("COMMIT"));

  // The sink in the middle of a write.
  ASSERT_TRUE(db().exec("BEGIN IMMEDIATE"));
  ASSERT_TRUE(db().run("INSERT INTO facts (event, at) VALUES ('pass', '2026-03-01T00:00:00.000Z')"));
  check_idle(false);
  ASSERT_TRUE(db().exec("COMMIT"));

  check_idle(true);
  EXPECT_EQ(wal_size(), 0u);
  EXPECT_EQ(testing::integer(db(), "SELECT COUNT(*) FROM facts"), 3);
}

}  // namespace
}  // namespace ovel::store
