// How far an obligation's due instant can be trusted at the time of a read.
//
// The grade is computed against the present on every read of the ledger and
// never stored: an instant four months past says more about the extraction
// than about the work. Beside it, the JSON forms of the grade and of the due
// source (due.h), as the ledger entry writes them. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "obligations/due.h"
#include "text/json.h"

namespace ovel::obligations {

class DueTrust {
 public:
  // The order is the numeric code.
  enum Value : std::uint8_t {
    None = 0,    // no due instant, or the instant or the reference unreadable
    Ahead = 1,   // at or after the reference
    Passed = 2,  // before the reference by less than 121 days
    TooOld = 3,  // before the reference by 121 days or more
  };

  constexpr DueTrust(Value value) : value_(value) {}  // NOLINT: implicit by design

  // Grades `due` against `reference`, both RFC 3339 with any offset (compared
  // as instants, not as text). The distance back is counted in whole seconds,
  // a fraction dropped, so exactly 121 days is TooOld and a second less is
  // Passed. Never fails: anything unreadable is None.
  static DueTrust of(std::optional<std::string_view> due, std::string_view reference);

  constexpr Value value() const { return value_; }
  friend constexpr bool operator==(DueTrust, DueTrust) = default;

 private:
  Value value_;
};

// "none", "ahead", "passed", "too_old".
std::string_view as_str(DueTrust trust);

// Both written as their words.
void to_json(text::Json& j, DueSource source);
void to_json(text::Json& j, DueTrust trust);

}  // namespace ovel::obligations
