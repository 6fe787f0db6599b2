// The date and amount guards over paragraphs of sentences.
#include "brief/guards.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "brief/markup.h"
#include "summarise/dates.h"
#include "text/ascii_image.h"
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

// The number pattern over ASCII text, by hand: the leftmost match at or
// after where the previous one ended, its choices tried in the engine's
// order (greedy repeats longest first, the scales left to right, then none).
// In ASCII \d is [0-9], \s is [ \t\n\v\f\r], \w is [A-Za-z0-9_] and (?i)
// folds ASCII letters only. A run of digits and commas, or of decimals, longer than
// kLongestRun is left to the pattern, whose backtracking limits then decide;
// text beyond ASCII is read through its ASCII image.
class AsciiNumbers {
 public:
  static constexpr std::size_t kLongestRun = 64;

  explicit AsciiNumbers(std::string_view s) : s_(s) {}

  // Calls `found(number, scale)` for every match, in order. False, part-way,
  // at a byte beyond ASCII or a run of digits longer than kLongestRun.
  template <class Found>
  bool read(Found&& found) const {
    for (std::size_t p = 0; p < s_.size();) {
      if (static_cast<unsigned char>(s_[p]) >= 0x80) return false;
      if (!digit(p)) {
        ++p;
        continue;
      }
      std::size_t end = 0;
      std::string_view number;
      std::optional<std::string_view> scale;
      switch (match(p, end, number, scale)) {
        case Read::kTooLong: return false;
        case Read::kNone: ++p; break;
        case Read::kFound:
          found(number, scale);
          p = end;  // past ASCII only, so every byte beyond it is still seen
          break;
      }
    }
    return true;
  }

 private:
  char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  bool digit(std::size_t i) const { return at(i) >= '0' && at(i) <= '9'; }
  bool word(std::size_t i) const {
    const char c = at(i);
    const char lower = static_cast<char>(c | 0x20);
    return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'z') || c == '_';
  }
  bool boundary(std::size_t i) const { return (i > 0 && word(i - 1)) != word(i); }
  bool space(std::size_t i) const { return at(i) == ' ' || (at(i) >= '\t' && at(i) <= '\r'); }
  bool word_at(std::size_t i, std::string_view lower) const {
    if (i + lower.size() > s_.size()) return false;
    for (std::size_t k = 0; k < lower.size(); ++k) {
      const char c = s_[i + k];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c) != lower[k]) return false;
    }
    return true;
  }

  // \s?(k|mm|m|bn)?\b after a number that ends at `e`.
  bool tail(std::size_t e, std::size_t& end, std::optional<std::string_view>& scale) const {
    for (const std::size_t w : {1, 0}) {
      if (w == 1 && !space(e)) continue;
      const std::size_t f = e + w;
      static constexpr std::string_view kScales[] = {"k", "mm", "m", "bn", ""};
      for (std::string_view name : kScales) {
        if (!word_at(f, name) || !boundary(f + name.size())) continue;
        end = f + name.size();
        scale = name.empty() ? std::nullopt : std::optional(s_.substr(f, name.size()));
        return true;
      }
    }
    return false;
  }

  enum class Read { kNone, kFound, kTooLong };

  // (\d[\d,]*(?:\.\d+)?)\s?(k|mm|m|bn)?\b at `p`, a digit.
  Read match(std::size_t p, std::size_t& end, std::string_view& number,
             std::optional<std::string_view>& scale) const {
    std::size_t run = 0;
    while (digit(p + 1 + run) || at(p + 1 + run) == ',') ++run;
    if (run > kLongestRun) return Read::kTooLong;
    for (std::size_t k = run + 1; k-- > 0;) {
      const std::size_t e1 = p + 1 + k;
      if (at(e1) == '.' && digit(e1 + 1)) {
        std::size_t decimals = 0;
        while (digit(e1 + 1 + decimals)) ++decimals;
        if (decimals > kLongestRun) return Read::kTooLong;
        for (std::size_t d = decimals; d >= 1; --d)
          if (tail(e1 + 1 + d, end, scale)) {
            number = s_.substr(p, e1 + 1 + d - p);
            return Read::kFound;
          }
      }
      if (tail(e1, end, scale)) {
        number = s_.substr(p, e1 - p);
        return Read::kFound;
      }
    }
    return Read::kNone;
  }

  std::string_view s_;
};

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

// Every sentence of `text`, one per line, so that one pass of the
// summaries' guard decides them all.
std::string sentence_lines(std::string_view text) {
  std::string lines;
  for (std::string_view p : paragraphs(text))
    for (const std::string& s : sentences(p)) {
      lines += s;
      lines += '\n';
    }
  return lines;
}

// `text` re-flowed with only the sentences the guard kept. The kept lines
// come back in order and unchanged, and equal sentences share their fate, so
// walking the sentences against them finds what stayed.
Guarded keep_lines(std::string_view text, const std::string& kept) {
  std::size_t at = 0;  // where the next kept line begins
  return filter(text, [&](const std::string& s) {
    if (at >= kept.size() || kept.compare(at, s.size(), s) != 0) return false;
    const std::size_t after = at + s.size();
    if (after < kept.size() && kept[after] != '\n') return false;
    at = after + 1;
    return true;
  });
}

// Both amounts a number of the evidence supports: bare and scaled.
void add_amount(std::unordered_set<std::int64_t>& known, std::string_view number,
                std::optional<std::string_view> scale) {
  if (auto bare = cents(number)) known.insert(*bare);
  if (!scale) return;  // scaled by one: the bare amount
  if (auto scaled = cents(number, scale)) known.insert(*scaled);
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
  const std::string lines = sentence_lines(text);
  // An answer that names no date keeps every sentence: the evidence, by far
  // the longer text, need not be read at all.
  if (summarise::date_claims(lines).empty()) return filter(text, [](const std::string&) { return true; });
  return keep_lines(text, summarise::drop_unsupported_dates(lines, summarise::day_forms(evidence)).text);
}

KnownDays::KnownDays(std::string_view evidence) : days_(summarise::day_forms(evidence)) {}

Guarded KnownDays::guard(std::string_view text) const {
  return keep_lines(text, summarise::drop_unsupported_dates(sentence_lines(text), days_).text);
}

KnownAmounts::KnownAmounts(std::string_view evidence) {
  // The scanner reads the evidence's ASCII image and each match is read back
  // from the evidence's own bytes, so cents() sees what the pattern's groups
  // would hold (a digit beyond ASCII reads as no number, as it does there).
  if (const auto image = text::AsciiImage::of(evidence)) {
    const bool read = AsciiNumbers(image->text()).read([&](std::string_view number, std::optional<std::string_view> scale) {
      add_amount(known_, image->source(number), scale ? std::optional(image->source(*scale)) : std::nullopt);
    });
    if (read) return;
  }
  known_ = amounts_by_pattern(evidence);
}

std::unordered_set<std::int64_t> amounts_by_pattern(std::string_view evidence) {
  std::unordered_set<std::int64_t> known;
  for (const text::Match& m : number_pattern().find_all(evidence)) add_amount(known, m.str(1), m.group(2));
  return known;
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
