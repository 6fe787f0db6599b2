// Upgrading databases written by earlier versions of the program: every
// historic schema shape in fixtures/ opens to the current version with the
// same objects as a new database and every row kept, and the one-time repairs
// do what they are for on the rows they exist for.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "rt/clock.h"
#include "store/store.h"
#include "store_testing.h"
#include "support/temp_home.h"
#include "text/time.h"

namespace ovel::store {
namespace {

using testing::exec;
using testing::integer;
using testing::text;

class MigrateTest : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return dir_ / "index.sqlite3"; }
  Conn raw() { return testing::raw(path()); }
  void load(std::string_view fixture) { testing::load_fixture(path(), std::string(fixture) + ".sql"); }
  Status open() {
    auto s = Store::open(path());
    if (!s) return fail(s.error());
    return {};
  }
  void open_ok() {
    auto s = open();
    ASSERT_TRUE(s) << s.error();
  }
  // Runs `sql` on the upgraded database.
  std::string after(std::string_view fixture, std::string_view sql) {
    load(fixture);
    open_ok();
    Conn conn = raw();
    return text(conn, sql);
  }

  testkit::TempDir dir_;
  rt::FakeClock clock_{*text::parse_rfc3339("2026-03-01T12:00:00Z")};
  rt::ScopedClock pin_{clock_};
};

// The columns that one-time repairs are there to change.
const std::set<std::string> kRepaired = {
    "messages.detail_fetched_at", "messages.server_body_state", "messages.to_emails", "messages.cc_emails",
    "chains.summary_through_at", "agents.route",
};

class EveryShape : public MigrateTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EveryShape, OpensToTheCurrentSchemaKeepingEveryRow) {
  testkit::TempDir fresh_dir;
  ASSERT_TRUE(Store::open(fresh_dir / "index.sqlite3"));
  Conn fresh = testing::raw(fresh_dir / "index.sqlite3");

  load(GetParam());
  testing::Columns columns;
  testing::Rows before;
  {
    Conn conn = raw();
    columns = testing::table_columns(conn);
    before = testing::rows(conn, columns, kRepaired);
  }
  open_ok();
  Conn conn = raw();
  EXPECT_EQ(integer(conn, "PRAGMA user_version"), 28);
  EXPECT_EQ(testing::schema_lines(conn, false), testing::schema_lines(fresh, false));

  testing::Rows kept = testing::rows(conn, columns, kRepaired);
  before["sync_state"].insert("'routes_freed'|'1'|'2026-03-01T12:00:00.000Z'");
  // Ledgers older than 13 are re-keyed by the realignment (its own tests
  // cover that); their fixtures carry no obligations.
  const bool before_realignment = std::stoi(std::string(GetParam()).substr(1)) < 13;
  for (const auto& [table, rows] : before) {
    EXPECT_EQ(kept[table], rows) << table;
    const bool may_be_empty =
        table == "sync_state" || (before_realignment && table.starts_with("obligation"));
    if (!may_be_empty) {
      EXPECT_FALSE(rows.empty()) << table << " has no rows in the fixture";
    }
  }
  EXPECT_EQ(testing::fts_integrity(conn), "");
  const std::string trigger = text(conn, "SELECT upper(sql) FROM sqlite_master WHERE name = 'messages_fts_update'");
  EXPECT_NE(trigger.find("UPDATE OF"), std::string::npos);

  // A second open finds nothing to do.
  const auto version = integer(conn, "PRAGMA schema_version");
  open_ok();
  EXPECT_EQ(integer(conn, "PRAGMA schema_version"), version);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EveryShape,
                         ::testing::Values("v03", "v06", "v09", "v12", "v13", "v14", "v21", "v22", "v23", "v25",
                                           "v26", "v27", "v28", "v30"));

TEST_F(MigrateTest, ApprovedAtIsBackfilledBelowSevenForAgentsTheAssistantDidNotMake) {
  constexpr auto sql =
      "SELECT group_concat(created_by || '=' || ifnull(approved_at, 'null'), ' ') FROM "
      "(SELECT * FROM agents ORDER BY id)";
  EXPECT_EQ(after("v06", sql), "seed=2026-03-01T08:11:00.000Z person=2026-03-01T08:12:00.000Z ovel=null");
}

