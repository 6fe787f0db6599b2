// One ruling of an obligation's decision log, who made it, and the standing
// folded from the log.
//
// The ledger stores and reads the log (store/ledger/decisions.h); the records
// live here, beside the verdict, so that the pure rules that look at an
// obligation's standing (what may be filed) read the same type the store
// folds, without linking the store.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "obligations/verdict.h"
#include "text/json.h"

namespace ovel::obligations {

class Source {
 public:
  enum Value : std::uint8_t { person, ovel };

  constexpr Source(Value value) : value_(value) {}  // NOLINT: implicit by design

  // Exactly "person" or exactly "ovel"; no other form or letter case.
  static std::optional<Source> parse(std::string_view word);
  std::string_view name() const;
  constexpr Value value() const { return value_; }
  friend constexpr bool operator==(Source, Source) = default;

 private:
  Value value_;
};

// One row of the log as read back.
struct Decision {
  Verdict verdict = Verdict::open;
  Source source = Source::ovel;
  std::string at;
  std::optional<std::string> note;
  bool housekeeping = false;  // a bookkeeping closure, never a completion

  friend bool operator==(const Decision&, const Decision&) = default;
};

struct Standing {
  Verdict verdict = Verdict::open;
  Source source = Source::ovel;
  std::string at;
  bool settled_by_person = false;
  bool housekeeping = false;

  // The standing of a log in stored order; none for an empty log. When any
  // decision is a person's, the person's with the greatest `at` stands, else
  // the one with the greatest `at`; equal `at` goes to the later in the list.
  // Housekeeping plays no part in the choice.
  static std::optional<Standing> of(std::span<const Decision> log);

  // Settled: the verdict is done or not_owed.
  bool settled() const { return verdict != Verdict::open; }

  friend bool operator==(const Standing&, const Standing&) = default;
};

// {"verdict","source","at","note","housekeeping"} and
// {"verdict","source","at","settledByPerson","housekeeping"}, in that order.
void to_json(text::Json& j, Source source);
void to_json(text::Json& j, const Decision& d);
void to_json(text::Json& j, const Standing& s);

}  // namespace ovel::obligations
