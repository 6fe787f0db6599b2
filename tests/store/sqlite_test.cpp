// The RAII layer over SQLite: binds, typed reads, errors and transactions.
#include "store/sqlite.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>

#include <gtest/gtest.h>

#include "store_testing.h"
#include "support/temp_home.h"

namespace ovel::store {
namespace {

using testing::exec;
using testing::integer;

// Gives each test its own database file with one empty table `t`, whose rows get their ids from
// SQLite. The connection sits in an optional because it can only be opened in SetUp, once the
// directory exists.
class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_.emplace(testing::raw(dir_ / "t.sqlite3"));
    exec(*conn_, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER, x REAL)");
  }
  Conn& conn() { return *conn_; }

  // Declared before `conn_` on purpose: members are destroyed in reverse order, so the connection
  // closes before the directory object goes.
  testkit::TempDir dir_;
  std::optional<Conn> conn_;
};

TEST_F(SqliteTest, BindsByIndexAndNameAndReadsNullAsNone) {
  // Mixes the three placeholder styles in one statement. They share one numbering (1, 2, 3), and a
  // bind by name includes the prefix character, as in ":n" or "@x".
  auto ins = conn().prepare("INSERT INTO t (name, n, x) VALUES (?1, :n, @x)");
  ASSERT_TRUE(ins) << ins.error();
  ins->bind(1, std::string("ada")).bind(":n", 42).bind("@x", 2.5);
  ASSERT_TRUE(ins->run());
  const std::int64_t first = conn().last_insert_rowid();

  // SQLite refuses new binds on a statement that has been stepped and not reset, and a reset alone
  // keeps the old values, hence both calls.
  ins->reset().clear_bindings();
  // An empty optional and a bare nullopt both store NULL, while a filled optional stores its
  // value.
  ins->bind(1, std::optional<std::string>()).bind(":n", std::nullopt).bind("@x", std::optional<double>(1.0));
  ASSERT_TRUE(ins->run());
  EXPECT_EQ(conn().last_insert_rowid(), first + 1);

  auto sel = conn().prepare("SELECT name, n, x FROM t ORDER BY id");
  ASSERT_TRUE(sel);
  // A step gives true for a row and false at the end. Comparing with the bool also fails the test
  // on an error, which equals neither.
  ASSERT_EQ(sel->step(), true);
  EXPECT_EQ(sel->text(0), "ada");
  EXPECT_EQ(sel->int64(1), 42);
  EXPECT_EQ(sel->get<int>(1), 42);
  EXPECT_EQ(sel->real(2), 2.5);
  // The stored 42 reads as true, so a flag need not be exactly 1.
  EXPECT_EQ(sel->flag(1), true);
  ASSERT_EQ(sel->step(), true);
  EXPECT_EQ(sel->text(0), std::nullopt);
  EXPECT_EQ(sel->int64(1), std::nullopt);
  EXPECT_EQ(sel->flag(1), std::nullopt);
  EXPECT_TRUE(sel->is_null(0));
  EXPECT_EQ(sel->get<std::string>(0), std::nullopt);
  EXPECT_EQ(sel->step(), false);
}

TEST_F(SqliteTest, TextKeepsEmbeddedNulsAndEmptyTextIsNotNull) {
  // The explicit length matters: built from the literal alone, the string would end at the NUL and
  // hold just "a".
  const std::string with_nul("a\0b", 3);
  ASSERT_TRUE(conn().run("INSERT INTO t (name) VALUES (?1)", with_nul));
  // A default string_view has a null data pointer, which SQLite's own text bind would turn into
  // NULL. The row must hold '' instead.
  ASSERT_TRUE(conn().run("INSERT INTO t (name) VALUES (?1)", std::string_view()));
  auto sel = conn().prepare("SELECT name FROM t ORDER BY id");
  ASSERT_TRUE(sel);
  ASSERT_EQ(sel->step(), true);
  EXPECT_EQ(sel->text(0), with_nul);
  ASSERT_EQ(sel->step(), true);
  EXPECT_EQ(sel->text(0), std::string());
}