TEST_F(MigrateTest, ApprovedAtIsLeftAloneFromSevenOn) {
  constexpr auto sql =
      "SELECT group_concat(created_by || '=' || ifnull(approved_at, 'null'), ' ') FROM "
      "(SELECT * FROM agents ORDER BY id)";
  EXPECT_EQ(after("v09", sql), "seed=2026-03-01T08:21:00.000Z person=2026-03-01T08:22:00.000Z ovel=null");
}

TEST_F(MigrateTest, DueAtSourceIsFilledBelowFourteen) {
  load("v13");
  {
    Conn conn = raw();
    exec(conn, "INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, "
               "owed_by, ball_in_court, due_raw, due_at, confidence, first_seen_at, last_seen_at) VALUES "
               "('ob-3', 'acct', 'c', 'a', 'q', 'm', 'o', 'me', 'soon', '2026-04-01', 0.5, 'x', 'x')");
  }
  open_ok();
  Conn conn = raw();
  EXPECT_EQ(text(conn, "SELECT group_concat(id || '=' || due_at_source, ' ') FROM (SELECT * FROM obligations ORDER BY id)"),
            "ob-1=none ob-2=explicit ob-3=explicit");
  EXPECT_EQ(text(conn, "SELECT ifnull(addressed, 'null') FROM obligations WHERE id = 'ob-3'"), "null")
      << "readers take NULL as 'unknown'; the migration writes nothing there";
}

// Mail this computer reads itself that an earlier version marked as gone on
// the server without keeping a body counts as never fetched again; hosted
// mail and mail with a body are left alone.
TEST_F(MigrateTest, NotFoundMailWithoutBodyIsFetchedAgainBelowTwentyThree) {
  constexpr auto sql =
      "SELECT group_concat(id || ':' || ifnull(server_body_state, 'null') || ':' || "
      "ifnull(detail_fetched_at, 'null') || ':' || quote(to_emails) || ':' || quote(cc_emails), ' ') FROM "
      "(SELECT * FROM messages WHERE id <> 'imap:acct:INBOX:7:1' ORDER BY rowid)";
  EXPECT_EQ(after("v22", sql),
            "imap:acct:INBOX:7:2:null:null:NULL:NULL "
            "graph:acct:AAMk3:null:null:'b@example.com':NULL "
            "hosted-4:not_found:2026-03-01T08:04:00.000Z:'':NULL "
            "imap:acct:INBOX:7:5:not_found:2026-03-01T08:05:00.000Z:'':NULL");
}

TEST_F(MigrateTest, NotFoundMailIsLeftAloneFromTwentyThreeOn) {
  EXPECT_EQ(after("v23", "SELECT server_body_state || ' ' || quote(to_emails) FROM messages "
                         "WHERE id = 'imap:acct:INBOX:7:2'"),
            "not_found ''");
}

TEST_F(MigrateTest, AStrayWatermarkIsClearedBelowTwentyFour) {
  constexpr auto sql =
      "SELECT group_concat(id || '=' || ifnull(summary_through_at, 'null'), ' ') FROM (SELECT * FROM chains ORDER BY id)";
  EXPECT_EQ(after("v23", sql), "acct|thread:1=2026-03-01T08:01:00.000Z acct|thread:2=null");
}

TEST_F(MigrateTest, AStrayWatermarkIsLeftAloneFromTwentyFourOn) {
  EXPECT_EQ(after("v25", "SELECT summary_through_at FROM chains WHERE id = 'acct|thread:2'"),
            "2026-03-01T08:02:00.000Z");
}

TEST_F(MigrateTest, AWideUpdateTriggerIsNarrowedAndStopsFiringOnFlags) {
  load("v03");
  {
    Conn conn = raw();
    const std::string wide = text(conn, "SELECT sql FROM sqlite_master WHERE name = 'messages_fts_update'");
    ASSERT_EQ(wide.find("UPDATE OF"), std::string::npos);
  }
  open_ok();
  Conn conn = raw();
  const std::string blocks = testing::fts_blocks(conn);
  ASSERT_TRUE(conn.run("UPDATE messages SET is_read = 1 WHERE id = 'imap:acct:INBOX:7:1'"));
  EXPECT_EQ(testing::fts_blocks(conn), blocks) << "no row of messages_fts was written";
  EXPECT_EQ(testing::fts_integrity(conn), "");
}

