// Content words and action identity for claim merging (see merge.h).
#include "obligations/merge.h"

#include <algorithm>
#include <array>

#include "obligations/chars.h"
#include "obligations/words.h"

namespace ovel::obligations {
namespace {

constexpr std::array<std::string_view, 34> kStopWords = {
    "the",  "a",    "an",  "to",   "for",  "of",     "and", "or",    "on",    "in",  "at",   "by",
    "with", "from", "is",  "are",  "be",   "will",   "please", "that", "this", "it",  "as",   "its",
    "their", "your", "we", "our",  "you",  "any",    "about", "regarding", "so", "up",
};

constexpr std::size_t kShortest = 3;  // bytes
constexpr double kSameShare = 0.6;
constexpr std::size_t kSmallestSubset = 3;
// What a restated quote may carry after the action.
constexpr std::string_view kTrailing = ".,;:!?";

}  // namespace

// At most one suffix comes off, and the size limits leave at least 3 bytes of a word they shorten:
// "sending" and "sends" both give "send", while "bring", at 5 bytes, stays whole.
std::string stem(std::string_view word) {
  if (word.size() >= 6 && word.ends_with("ing")) return std::string(word.substr(0, word.size() - 3));
  if (word.size() >= 5 && (word.ends_with("ed") || word.ends_with("es"))) {
    return std::string(word.substr(0, word.size() - 2));
  }
  if (word.size() >= 4 && word.ends_with('s')) return std::string(word.substr(0, word.size() - 1));
  return std::string(word);
}

ContentWords content_words(std::string_view text, std::span<const std::string_view> stop_words) {
  ContentWords words;
  chars::for_each_alnum_run(text::to_lower(text), [&](std::string_view run) {
    // The run is already lower-cased but not yet stemmed, so stop words must be listed in lower
    // case and unstemmed.
    if (run.size() < kShortest || std::ranges::find(stop_words, run) != stop_words.end()) return;
    words.insert(stem(run));
  });
  return words;
}

ContentWords content_words(std::string_view text) { return content_words(text, kStopWords); }

bool same_obligation(const ContentWords& a, const ContentWords& b) {
  // Without this test two empty sets would compare equal below, and actions made only of stop
  // words would merge.
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  const std::size_t shared = shared_count(a, b);
  // The size of the union: sets of 4 and 4 words sharing 3 have 5 in all, and 3 / 5 just reaches
  // the 0.6 share.
  const std::size_t all = a.size() + b.size() - shared;
  if (static_cast<double>(shared) / static_cast<double>(all) >= kSameShare) return true;
  // One set within the other.
  const std::size_t small = std::min(a.size(), b.size());
  // A short action inside a longer one counts only from 3 words up: 3 words within 6 share just
  // 0.5 yet match, 2 within 4 do not.
  return shared == small && small >= kSmallestSubset;
}

bool same_obligation(std::string_view a, std::string_view b) {
  return same_obligation(content_words(a), content_words(b));
}

bool quote_restates_action(std::string_view quote, std::string_view action) {
  return fold_trimming_end(quote, kTrailing) == fold_trimming_end(action, kTrailing);
}

}  // namespace ovel::obligations
