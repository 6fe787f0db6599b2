// The settings table and the bookkeeping of the background passes.
#include "store/settings.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rt/clock.h"
#include "store_testing.h"
#include "support/temp_home.h"
#include "text/time.h"

namespace ovel::store {
namespace {

using testing::text;

// Each test opens a new store on a database in its own temporary directory, calls the settings
// functions on it, and checks the result through those functions or with SQL on a second, raw
// connection to the same file. Everything meets in one table, sync_state, where a pass called
// "mail" keeps its last outcome under keys such as pass.mail.at and pass.mail.ok. Tests that
// compare updated_at pin a fake clock before the first write, because that stamp comes from the
// clock and not from the time handed to pass_ran.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = Store::open(path());
    ASSERT_TRUE(s) << s.error();
    // Reached only when the open succeeded: a failed ASSERT_TRUE returns from SetUp and gtest then
    // skips the test body, so store() never dereferences an empty optional.
    store_.emplace(std::move(*s));
  }
  std::filesystem::path path() const { return dir_ / "index.sqlite3"; }
  Store& store() { return *store_; }
  Conn raw() { return testing::raw(path()); }
  // Puts the table in a given state behind the operations' backs.
  void put(const std::string& key, const std::optional<std::string>& value) {
    Conn conn = raw();
    // The row goes first in every case, so nullopt leaves the key absent while an empty string
    // leaves a row with empty text.
    ASSERT_TRUE(conn.run("DELETE FROM sync_state WHERE key = ?1", key));
    if (value) testing::set_state(conn, key, *value);
  }

  // Declared before store_ so that it is destroyed after it: members go in reverse order, and the
  // store closes while its directory object is still alive.
  testkit::TempDir dir_;
  std::optional<Store> store_;
};

TEST_F(SettingsTest, AbsentEmptyAndDeletedKeys) {
  using Step = std::pair<std::optional<std::string>, std::optional<std::string>>;  // write (none: delete), read
  const std::vector<Step> steps = {
      {std::nullopt, std::nullopt},  // deleting an absent key succeeds
      {"", ""},                      // the empty text is a value
      {"first", "first"},
      {"second", "second"},
      {std::nullopt, std::nullopt},
  };
  EXPECT_EQ(sync_get(store(), "owner.aliases").value(), std::nullopt);
  // The steps share one key and each starts from what the last one left, so "second" overwrites a
  // present row and the final delete removes one, where the first delete found nothing.
  for (const auto& [write, read] : steps) {
    if (write) {
      ASSERT_TRUE(sync_set(store(), "owner.aliases", *write));
    } else {
      ASSERT_TRUE(sync_delete(store(), "owner.aliases"));
    }
    EXPECT_EQ(sync_get(store(), "owner.aliases").value(), read);
  }
}

TEST_F(SettingsTest, WritingAgainKeepsOneRowWithTheNewValueAndStamp) {
  rt::FakeClock clock(*text::parse_rfc3339("2026-03-01T09:00:00Z"));
  rt::ScopedClock pin(clock);
  ASSERT_TRUE(sync_set(store(), "emails.last_trouble", "offline"));
  clock.advance(std::chrono::milliseconds(1500));
  ASSERT_TRUE(sync_set(store(), "emails.last_trouble", ""));
  Conn conn = raw();
  // The count proves that the second write replaced the row. The value is now empty, which is why
  // two spaces stand together in the expected text, and the stamp is 09:00:00 plus the 1500 ms
  // advance.
  EXPECT_EQ(text(conn, "SELECT COUNT(*) || ' ' || value || ' ' || updated_at FROM sync_state "
                       "WHERE key = 'emails.last_trouble'"),
            "1  2026-03-01T09:00:01.500Z");
}

TEST_F(SettingsTest, ReadStateOnAHeldConnectionSeesTheSameTable) {
  ASSERT_TRUE(sync_set(store(), "account.id", "acct-1"));
  auto guard = store().lock();
  ASSERT_TRUE(guard);
  // read_state takes the connection and not the store, so it can be called while the guard is
  // held.
  EXPECT_EQ(read_state(guard->conn(), "account.id").value(), "acct-1");
  EXPECT_EQ(read_state(guard->conn(), "account.other").value(), std::nullopt);
}