TEST_F(MigrateTest, ALowerCaseNarrowTriggerIsKeptAsItIs) {
  load("v25");
  std::string stored;
  {
    Conn conn = raw();
    stored = text(conn, "SELECT sql FROM sqlite_master WHERE name = 'messages_fts_update'");
  }
  ASSERT_NE(stored.find("update of"), std::string::npos);
  open_ok();
  Conn conn = raw();
  EXPECT_EQ(text(conn, "SELECT sql FROM sqlite_master WHERE name = 'messages_fts_update'"), stored);
}

TEST_F(MigrateTest, EveryOpenAddsTheTwoLateColumnsWhereMissing) {
  load("v28");
  {
    Conn conn = raw();
    ASSERT_EQ(integer(conn, "SELECT COUNT(*) FROM pragma_table_info('task_chain') WHERE name = 'deadline'"), 0);
  }
  open_ok();
  Conn conn = raw();
  EXPECT_EQ(testing::column_names(conn, "task_chain").back(), "deadline");
  EXPECT_EQ(testing::column_names(conn, "mail_accounts").back(), "imap_server");
}

TEST_F(MigrateTest, TheFilingStepAddsUndoneReasonOnce) {
  load("v26");
  open_ok();
  Conn conn = raw();
  EXPECT_EQ(testing::column_names(conn, "task_filings").back(), "undone_reason");
  EXPECT_EQ(integer(conn, "SELECT COUNT(*) FROM task_filings WHERE undone_reason IS NULL"), 2);
}

TEST_F(MigrateTest, TwentySevenGainsTheGmailTabColumnAndItsIndexes) {
  load("v27");
  open_ok();
  Conn conn = raw();
  EXPECT_EQ(testing::column_names(conn, "messages").back(), "gmail_category");
  EXPECT_EQ(integer(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('messages_by_mailbox', 'messages_by_tab')"),
            2);
}

TEST_F(MigrateTest, ANewerVersionIsSetBackToTheCurrentOne) {
  EXPECT_EQ(after("v30", "PRAGMA user_version"), "28");
}

// A step that fails ends the open; the version stays where it was, so the
// next open repeats the steps, skipping what the first one already did.
TEST_F(MigrateTest, AFailingStepFailsTheOpenAndALaterOpenCompletes) {
  load("v13");
  {
    Conn conn = raw();
    exec(conn, "CREATE TRIGGER ledger_frozen BEFORE UPDATE ON obligations "
               "BEGIN SELECT RAISE(ABORT, 'the ledger is frozen'); END");
  }
  auto failed = open();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot migrate index: the ledger is frozen");
  {
    Conn conn = raw();
    EXPECT_EQ(integer(conn, "PRAGMA user_version"), 13);
    EXPECT_EQ(integer(conn, "SELECT COUNT(*) FROM obligations WHERE due_at_source IS NULL"), 2);
    exec(conn, "DROP TRIGGER ledger_frozen");
  }
  open_ok();
  Conn conn = raw();
  EXPECT_EQ(integer(conn, "PRAGMA user_version"), 28);
  EXPECT_EQ(integer(conn, "SELECT COUNT(*) FROM obligations WHERE due_at_source IS NULL"), 0);
}

TEST_F(MigrateTest, AFailedRealignmentLeavesTheLedgerAndTheVersion) {
  load("v12");
  std::string ledger;
  {
    Conn conn = raw();
    exec(conn, "INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, "
               "owed_by, ball_in_court, confidence, first_seen_at, last_seen_at, addressed) VALUES "
               "('old-scheme-id', 'acct', 'acct|thread:1', 'send it', 'q', 'imap:acct:INBOX:7:1', 'me', 'me', "
               "0.5, 'x', 'x', 'directly')");
    ledger = text(conn, "SELECT group_concat(id || chain_id) FROM obligations");
    exec(conn, "CREATE TRIGGER ledger_frozen BEFORE UPDATE ON obligations "
               "BEGIN SELECT RAISE(ABORT, 'the ledger is frozen'); END");
  }
  auto failed = open();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("cannot migrate index: ")) << failed.error();
  Conn conn = raw();
  EXPECT_EQ(integer(conn, "PRAGMA user_version"), 12);
  EXPECT_EQ(text(conn, "SELECT group_concat(id || chain_id) FROM obligations"), ledger);
  EXPECT_FALSE(conn.in_transaction());
}

}  // namespace
}  // namespace ovel::store
