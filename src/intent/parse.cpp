// Normalisation, the cheap refusal tests and the walk over the rule table.
// The refusal tests run on the normalised string before any rule pattern, so
// a declined question never reaches the 120 rules.
#include "intent/parse.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "intent/rules.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace ovel::intent {
namespace {

constexpr std::array<std::string_view, 25> kLeading = {
    "hey ovel,", "hey ovel",     "hi ovel,",  "hi ovel",  "ok ovel,",    "ok ovel",     "okay ovel,",
    "okay ovel", "ovel,",        "ovel:",     "ovel -",   "please",      "can you",     "could you",
    "would you", "will you",     "do you know", "tell me", "quick question:", "quick question", "quickly",
    "just",      "so",           "hey",       "hi"};

// "?", "." and "!" are punctuation suffixes, removed wherever they end the
// text; the rest are word suffixes, removed only as whole words.
constexpr std::array<std::string_view, 11> kTrailing = {
    "?", ".", "!", "please", "right now", "at the moment", "currently", "thanks", "thank you", "pls", "plz"};

struct Contraction {
  std::string_view word;
  std::string_view expansion;
};

constexpr std::array<Contraction, 33> kContractions = {{
    {"what's", "what is"},     {"who's", "who is"},       {"when's", "when is"},       {"where's", "where is"},
    {"how's", "how is"},       {"there's", "there is"},   {"that's", "that is"},       {"it's", "it is"},
    {"i'm", "i am"},           {"i've", "i have"},        {"i'd", "i would"},          {"i'll", "i will"},
    {"haven't", "have not"},   {"hasn't", "has not"},     {"hadn't", "had not"},       {"didn't", "did not"},
    {"doesn't", "does not"},   {"don't", "do not"},       {"isn't", "is not"},         {"aren't", "are not"},
    {"wasn't", "was not"},     {"weren't", "were not"},   {"can't", "cannot"},         {"won't", "will not"},
    {"wouldn't", "would not"}, {"shouldn't", "should not"}, {"you've", "you have"},    {"you're", "you are"},
    {"we're", "we are"},       {"they've", "they have"},  {"who've", "who have"},      {"whats", "what is"},
    {"whos", "who is"},
}};

constexpr std::array<std::string_view, 5> kConjunctionWords = {" and ", " then ", " because ", " but ", " or "};
constexpr std::array<std::string_view, 3> kLinks = {"http://", "https://", "www."};
constexpr std::size_t kMaxWords = 14;

const text::Regex& act_verb() {
  static const text::Regex re = [] {
    auto compiled = text::Regex::compile(
        R"re(\b(?:draft|summari[sz]e|rewrite|explain|schedule|remind|pay|accept|decline|cancel|book|create|delete|forget|remember|translate|compose|add|make|read me|prep|prepare|brief me)\b)re");
    if (!compiled) {
      std::fprintf(stderr, "act verb regex\n");
      std::fflush(stderr);
      std::abort();
    }
    return std::move(*compiled);
  }();
  return re;
}

// Curly single quotes and the backtick to "'", curly double quotes to '"'.
std::string straighten_quotes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // U+2018, U+2019, U+201C and U+201D are E2 80 98/99/9C/9D in UTF-8.
    if (i + 2 < s.size() && s[i] == '\xE2' && s[i + 1] == '\x80') {
      const char c = s[i + 2];
      if (c == '\x98' || c == '\x99') {
        out += '\'';
        i += 2;
        continue;
      }
      if (c == '\x9C' || c == '\x9D') {
        out += '"';
        i += 2;
        continue;
      }
    }
    out += s[i] == '`' ? '\'' : s[i];
  }
  return out;
}

bool is_ascii_punctuation(char c) { return c > ' ' && c < 127 && std::isalnum(static_cast<unsigned char>(c)) == 0; }

