// The fixture of the ledger's tests: an index with the clock pinned, rows put
// in with plain SQL (chain_testing.h), and short reads of what the ledger
// wrote.
#pragma once

#include <string>
#include <string_view>

#include "chain_testing.h"
#include "index_fixture.h"
#include "rt/clock.h"
#include "text/id.h"
#include "text/json.h"

namespace ovel::store::testing {

// Where the clock stands in every ledger test.
inline constexpr std::string_view kLedgerNow = "2026-03-01T09:00:00.000Z";

class LedgerTest : public IndexTest {
 protected:
  LedgerTest();

  rt::FakeClock& clock() { return clock_; }
  // Moves the clock to an RFC 3339 instant.
  void set_clock(std::string_view at);

  // The rows of a table as "a|b|c" lines joined with " / ", in `order`;
  // NULL reads "-". "" when the table is empty.
  std::string table(std::string_view table, std::string_view columns, std::string_view order = "rowid");

 private:
  rt::FakeClock clock_;
  rt::ScopedClock pin_;
};

// The compact JSON of a record.
template <class T>
std::string json(const T& value) {
  return text::dump_json(text::Json(value));
}

inline text::ObligationId oid(std::string_view id) { return text::ObligationId(id); }
inline text::AccountId account(std::string_view id = "acct") { return text::AccountId(id); }

}  // namespace ovel::store::testing
