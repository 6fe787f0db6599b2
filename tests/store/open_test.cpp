// Opening the index: folder and file, pragmas, the schema of a new database,
// reopening, several Stores on one file, and the work done at every open.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "rt/clock.h"
#include "store/assistant/debug_calls.h"
#include "store/assistant/facts.h"
#include "store/settings.h"
#include "store/store.h"
#include "store_testing.h"
#include "support/temp_home.h"
#include "text/time.h"

namespace ovel::store {
namespace {

using testing::exec;
using testing::integer;
using testing::text;

// Turns a failed open into an exception that carries the Store's own error text, so a test that
// needs an open index stops here and gtest reports the reason. Tests that expect a failure call
// Store::open directly. The Store is moved out of the result, so the caller owns it and its scope
// decides when the index closes.
Store open_ok(const std::filesystem::path& path) {
  auto store = Store::open(path);
  if (!store) throw std::runtime_error(store.error());
  return std::move(*store);
}

TEST(StoreOpen, CreatesFolderAndFileInWalModeAtTheCurrentVersion) {
  testkit::TempDir dir;
  const auto path = dir / "data" / "app.ovel.desktop" / "index.sqlite3";
  Store store = open_ok(path);
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(store.path(), path);

  // A second connection can check both values because SQLite keeps WAL mode and user_version in
  // the database file, not in the connection that set them.
  Conn conn = testing::raw(path);
  EXPECT_EQ(text(conn, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(integer(conn, "PRAGMA user_version"), 28);
}

// The index holds the founder's mail: whatever the umask, a folder opening
// makes and the file with its write-ahead log and shared memory are the
// founder's alone; files an older version left open to others are narrowed.
TEST(StoreOpen, TheFolderItMakesAndTheIndexFilesAreTheFoundersAlone) {
  namespace fs = std::filesystem;
  // perms::all includes the set-id and sticky bits as well as the nine access bits, so the
  // equality checks below also fail on a stray special bit.
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  const mode_t umask_before = ::umask(0);  // the widest umask: nothing narrows what is asked for
  testkit::TempDir dir;
  const auto fresh = dir / "data" / "app.ovel.desktop" / "index.sqlite3";
  {
    Store store = open_ok(fresh);
    ASSERT_TRUE(sync_set(store, "k", "v"));  // a write: the log exists
    EXPECT_EQ(mode(fresh.parent_path()), fs::perms::owner_all);
    // SQLite removes the log and shared memory when the last connection closes, so these checks
    // must run inside the block, while the Store is still open.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const fs::path file = fresh.string() + suffix;
      ASSERT_TRUE(fs::exists(file)) << file;
      EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write) << file;
    }
  }

  // An older install's files, left 0644 beside a connection that keeps the
  // log and shared memory open, are narrowed at the next open; a folder that
  // was there already is not opening's to change.
  const auto older = dir / "older" / "index.sqlite3";
  fs::create_directories(older.parent_path());
  fs::permissions(older.parent_path(), fs::perms(0755));
  // This connection must outlive the open below. If it closed first, as the last one on the file,
  // SQLite would fold the log into the database and delete both side files, leaving nothing to
  // narrow.
  Conn held = testing::raw(older);
  exec(held, "PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1)");
  // The modes are set after the insert, because the log and shared memory do not exist until WAL
  // mode is on and the file has been used.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::permissions(older.string() + suffix, fs::perms(0644));
  Store store = open_ok(older);
  for (const char* suffix : {"", "-wal", "-shm"})
    EXPECT_EQ(mode(older.string() + suffix), fs::perms::owner_read | fs::perms::owner_write) << suffix;
  EXPECT_EQ(mode(older.parent_path()), fs::perms(0755));
  ::umask(umask_before);
}

TEST(StoreOpen, SetsTheConnectionPragmas) {
  testkit::TempDir dir;
  Store store = open_ok(dir / "index.sqlite3");
  {
    // Unlike WAL mode, these settings belong to one connection, so they are asked of the Store's
    // own; a raw connection would answer with its own values. The block gives the lock back before
    // a reader is requested.
    auto guard = store.lock();
    ASSERT_TRUE(guard);
    Conn& conn = guard->conn();
    EXPECT_EQ(integer(conn, "PRAGMA synchronous"), 1) << "NORMAL";
    EXPECT_EQ(integer(conn, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(integer(conn, "PRAGMA busy_timeout"), 5000);
    // The limit is in bytes: 64 * 1024 * 1024 = 67108864, so 64 MiB.
    EXPECT_EQ(integer(conn, "PRAGMA journal_size_limit"), 67108864);
    EXPECT_EQ(integer(conn, "PRAGMA secure_delete"), 1);
    EXPECT_EQ(integer(conn, "PRAGMA wal_autocheckpoint"), 0) << "the Store's checkpointer copies the log, off the writer's thread";
    // A negative cache_size counts KiB instead of pages: -32768 is 32768 KiB, whatever the page
    // size.
    EXPECT_EQ(integer(conn, "PRAGMA cache_size"), -32768) << "32 MiB";
  }
  auto reader = store.read();
  ASSERT_TRUE(reader);
  EXPECT_EQ(integer(reader->conn(), "PRAGMA cache_size"), -16384) << "16 MiB";
}

// The whole schema of a new database, table by table with its columns in
// order, every index and trigger, against the reviewed listing in
// fixtures/schema.txt.
TEST(StoreOpen, NewDatabaseHasExactlyTheListedSchema) {
  testkit::TempDir dir;
  { Store store = open_ok(dir / "index.sqlite3"); }
  Conn conn = testing::raw(dir / "index.sqlite3");
  EXPECT_EQ(testing::schema_text(conn), testing::fixture("schema.txt"));
  EXPECT_EQ(testing::table_names(conn).size(), 36u);
  EXPECT_EQ(testing::column_names(conn, "messages").back(), "gmail_category");
  // An UPDATE OF trigger fires just for statements that set one of its listed columns, so updates
  // to other columns do not touch the full-text index. A plain UPDATE trigger would fire on all of
  // them.
  const std::string trigger = text(conn, "SELECT sql FROM sqlite_master WHERE name = 'messages_fts_update'");
  EXPECT_NE(trigger.find("UPDATE OF"), std::string::npos);
}

TEST(StoreOpen, ReopeningChangesNothing) {
  testkit::TempDir dir;
  const auto path = dir / "index.sqlite3";
  { Store store = open_ok(path); }
  Conn conn = testing::raw(path);
  // SQLite raises schema_version at each schema change, so an equal number also rules out an
  // object dropped and recreated with the same text, which the listing alone would not show.
  const auto version = integer(conn, "PRAGMA schema_version");
  const auto schema = testing::schema_text(conn);
  { Store again = open_ok(path); }
  { Store third = open_ok(path); }
  EXPECT_EQ(integer(conn, "PRAGMA schema_version"), version);
  EXPECT_EQ(testing::schema_text(conn), schema);
  EXPECT_EQ(integer(conn, "PRAGMA user_version"), 28);
}

TEST(StoreOpen, TwoStoresOnOneFileWorkSideBySideWithTheirOwnCounters) {
  testkit::TempDir dir;
  Store a = open_ok(dir / "index.sqlite3");
  Store b = open_ok(dir / "index.sqlite3");
  ASSERT_TRUE(sync_set(a, "shared.key", "from a"));
  EXPECT_EQ(sync_get(b, "shared.key").value(), "from a");
  ASSERT_TRUE(sync_set(b, "shared.key", "from b"));
  EXPECT_EQ(sync_get(a, "shared.key").value(), "from b");

  // The wait is noted on one Store and must not appear on the other, although both have the same
  // file open: the counter belongs to the Store object, not to the path or the process.
  a.waits().note(std::chrono::milliseconds(80));
  EXPECT_EQ(a.waits().count(), 1u);
  EXPECT_EQ(b.waits().count(), 0u);
}

TEST(StoreOpen, ReportsWhichStepFailed) {
  testkit::TempDir dir;
  // A plain file stands where the parent folder should be, so the open stops at making the folder,
  // before SQLite is involved.
  testkit::write_file(dir / "plain-file", "not a folder");

  auto no_folder = Store::open(dir / "plain-file" / "index.sqlite3");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "cannot create \"" + (dir / "plain-file").string() + "\": Not a directory");

  // Here the parent exists and the path itself is a folder: the folder step passes and SQLite's
  // open is what fails.
  std::filesystem::create_directories(dir / "a-folder");
  auto is_folder = Store::open(dir / "a-folder");
  ASSERT_FALSE(is_folder);
  EXPECT_EQ(is_folder.error(), "cannot open index: unable to open database file");

  // SQLite reads the file header at the first statement that needs it, not when the file is
  // opened. Garbage therefore gets past the open and is reported by the WAL step.
  testkit::write_file(dir / "garbage.sqlite3", std::string(4096, 'x'));
  auto garbage = Store::open(dir / "garbage.sqlite3");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error(), "cannot enable WAL: file is not a database");
}

// Debug calls are stamped in the long form, facts in the store's form; each
// expiry compares with a cutoff in its own table's form.
TEST(StoreOpen, ExpiresOldDebugCallsAndFacts) {
  testkit::TempDir dir;
  const auto path = dir / "index.sqlite3";
  const auto now = *text::parse_rfc3339("2026-03-01T09:15:02.123Z");
  rt::FakeClock clock(now);
  // Both opens and the row times below use this pinned instant, so the ages are exact. The pin is
  // declared after its clock and is therefore destroyed before it.
  rt::ScopedClock pin(clock);
  { Store store = open_ok(path); }
  {
    Conn conn = testing::raw(path);
    const auto ago = [&](std::chrono::hours h) { return now - h; };
    // Each row is named after its age, on either side of a one-day limit. The cutoff is
    // 2026-02-28T09:15:02.123, so the 25h row, at 08:15:02.123 that day, expires and the 23h row,
    // at 10:15:02.123, stays.
    for (auto [name, at] : {std::pair{"25h", text::iso_long(ago(std::chrono::hours(25)))},
                            {"23h", text::iso_long(ago(std::chrono::hours(23)))}}) {
      ASSERT_TRUE(conn.run("INSERT INTO debug_calls (at, kind, ok, duration_ms, path) VALUES (?1, 'http', 1, 5, ?2)",
                           at, name));
    }
    // The limit for facts is 30 days: the cutoff falls on 2026-01-30, the 31d row on 29 January
    // and the 29d row on 31 January.
    for (auto [name, at] : {std::pair{"31d", text::iso_millis(ago(std::chrono::hours(24 * 31)))},
                            {"29d", text::iso_millis(ago(std::chrono::hours(24 * 29)))}}) {
      ASSERT_TRUE(conn.run("INSERT INTO facts (event, name, at) VALUES ('launched', ?1, ?2)", name, at));
    }
  }
  { Store store = open_ok(path); }
  Conn conn = testing::raw(path);
  // group_concat folds the surviving rows into one value, so a row that wrongly stayed would show
  // up beside the expected name.
  EXPECT_EQ(text(conn, "SELECT group_concat(path) FROM debug_calls"), "23h");
  EXPECT_EQ(text(conn, "SELECT group_concat(name) FROM facts"), "29d");
}

TEST(Cutoffs, HaveTheirTablesTextForms) {
  struct Case {
    const char* now;
    const char* facts;
    const char* debug;
  };
  // The forms differ in their fraction. Facts have exactly three digits, cut or filled with zeros,
  // and end in Z; debug calls keep the digits the instant has, here none, three or nine, and end
  // in +00:00. Mixing forms breaks text order: "02Z" sorts after "02.123Z", since 'Z' is greater
  // than '.'.
  const Case cases[] = {
      {"2026-03-01T09:15:02.123Z", "2026-01-30T09:15:02.123Z", "2026-02-28T09:15:02.123+00:00"},
      {"2026-03-01T09:15:02Z", "2026-01-30T09:15:02.000Z", "2026-02-28T09:15:02+00:00"},
      {"2026-03-01T09:15:02.123456789Z", "2026-01-30T09:15:02.123Z", "2026-02-28T09:15:02.123456789+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    rt::FakeClock clock(*text::parse_rfc3339(c.now));
    rt::ScopedClock pin(clock);
    EXPECT_EQ(fact_cutoff(), c.facts);
    EXPECT_EQ(debug_call_cutoff(), c.debug);
    // The first 19 characters are the date and time to the second; the rest is taken from the
    // facts cutoff, because now_iso shares that form. For the second case this gives
    // 2026-03-01T09:15:02.000Z.
    EXPECT_EQ(now_iso(), std::string(c.now).substr(0, 19) + std::string(c.facts).substr(19));
  }
}

// The first open creates the schema and writes the routes_freed marker. Three agents with the
// route 'local' are then added behind the Store's back, one per kind of creator, and each test
// changes the marker and reopens to see which routes move.
class SeededRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    { Store store = open_ok(path()); }
    Conn conn = testing::raw(path());
    for (auto [id, by] : {std::pair{"seeded", "seed"}, {"made", "ovel"}, {"mine", "person"}}) {
      ASSERT_TRUE(conn.run(
          "INSERT INTO agents (id, account, name, role, remit, prompt, tier, route, created_by, created_at, updated_at) "
          "VALUES (?1, 'acct', ?1, 'worker', 'r', 'p', 'corpus', 'local', ?2, 'x', 'x')",
          id, by));
    }
  }
  std::filesystem::path path() const { return dir_ / "index.sqlite3"; }
  std::string routes() {
    Conn conn = testing::raw(path());
    // The inner query sorts by id because group_concat promises no order of its own; the expected
    // strings rely on made, mine, seeded.
    return text(conn, "SELECT group_concat(id || '=' || route, ' ') FROM (SELECT * FROM agents ORDER BY id)");
  }
  testkit::TempDir dir_;
};

TEST_F(SeededRoutes, RunOncePerMarker) {
  // A new database got the marker at its first open, before these agents.
  { Store store = open_ok(path()); }
  EXPECT_EQ(routes(), "made=local mine=local seeded=local");

  {
    Conn conn = testing::raw(path());
    // Without the marker the next open runs the repair: agents created by 'seed' or 'ovel' move to
    // 'default', while the person's own choice stays 'local'.
    exec(conn, "DELETE FROM sync_state WHERE key = 'routes_freed'");
  }
  { Store store = open_ok(path()); }
  EXPECT_EQ(routes(), "made=default mine=local seeded=default");
  Conn conn = testing::raw(path());
  EXPECT_EQ(text(conn, "SELECT value FROM sync_state WHERE key = 'routes_freed'"), "1");
}

TEST_F(SeededRoutes, AnEmptyMarkerCountsAsPresent) {
  {
    Conn conn = testing::raw(path());
    // The row remains and just its value is emptied. Testing the value instead of the row's
    // presence would run the repair again and move two of the routes.
    exec(conn, "UPDATE sync_state SET value = '' WHERE key = 'routes_freed'");
  }
  { Store store = open_ok(path()); }
  EXPECT_EQ(routes(), "made=local mine=local seeded=local");
}

TEST_F(SeededRoutes, AFailedRepairLeavesTheMarkerUnwrittenAndFailsTheOpen) {
  {
    Conn conn = testing::raw(path());
    exec(conn, "DELETE FROM sync_state WHERE key = 'routes_freed'");
    // The trigger is stored in the file, so it also acts on the Store's connection and aborts the
    // repair's update. Its message comes back as the open's error, with no prefix.
    exec(conn, "CREATE TRIGGER keep_routes BEFORE UPDATE OF route ON agents "
               "BEGIN SELECT RAISE(ABORT, 'routes are frozen'); END");
  }
  auto failed = Store::open(path());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "routes are frozen");
  {
    Conn conn = testing::raw(path());
    // The missing marker is what lets a later open try again; had it been written despite the
    // failure, the routes would stay 'local' even after the trigger is dropped.
    EXPECT_EQ(text(conn, "SELECT value FROM sync_state WHERE key = 'routes_freed'"), "<none>");
    exec(conn, "DROP TRIGGER keep_routes");
  }
  { Store store = open_ok(path()); }
  EXPECT_EQ(routes(), "made=default mine=local seeded=default");
}

}  // namespace
}  // namespace ovel::store