TEST_F(SettingsTest, PassRanReplacesTheOutcomeInOneStampAndClearsTheBeganMark) {
  rt::FakeClock clock(*text::parse_rfc3339("2026-03-01T09:20:00.456Z"));
  rt::ScopedClock pin(clock);
  ASSERT_TRUE(sync_set(store(), "pass.mail.began", "2026-03-01T09:14:00.000Z"));
  ASSERT_TRUE(pass_ran(store(), "mail", "2026-03-01T09:15:02.123Z", "3 new messages", true, false));

  Conn conn = raw();
  // The inner ORDER BY fixes the order in which group_concat meets the rows. The pattern would
  // also match pass.mail.began, so its absence from the expected list shows that the mark was
  // cleared.
  EXPECT_EQ(text(conn, "SELECT group_concat(key || '=' || value, ' ') FROM "
                       "(SELECT * FROM sync_state WHERE key LIKE 'pass.mail.%' ORDER BY key)"),
            "pass.mail.at=2026-03-01T09:15:02.123Z pass.mail.more=0 pass.mail.ok=1 pass.mail.said=3 new messages");
  // DISTINCT collapses to a single stamp only if all the rows carry the same one, and it is the
  // pinned 09:20:00.456, not the 09:15:02.123 passed as the run's time.
  EXPECT_EQ(text(conn, "SELECT group_concat(DISTINCT updated_at) FROM sync_state WHERE key LIKE 'pass.mail.%'"),
            "2026-03-01T09:20:00.456Z");

  ASSERT_TRUE(pass_ran(store(), "mail", "2026-03-01T10:00:00.000Z", "offline", false, true));
  // Values come in key order (at, more, ok, said), so "1 0" reads as more=1 and ok=0, the reverse
  // of the argument order.
  EXPECT_EQ(text(conn, "SELECT group_concat(value, ' ') FROM (SELECT * FROM sync_state WHERE key LIKE 'pass.mail.%' "
                       "ORDER BY key)"),
            "2026-03-01T10:00:00.000Z 1 0 offline");
}

// The mark a run started from is kept as seen whatever its outcome, and as
// read only when it succeeded: a failed run over new mail has not read it.
TEST_F(SettingsTest, PassRanKeepsTheMarkOfTheLastRunThatSucceeded) {
  ASSERT_TRUE(pass_ran(store(), "brief", "2026-03-01T06:01:00.000Z", "written", true, false, "mark-1"));
  ASSERT_TRUE(pass_ran(store(), "brief", "2026-03-01T07:01:00.000Z", "could not write the brief", false, false, "mark-2"));
  EXPECT_EQ(sync_get(store(), "pass.brief.mail_seen").value(), "mark-2");
  EXPECT_EQ(sync_get(store(), "pass.brief.mail_read").value(), "mark-1");
  ASSERT_TRUE(pass_ran(store(), "brief", "2026-03-01T07:21:00.000Z", "written", true, false, "mark-2"));
  EXPECT_EQ(sync_get(store(), "pass.brief.mail_read").value(), "mark-2");
  // Without a mark (no mailbox ever changed), neither is kept.
  ASSERT_TRUE(pass_ran(store(), "brief", "2026-03-02T06:01:00.000Z", "written", true, false));
  // Leaving the mark out removes the stored ones; otherwise "mark-2" from the run before would
  // still be here.
  EXPECT_EQ(sync_get(store(), "pass.brief.mail_seen").value(), std::nullopt);
  EXPECT_EQ(sync_get(store(), "pass.brief.mail_read").value(), std::nullopt);
}

