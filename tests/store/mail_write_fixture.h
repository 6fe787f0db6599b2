// A fresh index for the tests of the mail store's writes, with a pinned
// clock, listings built in one line, and reads of single cells through a
// connection of the test's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "rt/clock.h"
#include "store/mail/upsert.h"
#include "store/store.h"
#include "store_testing.h"
#include "support/temp_home.h"

namespace ovel::store::testing {

// The clock every fixture starts at.
inline constexpr std::string_view kFixtureNow = "2026-03-01T09:00:00.000Z";

// A listing as an IMAP source would give it: no snippet, no analysis.
NewMessage listing(std::string id, std::string account = "acct",
                   std::string received_at = "2026-02-01T10:00:00.000Z");

class MailWriteTest : public ::testing::Test {
 protected:
  MailWriteTest();
  void SetUp() override;

  Store& store() { return *store_; }
  std::filesystem::path path() const { return dir_ / "index.sqlite3"; }
  rt::FakeClock& clock() { return clock_; }

  // Upserts a page that must store.
  void put(const std::vector<NewMessage>& page);
  // Runs SQL that must succeed on a connection of the test's own.
  void sql(std::string_view statement);
  // SQLite's quote() of one column of one message ("NULL" when NULL,
  // "<none>" when there is no such message).
  std::string cell(std::string_view id, std::string_view column);
  // The ids of the table's rows, sorted and joined with spaces.
  std::string ids(std::string_view table = "messages", std::string_view where = "1");
  // FTS5's integrity check of messages_fts: empty when it passes.
  std::string fts();
  // Runs SQL that must succeed on the Store's own connection (TEMP triggers
  // and hooks live on one connection only).
  void on_store_conn(std::string_view statement);

 private:
  testkit::TempDir dir_;
  rt::FakeClock clock_;
  rt::ScopedClock pin_;
  std::optional<Store> store_;
};

}  // namespace ovel::store::testing
