// One-time-code redaction (see redact.h).
//
// A digit run is judged by the characters that touch it and by the words
// around it: a window of 48 bytes before and 32 after (widened to whole
// characters), from which harmless code phrases ("promo code", "zip code")
// are blanked out first. All spans are found before anything is rewritten,
// so the window of one code never sees the marker of another.
#include "obligations/redact.h"

#include <algorithm>
#include <vector>

#include "obligations/chars.h"
#include "obligations/patterns.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace ovel::obligations {
namespace {

constexpr std::size_t kBefore = 48;
constexpr std::size_t kAfter = 32;

// The keyword and the separator with its spaces stay; the value goes.
constexpr std::string_view kPasswordReplacement = "${1}${2}[code removed]";
static_assert(kPasswordReplacement.ends_with(kCodeRemoved));

constexpr std::u32string_view kNotBefore = U"-/.,#$£€+_";
constexpr std::u32string_view kNotAfter = U"-/,%_";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Prices, amounts, order numbers, versions and parts of longer tokens.
bool touches_other_token(std::string_view s, std::size_t begin, std::size_t end) {
  const chars::Char prev = chars::before(s, begin);
  if (prev.len != 0 && (text::is_alphanumeric(prev.c) || kNotBefore.contains(prev.c))) return true;
  const chars::Char next = chars::at(s, end);
  if (next.len == 0) return false;
  if (text::is_alphanumeric(next.c) || kNotAfter.contains(next.c)) return true;
  // A decimal number or a time: "12.50", "09:30".
  return (next.c == '.' || next.c == ':') && end + 1 < s.size() && is_ascii_digit(s[end + 1]);
}

bool is_year(std::string_view run) {
  if (run.size() != 4) return false;
  int value = 0;
  for (char c : run) {
    if (!is_ascii_digit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1900 && value <= 2099;
}

// The window around [begin, end): cut at the text's ends and widened
// outwards to whole characters.
std::string_view window(std::string_view s, std::size_t begin, std::size_t end) {
  std::size_t from = begin > kBefore ? begin - kBefore : 0;
  std::size_t to = std::min(s.size(), end + kAfter);
  while (from > 0 && !text::starts_character(s, from)) --from;
  while (to < s.size() && !text::starts_character(s, to)) ++to;
  return s.substr(from, to - from);
}

bool announced_as_code(std::string_view around) {
  const std::string blanked = patterns::not_a_code().replace_all(around, " ");
  return patterns::code_word().search(blanked);
}

std::optional<std::string> redact_valid(std::string_view text) {
  const std::optional<std::string> digits = redact_digit_codes(text);
  const std::string_view after_digits = digits ? std::string_view(*digits) : text;
  if (!patterns::password().search(after_digits)) return digits;
  return patterns::password().replace_all(after_digits, kPasswordReplacement);
}

}  // namespace

std::optional<std::string> redact_digit_codes(std::string_view text) {
  std::vector<text::Span> spans;
  for (const text::Match& m : patterns::digits().find_all(text)) {
    if (touches_other_token(text, m.begin(), m.end())) continue;
    if (is_year(m.str())) continue;
    if (announced_as_code(window(text, m.begin(), m.end()))) spans.push_back({m.begin(), m.end()});
  }
  if (spans.empty()) return std::nullopt;
  std::string out;
  out.reserve(text.size() + spans.size() * kCodeRemoved.size());
  std::size_t at = 0;
  for (const text::Span& span : spans) {
    out.append(text.substr(at, span.begin - at)).append(kCodeRemoved);
    at = span.end;
  }
  out.append(text.substr(at));
  return out;
}

std::optional<std::string> redact_one_time_codes(std::string_view text) {
  if (text::is_valid_utf8(text)) return redact_valid(text);
  const std::string repaired = text::to_valid_utf8(text);
  return redact_valid(repaired);
}

}  // namespace ovel::obligations
