// Topic words of subjects, their frequencies over the index, the key and
// the title of a chain.
//
// A topic is meant to be a word people reuse when they write about the same
// thing ("budget", "onboarding"); the word tables below keep out what every
// subject line shares by convention (reply prefixes, greetings, weekdays,
// time zones) and what only one message can have (ticket numbers, hex ids,
// times of day).
#include "chain/chain.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "text/unicode.h"

namespace ovel::chain {
namespace {

constexpr std::string_view kCalendarWords[] = {
    "mon", "tue", "tues", "wed", "thu", "thur", "thurs", "fri", "sat", "sun",
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday",
    "jan", "feb", "mar", "apr", "jun", "jul", "aug", "sep", "sept", "oct", "nov", "dec",
    "january", "february", "march", "april", "june", "july", "august", "september",
    "october", "november", "december",
    "am", "utc", "gmt", "pst", "pdt", "est", "edt", "cst", "cdt", "bst", "cet", "cest",
    "ist", "pkt", "pht", "sgt", "aest",
};
// "may" and "pm" are deliberately absent: both are ordinary words too.
static_assert(std::size(kCalendarWords) == 57);

constexpr std::string_view kStopWords[] = {
    "re", "fw", "fwd", "aw", "tr", "rv", "ref", "reply", "forward", "forwarded", "email",
    "mail", "message", "inbox", "sent", "notification", "notifications", "noreply",
    "automated", "confirm", "confirmation", "please", "thanks", "thank", "hi", "hello",
    "hey", "regards", "info", "team", "support", "help", "account", "new", "your", "you",
    "our", "we", "us", "my", "me", "it", "is", "are", "was", "were", "be", "been", "the",
    "a", "an", "and", "or", "but", "if", "of", "to", "in", "on", "at", "by", "for", "with",
    "from", "about", "as", "into", "over", "this", "that", "these", "those", "there", "here",
    "not", "no", "yes", "can", "will", "would", "should", "could", "have", "has", "had",
    "do", "does", "did", "get", "got", "up", "out", "off", "all", "any", "some", "more",
    "most", "than", "then", "now", "just", "one", "two", "week", "day", "today", "tomorrow",
};
static_assert(std::size(kStopWords) == 108);

// After leading digits, these make a word a time of day or an ordinal.
constexpr std::string_view kNumberSuffixes[] = {"am", "pm", "st", "nd", "rd", "th"};

// Reply and forward prefixes of the lower-cased subject, in several
// languages' spellings. Each is at least three characters long, so a match
// already satisfies the rule that only a subject longer than two characters
// loses its prefix.
constexpr std::string_view kReplyPrefixes[] = {"re:", "fw:", "fwd:", "aw:", "tr:",
                                               "rv:", "re :", "fwd :"};

using WordSet = std::unordered_set<std::string_view>;

const WordSet& calendar_words() {
  static const WordSet set(std::begin(kCalendarWords), std::end(kCalendarWords));
  return set;
}

const WordSet& stop_words() {
  static const WordSet set(std::begin(kStopWords), std::end(kStopWords));
  return set;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_alphanumeric(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True for words that name a number rather than a subject: plain numbers,
// long numbers inside ids, times, ordinals and hexadecimal ids.
bool is_numberlike(std::string_view word) {
  const auto digits = static_cast<std::size_t>(std::ranges::count_if(word, is_ascii_digit));
  if (digits == 0) return false;
  if (digits > 3 || digits == word.size()) return true;
  if (word.size() > 2) {
    const auto lead = static_cast<std::size_t>(
        std::ranges::find_if_not(word, is_ascii_digit) - word.begin());
    if (lead > 0 &&
        std::ranges::find(kNumberSuffixes, word.substr(lead)) != std::end(kNumberSuffixes)) {
      return true;
    }
  }
  return word.size() > 5 && std::ranges::all_of(word, is_hex_digit);
}

// No ceiling below 200 subjects; above, ceil(2 % of them), at most 60.
std::optional<std::uint64_t> ceiling(std::uint64_t total_subjects) {
  if (total_subjects < 200) return std::nullopt;
  return std::min<std::uint64_t>(60, (total_subjects * 2 + 99) / 100);
}

}  // namespace

std::string normalise_subject(std::string_view subject) {
  const std::string lowered = text::to_lower(text::trim(subject));
  std::string_view rest = lowered;
  for (bool removed = true; removed;) {
    removed = false;
    if (rest.starts_with('[')) {
      if (const auto close = rest.find(']'); close != std::string_view::npos) {
        rest = text::trim_start(rest.substr(close + 1));
        removed = true;
      }
    }
    for (const std::string_view prefix : kReplyPrefixes) {
      if (rest.starts_with(prefix)) {
        rest = text::trim_start(rest.substr(prefix.size()));
        removed = true;
        break;
      }
    }
  }

  // Runs of letters and digits joined by single blanks. Most subjects are
  // ASCII, where Unicode's alphanumerics are exactly [A-Za-z0-9] and the
  // code point round trip can be skipped.
  if (std::ranges::all_of(rest, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out;
    out.reserve(rest.size());
    bool in_word = false;
    for (const char c : rest) {
      if (is_ascii_alphanumeric(c)) {
        if (!in_word && !out.empty()) out.push_back(' ');
        out.push_back(c);
        in_word = true;
      } else {
        in_word = false;
      }
    }
    return out;
  }
  std::u32string out;
  out.reserve(rest.size());
  bool in_word = false;
  for (const char32_t c : text::to_u32(rest)) {
    if (text::is_alphanumeric(c)) {
      if (!in_word && !out.empty()) out.push_back(U' ');
      out.push_back(c);
      in_word = true;
    } else {
      in_word = false;
    }
  }
  return text::to_utf8(out);
}

std::vector<std::string> tokens(std::string_view normal_form) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= normal_form.size()) {
    auto end = normal_form.find(' ', pos);
    if (end == std::string_view::npos) end = normal_form.size();
    const std::string_view word = normal_form.substr(pos, end - pos);
    pos = end + 1;

    if (word.size() < 2) continue;
    if (calendar_words().contains(word)) continue;
    if (is_numberlike(word)) continue;
    if (stop_words().contains(word)) continue;
    if (std::ranges::find(out, word) != out.end()) continue;
    out.emplace_back(word);
  }
  return out;
}

Frequencies document_frequency(std::span<const std::string> subjects) {
  Frequencies counts;
  for (const std::string& subject : subjects) {
    for (std::string& token : tokens(normalise_subject(subject))) {
      ++counts.try_emplace(std::move(token), 0).first->second;
    }
  }
  return counts;
}

std::optional<std::string> pick_topic(std::string_view subject, const Frequencies& frequencies,
                                      std::uint64_t total_subjects) {
  const auto limit = ceiling(total_subjects);
  std::optional<std::string> best;
  std::uint64_t best_count = 0;
  for (std::string& token : tokens(normalise_subject(subject))) {
    const auto found = frequencies.find(std::string_view(token));
    const std::uint64_t count = found == frequencies.end() ? 1 : found->second;
    if (limit && count > *limit) continue;
    if (!best || count > best_count || (count == best_count && token < *best)) {
      best = std::move(token);
      best_count = count;
    }
  }
  return best;
}

std::string chain_key(std::optional<std::string_view> subject, std::string_view thread_id,
                      std::string_view scope, const Frequencies& frequencies,
                      std::uint64_t total_subjects) {
  std::optional<std::string> topic;
  if (subject) topic = pick_topic(*subject, frequencies, total_subjects);
  std::string key;
  if (!topic) {
    key.reserve(7 + thread_id.size());
    key.append("thread:").append(thread_id);
    return key;
  }
  key.reserve(7 + topic->size() + 1 + scope.size());
  key.append("topic:").append(*topic);
  if (!scope.empty()) key.append("@").append(scope);
  return key;
}

std::string chain_title(std::string_view key, std::optional<std::string_view> subject) {
  if (subject) {
    const std::string_view trimmed = text::trim(*subject);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  constexpr std::string_view kTopic = "topic:";
  if (key.starts_with(kTopic)) {
    const std::string_view rest = key.substr(kTopic.size());
    return std::string(rest.substr(0, rest.find('@')));
  }
  return "(no subject)";
}

}  // namespace ovel::chain