std::string join(const std::vector<std::string_view>& words) {
  std::string out;
  for (std::string_view w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// One leading pass: each phrase of the table once, in order. A phrase goes
// when it is the whole text, is followed by a space, "," or ":", or itself
// ends in ":", "," or "-" ("ovel -" goes whatever follows, "just" stays in
// "justin's"). Only white space is taken after it.
std::string_view strip_leading(std::string_view s) {
  for (std::string_view phrase : kLeading) {
    if (!s.starts_with(phrase)) continue;
    const bool whole = s.size() == phrase.size();
    const char next = whole ? '\0' : s[phrase.size()];
    const char last = phrase.back();
    if (whole || next == ' ' || next == ',' || next == ':' || last == ':' || last == ',' || last == '-') {
      s = text::trim_start(s.substr(phrase.size()));
    }
  }
  return s;
}

std::string_view strip_trailing(std::string_view s) {
  for (std::string_view phrase : kTrailing) {
    const bool punctuation = std::ranges::all_of(phrase, is_ascii_punctuation);
    bool drop = false;
    if (punctuation) {
      drop = s.ends_with(phrase);
    } else {
      drop = s == phrase ||
             (s.size() > phrase.size() && s.ends_with(phrase) && s[s.size() - phrase.size() - 1] == ' ');
    }
    if (drop) s = text::trim_end(s.substr(0, s.size() - phrase.size()));
  }
  return s;
}

std::string_view strip_separators(std::string_view s) {
  const std::size_t start = s.find_first_not_of(" ,-:");
  return text::trim(start == std::string_view::npos ? std::string_view{} : s.substr(start));
}

std::string expand_contractions(std::string_view s) {
  std::string out;
  std::size_t start = 0;
  while (start <= s.size()) {
    const std::size_t space = std::min(s.find(' ', start), s.size());
    std::string_view piece = s.substr(start, space - start);
    for (const Contraction& c : kContractions) {
      if (c.word == piece) {
        piece = c.expansion;
        break;
      }
    }
    if (start > 0) out += ' ';
    out += piece;
    start = space + 1;
  }
  return out;
}

std::optional<Refusal> refused(std::string_view q) {
  if (q.empty()) return Refusal::NoPattern;
  if (q.find_first_of(",;") != std::string_view::npos) return Refusal::Conjunction;
  for (std::string_view w : kConjunctionWords) {
    if (q.find(w) != std::string_view::npos) return Refusal::Conjunction;
  }
  if (q.find('"') != std::string_view::npos) return Refusal::Conjunction;
  for (std::string_view l : kLinks) {
    if (q.find(l) != std::string_view::npos) return Refusal::Conjunction;
  }
  if (text::split_whitespace(q).size() > kMaxWords) return Refusal::Long;
  if (act_verb().search(q)) return Refusal::ActVerb;
  return std::nullopt;
}

}  // namespace

std::string normalise(std::string_view question) {
  std::string q = join(text::split_whitespace(text::to_lower(straighten_quotes(question))));
  // Strip the framing in cycles until a cycle changes nothing: "please, how
  // many unread" loses "please" and then the comma it leaves behind.
  while (true) {
    std::string_view s = q;
    s = strip_leading(s);
    s = strip_trailing(s);
    s = strip_separators(s);
    if (s == q) break;
    q = std::string(s);
  }
  return expand_contractions(q);
}

Parsed parse(std::string_view question, Date today) {
  const std::string q = normalise(question);
  if (const auto refusal = refused(q)) return std::unexpected(*refusal);
  std::optional<Refusal> first_refusal;
  for (const Rule& rule : rules()) {
    // Every pattern is anchored at both ends, so the first match found
    // covers the whole question. A match the engine's limits cut off counts
    // as none, and the next rule still runs.
    const auto m = rule.pattern.find(q);
    if (!m || m->begin() != 0 || m->end() != q.size()) continue;
    Parsed built = rule.build(*m, today);
    if (built) return built;
    if (!first_refusal) first_refusal = built.error();
  }
  return std::unexpected(first_refusal.value_or(Refusal::NoPattern));
}

}  // namespace ovel::intent
