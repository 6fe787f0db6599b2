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
#include <unordered_set>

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

DateFilterResult drop_unsupported_dates(std::string_view answer, std::string_view source) {
  std::unordered_set<std::string> supported;
  for (DateClaim& claim : date_claims(source)) {
    for (std::string& form : claim) supported.insert(std::move(form));
  }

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
