// The date-claim guard.
//
// Month names are matched only in their own spellings ("mar", "march"):
// a looser tail would read "Marketing 12" as the twelfth of March, dropping
// good lines and letting invented dates through. An ordinal suffix ("March
// 7th") is part of the mention for the same reason: without it the mention
// would go unchecked. \d is Unicode-aware, so "٧/٣" is a date like "7/3" and
// its digits are read by value.
#include "summarise/dates.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "text/ascii_image.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace ovel::summarise {
namespace {

const text::Regex& iso_re() {
  static const text::Regex re(R"(\b(\d{4})-(\d{2})-(\d{2}))");
  return re;
}

const text::Regex& numeric_re() {
  static const text::Regex re(R"(\b(\d{1,2})/(\d{1,2})(?:/(\d{2,4}))?\b)");
  return re;
}

// One group per month, so the month is the group that took part; the day
// is the group after them.
const text::Regex& month_re() {
  static const text::Regex re(
      R"((?i)\b(?:(jan(?:uary)?)|(feb(?:ruary)?)|(mar(?:ch)?)|(apr(?:il)?)|(may)|(june?)|)"
      R"((july?)|(aug(?:ust)?)|(sep(?:t(?:ember)?)?)|(oct(?:ober)?)|(nov(?:ember)?)|)"
      R"((dec(?:ember)?))\.?\s+(\d{1,2})(?:st|nd|rd|th)?\b)");
  return re;
}
constexpr std::size_t kMonthDayGroup = 13;

// The value of a run of decimal digits (of any script), written in ASCII
// without leading zeros. The patterns cap runs at four digits.
std::string number(std::string_view digits) {
  unsigned value = 0;
  for (const char32_t c : text::to_u32(digits)) {
    value = value * 10 + static_cast<unsigned>(std::max(0, text::digit_value(c)));
  }
  return std::to_string(value);
}

std::string day_form(std::string_view month, std::string_view day) {
  return number(month) + "/" + number(day);
}

// The three patterns over ASCII text, by hand. Each pattern's matches are
// found as find_all() finds them: the leftmost match at or after where its
// previous match ended, the choices of each match tried in the engine's
// order (greedy repeats longest first, alternatives left to right). In ASCII
// \d is [0-9], \s is [ \t\n\v\f\r], \w is [A-Za-z0-9_] and (?i) folds ASCII
// letters only, so the results are the patterns' own; a differential test
// holds the two together.
class AsciiDates {
 public:
  explicit AsciiDates(std::string_view s) : s_(s) {}

  // False, with `out` part-filled, at the first byte beyond ASCII.
  bool read(DayForms& out) const {
    std::size_t iso_from = 0, numeric_from = 0, month_from = 0;
    bool after_word = false;
    for (std::size_t p = 0; p < s_.size(); ++p) {
      const auto byte = static_cast<unsigned char>(s_[p]);
      if (byte >= 0x80) return false;
      // Every match begins at a word character after none (\b): a digit or
      // a month's first letter.
      const bool starts = kWord[byte] && !after_word;
      after_word = kWord[byte];
      if (!starts) continue;
      const char c = fold(s_[p]);
      std::size_t end = 0;
      if (c >= '0' && c <= '9') {
        if (p >= iso_from && iso(p, end, out)) iso_from = end;
        if (p >= numeric_from && numeric(p, end, out)) numeric_from = end;
      } else if (starts_month(c) && p >= month_from && month(p, end, out)) {
        month_from = end;
      }
    }
    return true;
  }

 private:
  static constexpr auto kWord = [] {
    std::array<bool, 256> word{};
    for (int c = 0; c < 128; ++c)
      word[c] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    return word;
  }();