TEST_F(SqliteTest, BindingFaultsSurfaceAtTheNextStep) {
  struct Case {
    const char* what;
    void (*bind)(Stmt&);
    const char* error;
  };
  // The statement has a single parameter, so index 3 and ":nope" match nothing. The last value,
  // 2^64 - 1, is above the largest signed value, 2^63 - 1.
  const Case cases[] = {
      {"index out of range", [](Stmt& s) { s.bind(3, 1); }, "column index out of range"},
      {"unknown name", [](Stmt& s) { s.bind(":nope", 1); }, "no parameter named :nope"},
      {"unsigned past INT64_MAX", [](Stmt& s) { s.bind(1, std::numeric_limits<std::uint64_t>::max()); },
       "does not fit in a 64-bit signed column"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new statement for each case, so that one case's fault cannot show up in the next.
    auto st = conn().prepare("INSERT INTO t (n) VALUES (?1)");
    ASSERT_TRUE(st);
    c.bind(*st);
    auto r = st->run();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
  }
  // An unbound parameter counts as NULL and would insert happily, so the empty table shows that
  // the faulty statements never ran.
  EXPECT_EQ(integer(conn(), "SELECT COUNT(*) FROM t"), 0);
}

TEST_F(SqliteTest, FailuresCarrySqlitesOwnText) {
  auto missing = conn().prepare("SELECT * FROM nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no such table: nope");

  exec(conn(), "CREATE TABLE u (k TEXT PRIMARY KEY)");
  ASSERT_TRUE(conn().run("INSERT INTO u VALUES ('a')"));
  auto dup = conn().run("INSERT INTO u VALUES ('a')");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "UNIQUE constraint failed: u.k");

  exec(conn(), "CREATE TRIGGER no_b BEFORE INSERT ON u WHEN new.k = 'b' BEGIN SELECT RAISE(ABORT, 'b is refused'); END");
  auto raised = conn().run("INSERT INTO u VALUES ('b')");
  ASSERT_FALSE(raised);
  EXPECT_EQ(raised.error(), "b is refused");

  // No transaction surrounds the script, so each statement commits by itself: 'c' stays, 'b' is
  // refused by the trigger and 'd' is never reached, which makes the count 1.
  auto script = conn().exec("INSERT INTO u VALUES ('c'); INSERT INTO u VALUES ('b'); INSERT INTO u VALUES ('d')");
  ASSERT_FALSE(script);
  EXPECT_EQ(script.error(), "b is refused");
  EXPECT_EQ(integer(conn(), "SELECT COUNT(*) FROM u WHERE k IN ('c', 'd')"), 1) << "the script stops at the failure";
}

TEST_F(SqliteTest, PrepareRefusesASecondStatementInsteadOfDroppingIt) {
  // SQLite compiles just the first statement of a text and hands back the rest, so the DELETE
  // would otherwise vanish silently.
  auto two = conn().prepare("INSERT INTO t (n) VALUES (1); DELETE FROM t");
  ASSERT_FALSE(two);
  EXPECT_NE(two.error().find("more than one statement"), std::string::npos);
  // A closing semicolon and white space do not count as a second statement, but blank text alone
  // is an error.
  EXPECT_TRUE(conn().prepare("SELECT 1;  \n"));
  EXPECT_FALSE(conn().prepare("  "));
}

TEST_F(SqliteTest, CountsChangesAndAnswersScalars) {
  ASSERT_TRUE(conn().run("INSERT INTO t (n) VALUES (1), (2), (3)"));
  // The total runs over the connection's whole life, so the test compares against a baseline taken
  // after the three inserts.
  const std::int64_t total = conn().total_changes();
  // Of 1, 2 and 3, the last two match and become 12 and 13, which gives the maximum and the sum
  // checked below.
  auto changed = conn().run("UPDATE t SET n = n + 10 WHERE n >= ?1", 2);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 2);
  EXPECT_EQ(conn().changes(), 2);
  EXPECT_EQ(conn().total_changes(), total + 2);

  EXPECT_EQ(conn().scalar<std::int64_t>("SELECT MAX(n) FROM t").value(), 13);
  // No row at all and a row holding NULL both come back as a successful nullopt, not as an error.
  EXPECT_EQ(conn().scalar<std::int64_t>("SELECT n FROM t WHERE n = 99").value(), std::nullopt);
  EXPECT_EQ(conn().scalar<std::string>("SELECT name FROM t LIMIT 1").value(), std::nullopt);

  std::int64_t sum = 0;
  auto st = conn().prepare("SELECT n FROM t ORDER BY n");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->rows([&](const Stmt& r) { sum += *r.int64(0); }));
  EXPECT_EQ(sum, 1 + 12 + 13);
  st->reset();
  int seen = 0;
  // A callback returning a Status can end the walk: its error becomes the result of rows(), and
  // the two remaining rows are not visited.
  auto stopped = st->rows([&](const Stmt&) -> Status {
    ++seen;
    return fail("enough");
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "enough");
  EXPECT_EQ(seen, 1);
}

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
  {
    auto tx = Tx::write(conn());
    ASSERT_TRUE(tx) << tx.error();
    EXPECT_TRUE(conn().in_transaction());
    ASSERT_TRUE(conn().run("INSERT INTO t (n) VALUES (1)"));
  }
  // Leaving the scope without a commit destroyed `tx`, and that alone rolled the insert back.
  EXPECT_FALSE(conn().in_transaction());
  EXPECT_EQ(integer(conn(), "SELECT COUNT(*) FROM t"), 0);
  {
    auto tx = Tx::write(conn());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn().run("INSERT INTO t (n) VALUES (2)"));
    ASSERT_TRUE(tx->commit());
    EXPECT_FALSE(tx->commit()) << "a transaction commits once";
  }
  EXPECT_EQ(integer(conn(), "SELECT COUNT(*) FROM t"), 1);
}

