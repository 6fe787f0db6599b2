// A fresh index for the tests of the mail store's writes, with a pinned
// clock, listings built in one line, and reads of single cells through the
// test's own connection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "index_fixture.h"
#include "rt/clock.h"
#include "store/mail/upsert.h"

namespace ovel::store::testing {

// The clock every fixture starts at.
inline constexpr std::string_view kFixtureNow = "2026-03-01T09:00:00.000Z";

// A listing as an IMAP source would give it: no snippet, no analysis.
NewMessage listing(std::string id, std::string account = "acct",
                   std::string_view received_at = "2026-02-01T10:00:00.000Z");

class MailWriteTest : public IndexTest {
 protected:
  MailWriteTest();

  rt::FakeClock& clock() { return clock_; }

  // Upserts a page that must store.
  void put(const std::vector<NewMessage>& page);
  // SQLite's quote() of one column of one message ("NULL" when NULL,
  // "<none>" when there is no such message).
  std::string cell(std::string_view id, std::string_view column);
  // The ids of the table's rows, sorted and joined with spaces.
  std::string ids(std::string_view table = "messages", std::string_view where = "1");
  // FTS5's integrity check of messages_fts: empty when it passes.
  std::string fts();

 private:
  rt::FakeClock clock_;
  rt::ScopedClock pin_;
};

}  // namespace ovel::store::testing