  char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  bool digit(std::size_t i) const { return i < s_.size() && s_[i] >= '0' && s_[i] <= '9'; }
  bool digits(std::size_t i, std::size_t n) const {
    for (std::size_t k = 0; k < n; ++k)
      if (!digit(i + k)) return false;
    return true;
  }
  static bool starts_month(char lower) {
    switch (lower) {
      case 'a': case 'd': case 'f': case 'j': case 'm': case 'n': case 'o': case 's': return true;
      default: return false;
    }
  }
  static char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }
  bool word(std::size_t i) const { return i < s_.size() && kWord[static_cast<unsigned char>(s_[i])]; }
  bool space(std::size_t i) const { return i < s_.size() && (s_[i] == ' ' || (s_[i] >= '\t' && s_[i] <= '\r')); }
  bool boundary(std::size_t i) const { return (i > 0 && word(i - 1)) != word(i); }
  // Whether `lower` (lower-case ASCII) is at `i`, in any case.
  bool word_at(std::size_t i, std::string_view lower) const {
    if (i + lower.size() > s_.size()) return false;
    for (std::size_t k = 0; k < lower.size(); ++k)
      if (fold(s_[i + k]) != lower[k]) return false;
    return true;
  }
  std::string_view cut(std::size_t i, std::size_t n) const { return s_.substr(i, n); }
  // day_form() of ASCII digits, without the detour through code points.
  static std::string form(unsigned month, std::string_view day) { return std::to_string(month) + "/" + value(day); }
  static std::string form(std::string_view month, std::string_view day) { return value(month) + "/" + value(day); }
  static std::string value(std::string_view digits) {
    unsigned v = 0;
    for (const char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
    return std::to_string(v);
  }

  // \b(\d{4})-(\d{2})-(\d{2})
  bool iso(std::size_t p, std::size_t& end, DayForms& out) const {
    if (!digits(p, 4) || at(p + 4) != '-' || !digits(p + 5, 2) || at(p + 7) != '-' || !digits(p + 8, 2)) return false;
    out.insert(form(cut(p + 5, 2), cut(p + 8, 2)));
    end = p + 10;
    return true;
  }

  // \b(\d{1,2})/(\d{1,2})(?:/(\d{2,4}))?\b
  bool numeric(std::size_t p, std::size_t& end, DayForms& out) const {
    for (std::size_t a : {2, 1}) {
      if (!digits(p, a) || at(p + a) != '/') continue;
      for (std::size_t b : {2, 1}) {
        const std::size_t q = p + a + 1;
        if (!digits(q, b)) continue;
        for (std::size_t c : {4, 3, 2, 0}) {
          const std::size_t r = q + b;
          if (c > 0 && (at(r) != '/' || !digits(r + 1, c))) continue;
          const std::size_t e = c > 0 ? r + 1 + c : r;
          if (!boundary(e)) continue;
          out.insert(form(cut(p, a), cut(q, b)));
          out.insert(form(cut(q, b), cut(p, a)));
          end = e;
          return true;
        }
      }
    }
    return false;
  }

  // (?i)\b(?:(jan(?:uary)?)|...|(dec(?:ember)?))\.?\s+(\d{1,2})(?:st|nd|rd|th)?\b
  bool month(std::size_t p, std::size_t& end, DayForms& out) const {
    static constexpr std::string_view kSpellings[12][3] = {
        {"january", "jan"}, {"february", "feb"}, {"march", "mar"},         {"april", "apr"},
        {"may"},            {"june", "jun"},     {"july", "jul"},          {"august", "aug"},
        {"september", "sept", "sep"},            {"october", "oct"},       {"november", "nov"},
        {"december", "dec"}};
    for (std::size_t m = 0; m < 12; ++m) {
      // The first three letters are every spelling's, and no two months share them.
      if (fold(s_[p]) != kSpellings[m][0][0] || !word_at(p, kSpellings[m][0].substr(0, 3))) continue;
      for (std::string_view name : kSpellings[m]) {
        if (name.empty() || !word_at(p, name)) continue;
        for (bool dot : {true, false}) {
          std::size_t q = p + name.size();
          if (dot && at(q) != '.') continue;
          if (dot) ++q;
          // \s+ gives back nothing that \d could take, so only its longest run can match.
          std::size_t d = q;
          while (space(d)) ++d;
          if (d == q) continue;
          for (std::size_t n : {2, 1}) {
            if (!digits(d, n)) continue;
            static constexpr std::string_view kSuffixes[] = {"st", "nd", "rd", "th", ""};
            for (std::string_view suffix : kSuffixes) {
              if (!word_at(d + n, suffix)) continue;
              const std::size_t e = d + n + suffix.size();
              if (!boundary(e)) continue;
              out.insert(form(static_cast<unsigned>(m + 1), cut(d, n)));
              end = e;
              return true;
            }
          }
        }
      }
      return false;
    }
    return false;
  }

  std::string_view s_;
};

}  // namespace

