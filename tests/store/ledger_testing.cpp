// The ledger tests' fixture (see ledger_testing.h).
#include "ledger_testing.h"

#include <vector>

#include <fmt/format.h>

#include "store_testing.h"
#include "text/time.h"

namespace ovel::store::testing {

// Pins the tests' time by parsing RFC 3339 text into the fake clock, and has SQLite itself render
// a table as one line of text.
LedgerTest::LedgerTest() : clock_(*text::parse_rfc3339(kLedgerNow)), pin_(clock_) {}

void LedgerTest::set_clock(std::string_view at) { clock_.set(*text::parse_rfc3339(at)); }

std::string LedgerTest::table(std::string_view table, std::string_view columns, std::string_view order) {
  std::vector<std::string> cells;
  std::string_view rest = columns;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string_view col = rest.substr(0, comma);
    while (col.starts_with(' ')) col.remove_prefix(1);
    cells.push_back(fmt::format("COALESCE(CAST({} AS TEXT), '-')", col));
    // Without a comma, substr(0, npos) has already taken the last column, so the empty view ends
    // the loop; npos + 1 would wrap to 0 and repeat that column forever.
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  return text(db(), fmt::format("SELECT COALESCE(group_concat(line, ' / '), '') FROM (SELECT {} AS line FROM {} "
                                "ORDER BY {})",
                                fmt::join(cells, " || '|' || "), table, order));
}

}  // namespace ovel::store::testing
