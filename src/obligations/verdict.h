// The verdict on an obligation: still owed, done, or never owed.
//
// The same three words serve the model's claims, where the triage pass reads
// them leniently, and the ledger's decision log, where a stored word outside
// them is skipped; the words themselves are fixed here once.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "text/json.h"

namespace ovel::obligations {

class Verdict {
 public:
  enum Value : std::uint8_t { open, done, not_owed };

  constexpr Verdict(Value value) : value_(value) {}  // NOLINT: implicit by design

  // Exact and case-sensitive: "open"; "done", "resolved" and "completed" are
  // done; "not_owed" and "not owed" are not_owed; anything else none.
  static std::optional<Verdict> parse(std::string_view word);
  // "open", "done", "not_owed": the stored and the JSON form.
  std::string_view name() const;
  constexpr Value value() const { return value_; }
  friend constexpr bool operator==(Verdict, Verdict) = default;

 private:
  Value value_;
};

// Written as its word.
void to_json(text::Json& j, Verdict verdict);

}  // namespace ovel::obligations
