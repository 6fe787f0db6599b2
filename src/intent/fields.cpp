// The field readers of the rule builders, and the word lists they use.
#include "intent/fields.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "text/unicode.h"

namespace ovel::intent {
namespace {

// Words that make a person phrase no name ("the boss", "my manager",
// "someone"): articles, pronouns, question words, time words and the words
// for mail itself.
constexpr std::array<std::string_view, 119> kStopWords = {
    "a", "an", "the", "my", "me", "i", "you", "it", "them", "they", "him", "her", "us", "we", "anyone",
    "anybody", "everyone", "everybody", "someone", "somebody", "people", "others", "for", "about", "on", "in",
    "at", "to", "of", "and", "with", "from", "by", "that", "this", "those", "these", "is", "was", "are", "were",
    "be", "do", "did", "does", "have", "has", "had", "not", "so", "if", "as", "or", "but", "up", "out", "over",
    "into", "than", "then", "when", "what", "who", "how", "why", "which", "where", "any", "some", "all", "every",
    "each", "last", "latest", "recent", "new", "old", "first", "next", "today", "yesterday", "tomorrow", "week",
    "month", "year", "day", "days", "weeks", "months", "email", "emails", "message", "messages", "mail",
    "thread", "threads", "reply", "replies", "inbox", "yet", "still", "ever", "again", "back", "now", "ago",
    "since", "before", "after", "late", "due", "team", "company", "work", "stuff", "things", "something",
    "anything", "nothing"};

struct Label {
  std::string_view word;
  std::string_view label;
};

// class_of compares whole entries, so singular and plural forms such as "newsletter" and
// "newsletters" each need a row. Each word appears once, so the order of rows does not matter.
constexpr std::array<Label, 22> kClassWords = {{
    {"human", "human"},
    {"personal", "human"},
    {"from people", "human"},
    {"from real people", "human"},
    {"alerts", "notification"},
    {"automated", "notification"},
    {"notification", "notification"},
    {"notifications", "notification"},
    {"receipt", "transactional"},
    {"receipts", "transactional"},
    {"transactional", "transactional"},
    {"invites", "calendar"},
    {"calendar", "calendar"},
    {"calendar invites", "calendar"},
    {"marketing", "marketing"},
    {"newsletter", "marketing"},
    {"newsletters", "marketing"},
    {"promotions", "marketing"},
    {"promotional", "marketing"},
    {"marketing mail", "marketing"},
    {"marketing emails", "marketing"},
    {"marketing e-mails", "marketing"},
}};

struct Count {
  std::string_view word;
  std::uint32_t value;
};

// Matched as whole phrases: "a" gives 1 and "a week" gives 7, and neither can shadow the other.
constexpr std::array<Count, 12> kDayWords = {{
    {"a", 1},
    {"one", 1},
    {"two", 2},
    {"couple of", 2},
    {"a couple of", 2},
    {"few", 3},
    {"a few", 3},
    {"three", 3},
    {"four", 4},
    {"five", 5},
    {"seven", 7},
    {"a week", 7},
}};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The comparison is exact and the list is lower case, so the word must already be lower case;
// parse() normalises the question before matching.
bool is_stop_word(std::string_view w) { return std::ranges::find(kStopWords, w) != kStopWords.end(); }

}  // namespace

// The returned Who holds its own copy of the phrase, so it does not depend on the lifetime of the
// match.
std::expected<Who, Refusal> who(const text::Match& m) {
  const auto group = m.group("who");
  if (!group) return std::unexpected(Refusal::PersonSlot);
  std::string_view phrase = text::trim(*group);
  if (phrase.empty()) return std::unexpected(Refusal::PersonSlot);
  // A bare "'s" becomes empty here and is then refused in the loop below, where its one empty word
  // is too short.
  if (phrase.size() > 1 && phrase.ends_with("'s")) phrase = text::trim(phrase.substr(0, phrase.size() - 2));
  // The search starts at index 1, so "@northwind.test" falls through to the name checks. An
  // address returns here and skips the word checks.
  if (phrase.find('@', 1) != std::string_view::npos) return Who{Who::Form::Address, std::string(phrase)};
  // Single spaces only: a doubled space leaves an empty word, which is too
  // short to be a name.
  std::size_t start = 0;
  // One bad word refuses the whole phrase: "sam lee" passes as "sam" then "lee", while "sam the"
  // fails at "the".
  while (true) {
    const std::size_t space = phrase.find(' ', start);
    const std::string_view w = phrase.substr(start, space == std::string_view::npos ? phrase.npos : space - start);
    if (w.size() < 2 || is_stop_word(w)) return std::unexpected(Refusal::PersonSlot);
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  return Who{Who::Form::Name, std::string(phrase)};
}

std::optional<std::string> as_domain(const Who& who) {
  std::string_view rest = who.text;
  while (rest.starts_with('@')) rest.remove_prefix(1);
  if (rest.find_first_of(" @") != std::string_view::npos) return std::nullopt;
  // Only the piece after the last dot is tested, but the result keeps the earlier ones:
  // "mail.northwind.test" is checked on "test" and returned whole.
  const std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view top = rest.substr(dot + 1);
  // The length test also covers a trailing dot, whose empty last piece would satisfy all_of.
  if (top.size() < 2 || !std::ranges::all_of(top, is_ascii_letter)) return std::nullopt;
  return std::string(rest);
}

std::expected<DayRange, Refusal> when_req(const text::Match& m, Date today) {
  // A group that took no part is read as the empty phrase, so parse_phrase decides that case too.
  if (auto range = when::parse_phrase(m.group("when").value_or(""), today)) return *range;
  return std::unexpected(Refusal::DateUnknown);
}

std::expected<std::optional<DayRange>, Refusal> when_opt(const text::Match& m, Date today) {
  const auto group = m.group("when");
  // This is a success holding an empty optional, so callers must test the expected first and the
  // optional second.
  if (!group) return std::nullopt;
  const std::string_view phrase = text::trim(*group);
  if (phrase.empty()) return std::nullopt;
  if (auto range = when::parse_phrase(phrase, today)) return *range;
  return std::unexpected(Refusal::DateUnknown);
}

std::optional<std::string_view> class_of(std::string_view word) {
  for (const Label& l : kClassWords) {
    // The label views a string literal, so it stays valid after the caller's word is gone.
    if (l.word == word) return l.label;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> days_of(std::string_view word) {
  for (const Count& c : kDayWords) {
    if (c.word == word) return c.value;
  }
  std::string_view digits = word;
  // One sign only: "+7" gives 7, while "++7" fails at the second sign in the loop.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // Without this test an empty word or a lone "+" would skip the loop and come back as 0.
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps the 64-bit value from wrapping however long the input: it
    // never exceeds 4294967295 before the next step, so it peaks at 42949672959. "4294967296" is
    // refused at its last digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace ovel::intent
