// Ask identity (see ask.h).
#include "obligations/ask.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "obligations/chars.h"
#include "text/time.h"
#include "text/unicode.h"

namespace ovel::obligations {
namespace {

// Decides whether two asks are one and ranks those that are. AskShape::of normalises sender and
// quote once, so same_ask can compare them by plain equality; the action stays raw because
// specifics needs its capitals and sentence ends. Quotes and actions are both split at white space
// and trimmed with this set, so punctuation around a word does not tell two asks apart.
// AskRank::order works separately, on keys its caller fills in.
constexpr std::u32string_view kEdge = U"!\"'()*,-./:;<>?[\\]_{|}‘’“”•…–—";
// None of these is in kEdge, so trimming leaves "$500" whole.
constexpr std::u32string_view kCurrency = U"$£¥€₹";
constexpr std::int64_t kSameAskSeconds = 28 * 24 * 60 * 60;
constexpr std::size_t kCrossChainWords = 6;

bool is_edge(char32_t c) { return kEdge.contains(c); }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// "acme.io", "deck.pdf": a letter or digit, a dot and a letter in a row.
bool looks_like_a_name_with_dot(std::string_view lower) {
  // The bounds keep a character on both sides of the dot; writing i + 1 on the left avoids
  // wrapping below zero for an empty word.
  for (std::size_t i = 1; i + 1 < lower.size(); ++i) {
    if (lower[i] == '.' && (is_ascii_letter(lower[i - 1]) || is_ascii_digit(lower[i - 1])) &&
        is_ascii_letter(lower[i + 1])) {
      return true;
    }
  }
  return false;
}

bool is_specific(std::string_view word, std::string_view lower, bool sentence_start) {
  if (std::ranges::any_of(word, is_ascii_digit)) return true;
  for (char32_t c : text::to_u32(word)) {
    if (kCurrency.contains(c)) return true;
  }
  if (word.find('@') != std::string_view::npos) return true;
  if (looks_like_a_name_with_dot(lower)) return true;
  // The tests above hold even for a sentence's first word; a capital there says nothing, so only
  // the capital test below is skipped.
  if (sentence_start || word == "I" || word.starts_with("I'")) return false;
  return text::is_uppercase(chars::at(word, 0).c);
}

std::size_t word_count(std::string_view normalised) {
  // Counts gaps, so it relies on the single spaces normalise_quote writes; an empty text would
  // answer 1, but same_ask has turned that away before.
  return static_cast<std::size_t>(std::ranges::count(normalised, ' ')) + 1;
}

bool within_28_days(std::string_view a, std::string_view b) {
  const std::optional<text::Instant> ta = text::parse_rfc3339(a);
  const std::optional<text::Instant> tb = text::parse_rfc3339(b);
  if (!ta || !tb) return false;
  // The cast drops fractions towards zero, so 28 days and half a second still counts as 28 days,
  // whichever time is the later.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*ta - *tb).count();
  return seconds <= kSameAskSeconds && seconds >= -kSameAskSeconds;
}

}  // namespace

std::string_view edge_trimmed(std::string_view word) { return chars::trim_if(word, is_edge); }

std::string normalise_quote(std::string_view quote) {
  std::string straight;
  straight.reserve(quote.size());
  for (std::size_t i = 0; i < quote.size();) {
    const chars::Char c = chars::at(quote, i);
    // Matters inside words, where trimming does not reach: "don’t" and "don't" must compare equal.
    if (c.c == U'\u2018' || c.c == U'\u2019') {
      straight += '\'';
    } else {
      straight.append(quote.substr(i, c.len));
    }
    // Within the text len is at least 1, even for an invalid byte, so the loop always advances.
    i += c.len;
  }
  std::string out;
  for (std::string_view word : text::split_whitespace(straight)) {
    const std::string_view trimmed = edge_trimmed(word);
    if (trimmed.empty()) continue;
    if (!out.empty()) out += ' ';
    out += text::to_lower(trimmed);
  }
  return out;
}

// "Send Anna the deck.pdf by 5 May." gives "5", "anna", "deck.pdf" and "may"; "Send" is dropped as
// the sentence's first word.
std::set<std::string> specifics(std::string_view action) {
  std::set<std::string> out;
  bool sentence_start = true;
  for (std::string_view raw : text::split_whitespace(action)) {
    const std::string_view word = edge_trimmed(raw);
    if (word.empty()) continue;  // leaves the sentence-start flag as it was
    std::string lower = text::to_lower(word);
    if (is_specific(word, lower, sentence_start)) out.insert(std::move(lower));
    // Looks at the raw word, since trimming has already removed the full stop.
    sentence_start = std::string_view(".!?:").find(raw.back()) != std::string_view::npos;
  }
  return out;
}

AskShape AskShape::of(std::string_view sender, std::string_view chain_id, std::string_view quote,
                      std::string_view action, std::string_view received_at) {
  return AskShape{
      .sender = text::to_lower(text::trim(sender)),
      .chain_id = std::string(chain_id),
      .quote = normalise_quote(quote),
      .action = std::string(action),
      .received_at = std::string(received_at),
  };
}

bool same_ask(const AskShape& a, const AskShape& b) {
  if (a.sender.empty() || a.sender != b.sender) return false;
  if (a.quote.empty() || a.quote != b.quote) return false;
  // A short quote such as "please send the invoice" (4 words) can recur in unrelated threads, so
  // it counts only within one chain.
  if (a.chain_id != b.chain_id && word_count(a.quote) < kCrossChainWords) return false;
  const std::set<std::string> sa = specifics(a.action);
  const std::set<std::string> sb = specifics(b.action);
  // std::includes needs sorted ranges, which std::set provides. {"anna"} lies within {"5", "anna"}
  // and matches; {"5", "anna"} and {"6", "anna"} do not. An empty set lies within any other.
  if (!std::ranges::includes(sb, sa) && !std::ranges::includes(sa, sb)) return false;
  return within_28_days(a.received_at, b.received_at);
}

std::strong_ordering AskRank::order(const AskRank& a, const AskRank& b) {
  // `less` means kept in preference, so an ascending sort puts the ask to keep first.
  if (a.promoted != b.promoted) return a.promoted ? std::strong_ordering::less : std::strong_ordering::greater;
  if (a.settled_by_person != b.settled_by_person) {
    return a.settled_by_person ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  if (const auto c = b.received_at <=> a.received_at; c != 0) return c;  // later first
  if (const auto c = a.first_seen_at <=> b.first_seen_at; c != 0) return c;
  // The last tie-break: two ranks come out equal only when every key, id included, agrees.
  return a.id <=> b.id;
}

}  // namespace ovel::obligations