std::vector<DateClaim> date_claims(std::string_view text) {
  // The engine refuses invalid UTF-8 (no match), which would let a stray
  // byte hide every date of a line from the guard.
  if (!text::is_valid_utf8(text)) return date_claims(text::to_valid_utf8(text));
  std::vector<DateClaim> claims;
  for (const text::Match& m : iso_re().find_all(text)) {
    claims.push_back({day_form(m.str(2), m.str(3))});
  }
  for (const text::Match& m : numeric_re().find_all(text)) {
    DateClaim claim{day_form(m.str(1), m.str(2))};
    if (std::string swapped = day_form(m.str(2), m.str(1)); swapped != claim.front()) {
      claim.push_back(std::move(swapped));
    }
    claims.push_back(std::move(claim));
  }
  for (const text::Match& m : month_re().find_all(text)) {
    for (std::size_t month = 1; month < kMonthDayGroup; ++month) {
      if (m.group(month)) {
        claims.push_back({std::to_string(month) + "/" + number(m.str(kMonthDayGroup))});
        break;
      }
    }
  }
  return claims;
}

DayForms day_forms(std::string_view text) {
  DayForms forms;
  // Beyond ASCII the scanner reads the text's ASCII image, whose digits carry
  // their values; invalid bytes are first replaced, as date_claims() does.
  auto image = text::AsciiImage::of(text);
  std::string valid;
  if (!image && !text::is_valid_utf8(text)) {
    valid = text::to_valid_utf8(text);
    image = text::AsciiImage::of(valid);
  }
  if (image && AsciiDates(image->text()).read(forms)) return forms;
  forms.clear();
  for (DateClaim& claim : date_claims(text)) {
    for (std::string& form : claim) forms.insert(std::move(form));
  }
  return forms;
}

DateFilterResult drop_unsupported_dates(std::string_view answer, std::string_view source) {
  return drop_unsupported_dates(answer, day_forms(source));
}

DateFilterResult drop_unsupported_dates(std::string_view answer, const DayForms& supported) {
  DateFilterResult result;
  std::size_t pos = 0;
  while (pos < answer.size()) {
    auto end = answer.find('\n', pos);
    if (end == std::string_view::npos) end = answer.size();
    // Trimming also takes the carriage return of a CRLF break.
    const std::string_view line = text::trim(answer.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;

    const auto claims = date_claims(line);
    const bool unsupported = std::ranges::any_of(claims, [&](const DateClaim& claim) {
      return std::ranges::none_of(claim, [&](const std::string& f) { return supported.contains(f); });
    });
    if (unsupported) {
      ++result.dropped;
      continue;
    }
    if (!result.text.empty()) result.text.push_back('\n');
    result.text.append(line);
  }
  return result;
}

std::string source_text(std::span<const SourceMessage> messages) {
  std::string out;
  for (const SourceMessage& m : messages) {
    out.append(m.received_at).push_back('\n');
    if (m.subject && !m.subject->empty()) out.append(*m.subject).push_back('\n');
    if (m.body && !m.body->empty()) {
      out.append(*m.body);
    } else if (m.snippet) {
      out.append(*m.snippet);
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace ovel::summarise
