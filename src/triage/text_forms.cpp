// The text forms of claim screening (see text_forms.h).
#include "triage/text_forms.h"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "obligations/due_resolve.h"
#include "summarise/dates.h"
#include "summarise/prose.h"
#include "text/unicode.h"
#include "triage/patterns.h"

namespace ovel::triage {
namespace {

// Builds the texts that claims are compared with and answers the yes-or-no questions screening
// asks about quotes, actions and due words. message_text() is the base: quotes are searched in its
// folded form, and source_text() joins it over a conversation for the date test. Actions are
// reduced to sets of stemmed content words, for which the list below names the words to drop.
constexpr std::array<std::string_view, 37> kStopWords = {
    "the",   "a",    "an",   "to",  "for", "of",    "and",  "or",   "on",   "in",        "at",
    "by",    "with", "from", "is",  "are", "be",    "will", "please", "that", "this",    "it",
    "as",    "its",  "their", "your", "we", "our",  "you",  "any",  "about", "regarding", "so",
    "up",    "can",  "could", "would",
};

// Words that say when or how, not what; each is its own stem.
constexpr std::array<std::string_view, 16> kFillers = {
    "now",      "asap",     "soon",     "here",     "back",       "today",      "again",      "there",
    "shortly",  "quickly",  "tomorrow", "directly", "promptly",   "urgently",   "internally", "immediately",
};

// Marks where the subject ends and the prose begins; a message without a subject gets no break.
constexpr std::string_view kSubjectBreak = "\n\x1F\n";

// "{month}/{day}", the day form the summary guard compares dates by.
std::string day_form(const obligations::DateMention& m) { return fmt::format("{}/{}", m.month, m.day); }

}  // namespace

obligations::ContentWords content_words(std::string_view text) {
  return obligations::content_words(text, kStopWords);
}

std::string message_text(const store::TriageMessage& message) {
  std::string out;
  if (message.subject) {
    out += *message.subject;
    out += kSubjectBreak;
  }
  // The snippet stands in only when the body is absent; a body that is present but empty is still
  // the one used.
  const std::optional<std::string>& text = message.body ? message.body : message.snippet;
  if (text) out += summarise::prose(*text, true);
  return out;
}

std::string source_text(std::span<const store::TriageMessage> messages) {
  std::string out;
  for (const store::TriageMessage& m : messages) {
    out += m.received_at;
    out += '\n';
    out += message_text(m);
    out += '\n';
  }
  return out;
}

// Length is measured after folding: "Send   it now" folds to "send it now", 11 bytes, and fails
// even where the text holds it. The minimum also stops an empty quote, which find() would match
// anywhere.
bool is_verbatim(std::string_view quote, std::string_view folded_text) {
  const std::string folded = fold(quote);
  return folded.size() >= kShortestQuote && folded_text.find(folded) != std::string_view::npos;
}

// Folds the message again on each call; Evidence in screen.cpp keeps the folded texts for repeated
// searches.
bool quoted_in(std::string_view quote, const store::TriageMessage& message) {
  return is_verbatim(quote, fold(message_text(message)));
}

bool is_a_listed_step(std::string_view quote) { return patterns::listed_step().search(quote); }

bool names_no_object(std::string_view action) {
  // A set, so a repeated word counts once. "Reply soon" leaves one word after the filler and names
  // no object; "Send report today" leaves two and passes.
  const obligations::ContentWords words = content_words(action);
  const auto objects = std::ranges::count_if(
      words, [](const std::string& w) { return std::ranges::find(kFillers, w) == kFillers.end(); });
  return objects < 2;
}

bool date_is_grounded(std::string_view due, std::string_view source) {
  const summarise::DateFilterResult kept = summarise::drop_unsupported_dates(due, source);
  if (kept.dropped > 0 || text::trim(kept.text).empty()) return false;
  const std::vector<obligations::DateMention> day_first = obligations::day_first_mentions(due);
  // Without a day-first mention the summary guard's verdict above is final.
  if (day_first.empty()) return true;
  // Both notations are brought to one form before comparing, so "14 August" in the due words
  // becomes "8/14" and matches a source that names that day in another way. Every day mentioned
  // must be found, not just one.
  std::set<std::string> named;
  for (const summarise::DateClaim& claim : summarise::date_claims(source)) named.insert(claim.begin(), claim.end());
  for (const obligations::DateMention& m : obligations::day_first_mentions(source)) named.insert(day_form(m));
  return std::ranges::all_of(day_first, [&](const obligations::DateMention& m) { return named.contains(day_form(m)); });
}

}  // namespace ovel::triage
