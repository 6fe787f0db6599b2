// Regular expressions for every pattern table in the program, over PCRE2.
//
// Every pattern is compiled with UTF and UCP (so \b, \w, \d and (?i) follow
// Unicode: "\bcafé\b" matches "CAFÉ!" and \d matches "٣"), DOLLAR_ENDONLY
// ($ matches only at the very end of the subject, never before a final "\n"),
// LF as the only newline (so . matches "\r" but not "\n"), and JIT when the
// machine supports it. Matching is safe from many threads at once: match data
// is per call. Matching is bounded by match and depth limits; an engine error
// (a limit hit, invalid UTF-8 in the subject) counts as no match and never
// throws. Offsets are byte offsets into the UTF-8 subject.
//
// Pattern tables are built once, as function-local statics:
//   static const text::Regex re(R"((?i)\bunsubscribe\b)");
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/result.h"

namespace ovel::text {

class Regex;

namespace detail {
// A compiled pattern. It stays where it is when its Regex is moved, so a
// Match keeps working after the Regex that made it changes hands.
struct CompiledRegex;
}  // namespace detail

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// One match: group 0 is the whole match. A group that did not take part is
// absent (nullopt), which is different from a group that matched "".
class Match {
 public:
  // The text of group `i`, or nullopt when it did not take part (or does not exist).
  std::optional<std::string_view> group(std::size_t i) const;
  std::optional<std::string_view> group(std::string_view name) const;
  // The text of group `i`, "" when it did not take part.
  std::string_view str(std::size_t i = 0) const;
  std::optional<Span> span(std::size_t i = 0) const;
  std::size_t begin() const { return spans_[0]->begin; }
  std::size_t end() const { return spans_[0]->end; }
  std::size_t size() const { return spans_.size(); }

 private:
  friend class Regex;
  friend struct detail::CompiledRegex;
  std::string_view subject_;
  std::vector<std::optional<Span>> spans_;
  const detail::CompiledRegex* compiled_ = nullptr;
};

class Regex {
 public:
  enum Flags : unsigned {
    kNone = 0,
    kCaseless = 1u << 0,   // same as a leading (?i)
    kMultiline = 1u << 1,  // ^ and $ at line breaks (DOLLAR_ENDONLY then no longer applies to $)
    kDotAll = 1u << 2,     // . also matches "\n"
    kExtended = 1u << 3,   // white space and # comments in the pattern are ignored
  };

  // Compiles a program constant. A pattern that does not compile is a
  // programming error: throws std::invalid_argument with PCRE2's message and
  // the offset, so the first test that touches the table fails loudly.
  explicit Regex(std::string_view pattern, unsigned flags = kNone);

  // Compiles a pattern made at run time; a bad pattern is a failure sentence.
  [[nodiscard]] static Result<Regex> compile(std::string_view pattern, unsigned flags = kNone);

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  // True when the pattern matches anywhere in `subject` at or after `start`.
  bool search(std::string_view subject, std::size_t start = 0) const;
  // True when the pattern matches the whole of `subject`.
  bool full_match(std::string_view subject) const;
  // The first match at or after `start`.
  std::optional<Match> find(std::string_view subject, std::size_t start = 0) const;
  // Every non-overlapping match, left to right (an empty match advances one character).
  std::vector<Match> find_all(std::string_view subject) const;
  // Replaces every match. In `replacement`, $1 / ${1} / ${name} stand for a group
  // ("" when it did not take part) and $$ for a dollar sign.
  std::string replace_all(std::string_view subject, std::string_view replacement) const;
  std::string replace_all(std::string_view subject,
                          const std::function<std::string(const Match&)>& replacement) const;
  // Cuts `subject` at every match and answers the pieces between them, in
  // order. Empty pieces are kept, also at both ends ("X" cuts "XaX" into "",
  // "a", ""), and a subject without a match is one piece. An empty match cuts
  // between two characters, never inside one, and also before the first and
  // after the last.
  std::vector<std::string_view> split(std::string_view subject) const;

  // Number of capture groups, not counting group 0.
  std::size_t group_count() const;
  // Index of a named group, or nullopt.
  std::optional<std::size_t> group_index(std::string_view name) const;
  const std::string& pattern() const;

 private:
  using Impl = detail::CompiledRegex;
  explicit Regex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Escapes every character that has a meaning in a pattern, so that text from
// outside can be searched for literally inside a larger pattern.
std::string regex_escape(std::string_view literal);

}  // namespace ovel::text