// A writing transaction holds the write lock from its first statement on, so
// another connection that wants to write must wait for it rather than race it.
TEST_F(SqliteTest, WriteTransactionTakesTheWriteLockAtBegin) {
  Conn other = testing::raw(dir_ / "t.sqlite3");
  // Without a wait, the locked database is reported at once instead of after a time-out.
  exec(other, "PRAGMA busy_timeout = 0");
  exec(conn(), "PRAGMA journal_mode = WAL");
  auto tx = Tx::write(conn());
  ASSERT_TRUE(tx);
  // `tx` has written nothing yet, so this refusal can only come from a lock taken at its begin.
  auto begin = other.exec("BEGIN IMMEDIATE");
  ASSERT_FALSE(begin);
  EXPECT_EQ(begin.error(), "database is locked");
  ASSERT_TRUE(tx->commit());
  EXPECT_TRUE(other.exec("BEGIN IMMEDIATE; COMMIT"));
}

// Once its token is asked to stop, a connection refuses every statement with
// SQLite's "interrupted" and rolls the open transaction back; an empty token
// makes it usable again. A token that never stops changes nothing.
TEST_F(SqliteTest, AStoppedTokenRefusesStatementsAndRollsTheTransactionBack) {
  std::stop_source never;
  conn().stop_on(never.get_token());
  ASSERT_TRUE(conn().exec("INSERT INTO t (name) VALUES ('kept')"));

  std::stop_source stop;
  conn().stop_on(stop.get_token());
  auto tx = Tx::write(conn());
  ASSERT_TRUE(tx);
  ASSERT_TRUE(conn().exec("INSERT INTO t (name) VALUES ('lost')"));
  // Prepared before the stop, to show that a statement already compiled is refused as well.
  auto st = conn().prepare("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(st);
  stop.request_stop();
  EXPECT_TRUE(conn().stop_requested());
  EXPECT_EQ(st->step().error(), "interrupted");
  EXPECT_FALSE(conn().in_transaction());
  EXPECT_EQ(conn().exec("SELECT 1").error(), "interrupted");
  // The rollback has already happened by now, so the commit must report the interruption and not
  // success.
  EXPECT_EQ(tx->commit().error(), "interrupted");

  conn().stop_on({});
  EXPECT_FALSE(conn().stop_requested());
  // 'kept' was committed by itself before the transaction opened; 'lost' went with the rollback.
  EXPECT_EQ(testing::text(conn(), "SELECT group_concat(name) FROM t"), "kept");
}

TEST(ConnOpen, ReadOnlyNeedsTheFileAndRefusesWrites) {
  testkit::TempDir dir;
  // A read-only open does not create a missing file, unlike an ordinary one.
  auto missing = Conn::open_read_only((dir / "none.sqlite3").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "unable to open database file");

  Conn writer = testing::raw(dir / "t.sqlite3");
  exec(writer, "CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1)");
  auto reader = Conn::open_read_only((dir / "t.sqlite3").string());
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ(integer(*reader, "SELECT n FROM t"), 1);
  EXPECT_EQ(reader->exec("INSERT INTO t VALUES (2)").error(), "attempt to write a readonly database");
}

TEST(ConnOpen, FailsWithSqlitesTextOrOnANulInThePath) {
  testkit::TempDir dir;
  auto folder = Conn::open(dir.path().string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "unable to open database file");
  // SQLite takes the path as a C string and would stop at the NUL, opening "a" instead. The NUL is
  // added as a counted string because a literal would lose it.
  auto nul = Conn::open((dir / "a").string() + std::string(1, '\0') + "b");
  ASSERT_FALSE(nul);
  EXPECT_NE(nul.error().find("NUL"), std::string::npos);
}

}  // namespace
}  // namespace ovel::store
