// The date and amount guards over paragraphs of sentences.
#include "brief/guards.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "brief/markup.h"
#include "summarise/dates.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace ovel::brief {

namespace {

// An amount after a currency sign: group 1 the number, group 2 the scale.
const text::Regex& sign_pattern() {
  static const text::Regex re(R"((?i)[$€£¥₹]\s?(\d[\d,]*(?:\.\d+)?)\s?(k|mm|m|bn|b)?\b)");
  return re;
}

// An amount before a currency code or word: group 1 the number, group 2 the scale.
const text::Regex& code_pattern() {
  static const text::Regex re(
      R"((?i)\b(\d[\d,]*(?:\.\d+)?)\s?(k|mm|m|bn)?\s?(usd|eur|gbp|pkr|aed|inr|cad|aud|dollars?|euros?|pounds?|rupees?)\b)");
  return re;
}

// Any number of the evidence: group 1 the number, group 2 the scale. Unlike
// the sign pattern it takes no "b", so "3b" in the evidence is no number.
const text::Regex& number_pattern() {
  static const text::Regex re(R"((?i)(\d[\d,]*(?:\.\d+)?)\s?(k|mm|m|bn)?\b)");
  return re;
}

double scale_of(std::optional<std::string_view> scale) {
  if (!scale) return 1;
  const std::string s = text::to_lower_ascii(*scale);
  if (s == "k") return 1e3;
  if (s == "m" || s == "mm") return 1e6;
  if (s == "b" || s == "bn") return 1e9;
  return 1;
}

// Keeps the sentences `keep` accepts, paragraph by paragraph.
template <class Keep>
Guarded filter(std::string_view text, Keep&& keep) {
  Guarded out;
  std::vector<std::string> kept_paragraphs;
  for (std::string_view paragraph : paragraphs(text)) {
    std::string line;
    for (const std::string& s : sentences(paragraph)) {
      if (!keep(s)) {
        ++out.removed;
        continue;
      }
      if (!line.empty()) line += ' ';
      line += s;
    }
    if (!line.empty()) kept_paragraphs.push_back(std::move(line));
  }
  out.text = join(kept_paragraphs, "\n\n");
  return out;
}

}  // namespace

std::optional<std::int64_t> cents(std::string_view number, std::optional<std::string_view> scale) {
  std::string digits;
  digits.reserve(number.size());
  for (char c : number)
    if (c != ',') digits += c;
  double value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value, std::chars_format::fixed);
  if (digits.empty() || error != std::errc() || stop != end) return std::nullopt;
  const double product = std::round(value * scale_of(scale) * 100);
  if (!std::isfinite(product)) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if (product >= static_cast<double>(kMax)) return kMax;
  if (product <= static_cast<double>(kMin)) return kMin;
  return static_cast<std::int64_t>(product);
}

Guarded guard_dates(std::string_view text, std::string_view evidence) {
  // One pass of the summaries' guard over every sentence at once, one per
  // line, so that the evidence is read once, not once per paragraph. The
  // kept lines come back in order and unchanged, and equal sentences share
  // their fate, so walking the sentences against them finds what stayed.
  std::string lines;
  for (std::string_view p : paragraphs(text))
    for (const std::string& s : sentences(p)) {
      lines += s;
      lines += '\n';
    }
  // An answer that names no date keeps every sentence: the evidence, by far
  // the longer text, need not be read at all.
  if (summarise::date_claims(lines).empty()) return filter(text, [](const std::string&) { return true; });
  const std::string kept = summarise::drop_unsupported_dates(lines, evidence).text;
  std::size_t at = 0;  // where the next kept line begins
  return filter(text, [&](const std::string& s) {
    if (at >= kept.size() || kept.compare(at, s.size(), s) != 0) return false;
    const std::size_t after = at + s.size();
    if (after < kept.size() && kept[after] != '\n') return false;
    at = after + 1;
    return true;
  });
}

KnownAmounts::KnownAmounts(std::string_view evidence) {
  for (const text::Match& m : number_pattern().find_all(evidence)) {
    if (auto bare = cents(m.str(1))) known_.insert(*bare);
    if (auto scaled = cents(m.str(1), m.group(2))) known_.insert(*scaled);
  }
}

bool KnownAmounts::supports(std::string_view sentence) const {
  for (const text::Regex* re : {&sign_pattern(), &code_pattern()})
    for (const text::Match& m : re->find_all(sentence)) {
      const auto claimed = cents(m.str(1), m.group(2));
      if (claimed && !known_.contains(*claimed)) return false;
    }
  return true;
}

Guarded KnownAmounts::guard(std::string_view text) const {
  return filter(text, [&](const std::string& s) { return supports(s); });
}

Guarded guard_amounts(std::string_view text, std::string_view evidence) {
  // Without a claimed amount nothing can go, so the evidence is not read.
  if (!sign_pattern().search(text) && !code_pattern().search(text))
    return filter(text, [](const std::string&) { return true; });
  return KnownAmounts(evidence).guard(text);
}

}  // namespace ovel::brief
