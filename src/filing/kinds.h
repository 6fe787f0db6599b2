// Filing kinds and the founder's choices: which asks the assistant may put on
// the task list by itself, which it only suggests, which it hides.
//
// Every ask the founder owes is sorted into one of seven kinds (`kind_of`);
// the founder picks per kind add, suggest or hide, and a kind left unpicked
// has its default. The picks are stored as one compact JSON object under the
// setting "filing.choices"; reading that text here is pure, and the store's
// read of it (`Choices::load`) lives in the store module, so the store may
// link this module without a cycle.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "noise/owner.h"
#include "text/json.h"
#include "text/regex.h"
#include "text/result.h"

namespace ovel::store {
class Store;
}

namespace ovel::filing {

// In ordinal order: maps keyed by kind iterate in it, and the kinds view
// lists its rows in it.
enum class Kind : std::uint8_t {
  correspondent = 0,
  new_person = 1,
  money_or_expiry = 2,
  machine_stake = 3,
  security = 4,
  no_stake = 5,
  theirs = 6,
};
inline constexpr std::array<Kind, 7> kKinds = {Kind::correspondent, Kind::new_person, Kind::money_or_expiry,
                                               Kind::machine_stake, Kind::security,   Kind::no_stake,
                                               Kind::theirs};

enum class Choice : std::uint8_t { add = 0, suggest = 1, hide = 2 };

std::string_view word(Kind kind);
std::string_view word(Choice choice);
// Only the exact lower-case words; no trimming, no other form.
std::optional<Kind> parse_kind(std::string_view word);
std::optional<Choice> parse_choice(std::string_view word);
// In JSON both are the bare string of their word.
void to_json(text::Json& j, Kind kind);
void to_json(text::Json& j, Choice choice);

// The fixed default of each kind.
Choice default_choice(Kind kind);
// The choices the front end may offer: add, suggest, hide; theirs never add.
std::vector<Choice> offers(Kind kind);
// False only for theirs with add, which is never stored nor offered.
bool offered(Kind kind, Choice choice);

// The founder's explicit choices; a kind absent from the map has its default.
class Choices {
 public:
  Choices() = default;

  // Reads the stored text: absent, not JSON, not an object, or a value that
  // is not a string gives no choices, silently. Entries whose kind or choice
  // is not an exact word, and theirs → add, are skipped.
  static Choices read(std::optional<std::string_view> stored);
  // The store's "filing.choices" read through read(); fails only with the
  // store's sentence. Defined in the store module (store/ledger/filing_asks.cpp).
  [[nodiscard]] static Result<Choices> load(store::Store& store);

  // The explicit choice, else the default.
  Choice get(Kind kind) const;
  // The explicit choice only.
  std::optional<Choice> explicit_choice(Kind kind) const;
  // Stores one choice explicitly (also when it is the default). The caller
  // checks offered() first; theirs → add is ignored here.
  void set(Kind kind, Choice choice);
  // True when some kind's effective choice is hide.
  bool hides_any() const;

  // The stored form: compact, keys in ascending byte order of the kind
  // word, only the explicit choices. "{}" if writing fails.
  std::string to_json() const;

  const std::map<Kind, Choice>& explicit_choices() const { return map_; }
  friend bool operator==(const Choices&, const Choices&) = default;

 private:
  std::map<Kind, Choice> map_;
};

// One row of the filing-kinds view.
struct KindRow {
  Kind kind = Kind::correspondent;
  Choice choice = Choice::add;          // effective
  Choice default_choice = Choice::add;  // from the table
  std::vector<Choice> offers;
  std::uint64_t open = 0;   // not on the task list
  std::uint64_t added = 0;  // put on the task list by the assistant (filed or linked)

  friend bool operator==(const KindRow&, const KindRow&) = default;
};
// {"kind","choice","defaultChoice","offers","open","added"}.
void to_json(text::Json& j, const KindRow& row);

struct KindsView {
  std::vector<KindRow> kinds;  // the seven, in kind order
  std::uint64_t unplaced = 0;  // not on the task list, of no kind

  friend bool operator==(const KindsView&, const KindsView&) = default;
};
// {"kinds","unplaced"}.
void to_json(text::Json& j, const KindsView& view);

// True when the text speaks of money, billing, renewal or expiry
// (case-insensitive, anywhere).
bool money_or_expiry(std::string_view text);
// True when the local part of the address (before the first "@", then
// before the first "+") is a role mailbox name ("support", "jo.help").
// Case-sensitive: pass a lower-cased address.
bool role_mailbox(std::string_view address);

// The two patterns above, for the cross-check against a second engine.
const text::Regex& money_or_expiry_pattern();
const text::Regex& role_mailbox_pattern();

// One ask as the classification reads it.
struct Ask {
  std::string_view ball_in_court;
  std::string_view owed_by;
  std::string_view from_email;
  std::string_view subject;  // empty when the message has none
  std::string_view evidence_quote;
  std::optional<std::string_view> noise_class;
  std::optional<std::string_view> direction;
  bool correspondent = false;  // the founder has written to the sender
};

// The ask's filing kind, or none (a shared ball, outbound mail, the
// founder's own or the assistant's report mail). Never fails.
std::optional<Kind> kind_of(const Ask& ask, const noise::Owner& owner);

}  // namespace ovel::filing
