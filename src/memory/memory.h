// The rules of the founder memory that every writer and reader shares.
//
// The memory holds what the assistant knows about the founder, one entry per
// address ("people/board-chair"), each with an append-only log of
// decisions. These rules make two spellings of one subject converge on one
// address, and derive an entry's standing from its log so that no automated
// writer can overturn a person's ruling by writing a field: the founder's
// newest decision stands against anything the assistant records later.
// Nothing here touches storage; every function is pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/result.h"

namespace ovel::memory {

// The closed set of namespaces, the first segment of every address.
class Namespace {
 public:
  enum Value : std::uint8_t {
    you,          // the founder themself
    people,       // someone the founder knows
    areas,        // a part of the founder's work
    preferences,  // how the founder likes things done
  };

  constexpr Namespace(Value value) : value_(value) {}  // NOLINT: implicit by design

  // A word typed by a model or sent by the interface, trimmed and
  // lower-cased, equal to one of "you", "people", "areas", "preferences";
  // nothing else (no plurals, prefixes or abbreviations).
  static std::optional<Namespace> parse(std::string_view word);

  // The lower-case word, as stored and as the first address segment.
  std::string_view text() const;
  constexpr Value value() const { return value_; }
  friend constexpr bool operator==(Namespace, Namespace) = default;

 private:
  Value value_;
};

// The two refusals of normalise_path, shown to the model or the founder as
// they are.
inline constexpr std::string_view kNeedsName = "a memory needs a name \u2014 what or who it is about";
inline constexpr std::string_view kBadSegment =
    "a memory path cannot contain `..` or an empty segment";

// The canonical address of an entry: "{namespace}/{name}" in lower case, with
// spaces and underscores made hyphens and the slashes at the ends removed.
// The path may or may not begin with the namespace's own word and a slash
// ("Board Chair" and "people/board_chair" both give "people/board-chair"
// under people); another namespace's word stays as a name segment. Refuses
// with kNeedsName when no name is left, and with kBadSegment for an empty,
// "." or ".." segment.
[[nodiscard]] Result<std::string> normalise_path(Namespace ns, std::string_view path);

// The comparison form of a text: white space runs collapsed to one space,
// the ends trimmed, lower-cased.
std::string fold(std::string_view text);

enum class Source : std::uint8_t { person, ovel };
enum class State : std::uint8_t { observed, stated, rejected };

// "person" / "ovel", "observed" / "stated" / "rejected", as stored.
std::string_view name(Source source);
std::string_view name(State state);
// The stored text back; nullopt for anything else (the reader skips such rows).
std::optional<Source> parse_source(std::string_view stored);
std::optional<State> parse_state(std::string_view stored);

// One element of an entry's decision log.
struct Decision {
  std::string at;  // RFC 3339 UTC with milliseconds and "Z"; ordered as text
  std::optional<std::string> detail;
  std::optional<std::string> quote;  // the founder's own sentence, when a person decided
  Source source = Source::ovel;
  State state = State::observed;
};

// An entry's standing, derived from its log and never stored.
struct Standing {
  State state = State::observed;
  Source source = Source::ovel;
  std::string at;
  bool settled_by_person = false;

  // The standing of a log given in stored order (by `at`, then insertion).
  // When a person decided anything, their decision with the greatest `at`
  // decides and the assistant's are ignored; otherwise the decision with the
  // greatest `at` does. Ties go to the one appended last. nullopt for an
  // empty log.
  static std::optional<Standing> of(std::span<const Decision> log);

  friend bool operator==(const Standing&, const Standing&) = default;
};

}  // namespace ovel::memory