TEST_F(SettingsTest, PassRanIsAllOrNothing) {
  ASSERT_TRUE(sync_set(store(), "pass.brief.began", "2026-03-01T06:00:00.000Z"));
  ASSERT_TRUE(pass_ran(store(), "brief", "2026-03-01T06:01:00.000Z", "written", true, false));
  // Set again because the successful run above cleared it; the last check needs a mark that a
  // half-applied second run could have lost.
  ASSERT_TRUE(sync_set(store(), "pass.brief.began", "2026-03-02T06:00:00.000Z"));
  {
    // The trigger is part of the database schema, so it also fires for the store's own connection
    // after this one closes.
    Conn conn = raw();
    // It fires on updates only, so the earlier run must already have left a pass.brief.ok row.
    // ABORT undoes just the failing statement and keeps an open transaction open, so values
    // written by earlier statements come back only if the whole transaction is rolled back.
    testing::exec(conn, "CREATE TRIGGER refuse_ok BEFORE UPDATE ON sync_state WHEN new.key = 'pass.brief.ok' "
                        "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  }
  auto failed = pass_ran(store(), "brief", "2026-03-02T06:01:00.000Z", "failed", false, true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "disk says no");
  EXPECT_EQ(sync_get(store(), "pass.brief.at").value(), "2026-03-01T06:01:00.000Z");
  EXPECT_EQ(sync_get(store(), "pass.brief.said").value(), "written");
  EXPECT_EQ(sync_get(store(), "pass.brief.began").value(), "2026-03-02T06:00:00.000Z");
}

TEST_F(SettingsTest, LastSaidAndWantsAnotherReadTheirKeysStrictly) {
  struct Case {
    std::optional<std::string> said, ok, more;
    std::optional<std::pair<std::string, bool>> last_said;
    bool wants_another;
  };
  using P = std::pair<std::string, bool>;
  // The two readers are independent: the second row has no outcome to report yet still wants
  // another run. For more, only the exact text "1" counts, so "true" and " 1" both mean no.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},  // never ran
      {std::nullopt, "0", "1", std::nullopt, true},                     // no said: none, whatever ok is
      {"done", std::nullopt, "0", P{"done", true}, false},             // ok absent counts as true
      {"done", "1", "true", P{"done", true}, false},
      {"failed", "0", " 1", P{"failed", false}, false},
      {"odd", "false", "1", P{"odd", true}, true},                      // only "0" is false
      {"", "", "", P{"", true}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.said) + " " + ::testing::PrintToString(c.ok) + " " +
                 ::testing::PrintToString(c.more));
    // Written directly because pass_ran stores ok and more as 0 or 1 and could not produce values
    // such as "false" or " 1".
    put("pass.eras.said", c.said);
    put("pass.eras.ok", c.ok);
    put("pass.eras.more", c.more);
    auto said = pass_last_said(store(), "eras");
    ASSERT_TRUE(said);
    if (c.last_said) {
      // The outer result says whether the read worked, the optional inside it whether the pass has
      // said anything.
      ASSERT_TRUE(*said);
      EXPECT_EQ((*said)->said, c.last_said->first);
      EXPECT_EQ((*said)->ok, c.last_said->second);
    } else {
      EXPECT_FALSE(*said);
    }
    EXPECT_EQ(pass_wants_another(store(), "eras").value(), c.wants_another);
  }
}

TEST_F(SettingsTest, ClaudeSettingsStoreUnchangedAndNoneDeletes) {
  ASSERT_TRUE(set_claude_bin_setting(store(), std::nullopt)) << "deleting an absent setting succeeds";
  EXPECT_EQ(sync_get(store(), "claude_bin").value(), std::nullopt);
  ASSERT_TRUE(set_claude_bin_setting(store(), std::string(" /opt/claude/bin/claude ")));
  // The surrounding spaces must survive: the setter stores the path as given, without trimming.
  EXPECT_EQ(sync_get(store(), "claude_bin").value(), " /opt/claude/bin/claude ");
  ASSERT_TRUE(set_claude_bin_setting(store(), std::nullopt));
  EXPECT_EQ(sync_get(store(), "claude_bin").value(), std::nullopt);

  ASSERT_TRUE(set_global_claude_model(store(), std::string("opus")));
  EXPECT_EQ(sync_get(store(), "global_claude_model").value(), "opus");
  ASSERT_TRUE(set_global_claude_model(store(), std::nullopt));
  EXPECT_EQ(sync_get(store(), "global_claude_model").value(), std::nullopt);
}

}  // namespace
}  // namespace ovel::store
