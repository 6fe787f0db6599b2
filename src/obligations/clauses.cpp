// Clause and completion rules (see clauses.h).
#include "obligations/clauses.h"

#include <algorithm>
#include <array>
#include <utility>

#include "obligations/chars.h"
#include "obligations/patterns.h"
#include "obligations/words.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace ovel::obligations {
namespace {

struct Irregular {
  std::string_view verb;
  std::array<std::string_view, 3> forms;  // unused slots are empty
};

// completed_forms looks a verb up here by exact match, and a row replaces the regular guesses
// altogether. A regular form that is still wanted must therefore be listed, as "launched" is
// beside "live".
constexpr std::array<Irregular, 34> kIrregular = {{
    {"send", {"sent"}},          {"make", {"made"}},
    {"do", {"done", "did"}},     {"write", {"written", "wrote"}},
    {"set", {"set"}},            {"put", {"put"}},
    {"get", {"got", "gotten"}},  {"build", {"built"}},
    {"pay", {"paid"}},           {"give", {"given", "gave"}},
    {"take", {"taken", "took"}}, {"buy", {"bought"}},
    {"find", {"found"}},         {"bring", {"brought"}},
    {"run", {"ran", "run"}},     {"begin", {"begun", "began"}},
    {"choose", {"chosen", "chose"}}, {"draw", {"drawn", "drew"}},
    {"lead", {"led"}},           {"leave", {"left"}},
    {"meet", {"met"}},           {"read", {"read"}},
    {"sell", {"sold"}},          {"tell", {"told"}},
    {"think", {"thought"}},      {"forward", {"forwarded"}},
    {"upload", {"uploaded"}},    {"ship", {"shipped"}},
    {"hold", {"held"}},          {"show", {"shown", "showed"}},
    {"sign", {"signed"}},        {"launch", {"launched", "live"}},
    {"complete", {"completed", "complete", "done"}},
    {"finish", {"finished", "done"}},
}};

// The pieces of `s` cut at every match of `re`, trimmed, empty ones dropped.
std::vector<std::string_view> trimmed_pieces(std::string_view s, const text::Regex& re) {
  // The pieces are views into `s`, so they must not outlive the text behind it.
  std::vector<std::string_view> out;
  for (std::string_view piece : re.split(s)) {
    piece = text::trim(piece);
    if (!piece.empty()) out.push_back(piece);
  }
  return out;
}

// Index of the first piece sharing the most words with `wanted`.
std::size_t best_piece(const std::vector<std::string_view>& pieces, const WordSet& wanted) {
  // The strict comparison keeps the earliest piece on a tie. An empty list also gives 0, so
  // callers must rule that case out before they index with the result.
  std::size_t best = 0;
  std::size_t best_score = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::size_t score = shared_count(words_of(pieces[i]), wanted);
    if (i == 0 || score > best_score) {
      best = i;
      best_score = score;
    }
  }
  return best;
}

// The offer test comes first, so a text that matches both patterns is an Offer.
Condition class_of(std::string_view text) {
  if (patterns::offer().search(text)) return Condition::Offer;
  if (patterns::gated().search(text)) return Condition::Gated;
  return Condition::Unconditional;
}

// The first word of the action, lower-cased, after at most one leading "to"
// or "please"; empty when there is none.
std::string action_verb(std::string_view action) {
  // `first` stays empty only until the first word is seen, which limits the skipping to one word:
  // "To send the deck" gives "send", but "please to send" gives "to". The callback cannot end the
  // walk, so `done` makes it ignore the remaining words.
  std::string first;
  std::string verb;
  bool done = false;
  chars::for_each_alnum_run(action, [&](std::string_view run) {
    if (done) return;
    std::string word = text::to_lower(run);
    if (first.empty()) {
      first = word;
      if (word == "to" || word == "please") return;
      verb = std::move(word);
    } else {
      verb = std::move(word);
    }
    done = true;
  });
  return verb;
}

// The verb comes from action_verb as a run of letters and digits, so it brings no regex
// metacharacters into the pattern.
bool completion_matches(std::string_view sentence, std::string_view verb) {
  const auto re = text::Regex::compile(patterns::completion_pattern(verb));
  return re.has_value() && re->search(sentence);
}

}  // namespace

WordSet words_of(std::string_view text) {
  WordSet words;
  chars::for_each_alnum_run(text::to_lower(text), [&](std::string_view run) {
    if (text::code_points(run) >= 3) words.emplace(run);
  });
  return words;
}

std::string_view sentence_for(std::string_view quote, std::string_view action) {
  std::vector<std::string_view> sentences;
  std::size_t start = 0;
  // The loop runs one step past the last byte so that a final sentence without a closing mark is
  // also collected: "Hi. Send it" gives "Hi" at index 2 and "Send it" at index 11. Comparing bytes
  // is enough, since the four cut marks are ASCII and never occur inside a longer UTF-8 character.
  for (std::size_t i = 0; i <= quote.size(); ++i) {
    if (i < quote.size() && std::string_view(".!?\n").find(quote[i]) == std::string_view::npos) continue;
    const std::string_view piece = text::trim(quote.substr(start, i - start));
    if (!piece.empty()) sentences.push_back(piece);
    start = i + 1;
  }
  if (sentences.empty()) return quote;
  return sentences[best_piece(sentences, words_of(action))];
}

std::vector<std::string_view> clauses_for(std::string_view quote, std::string_view action) {
  const std::string_view sentence = sentence_for(quote, action);
  std::vector<std::string_view> pieces = trimmed_pieces(sentence, patterns::split());
  // A sentence made up of separators alone has no pieces; returning it whole keeps the result
  // non-empty, which callers that use back() depend on.
  if (pieces.empty()) return {sentence};
  const std::size_t best = best_piece(pieces, words_of(action));
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < best; ++i) {
    if (patterns::opens().search(pieces[i])) out.push_back(pieces[i]);
  }
  // The best clause must stay last, because reports_done and speaker_commits fetch it with back().
  out.push_back(pieces[best]);
  return out;
}

Condition conditional(std::string_view quote, std::string_view action) {
  Condition strongest = class_of(action);
  for (std::string_view clause : clauses_for(quote, action)) {
    // Offer is the lowest enum value, so no later clause can change the result. The std::min below
    // relies on the same order: Unconditional (2) followed by a Gated (1) clause gives Gated.
    if (strongest == Condition::Offer) break;
    strongest = std::min(strongest, class_of(clause));
  }
  return strongest;
}

std::vector<std::string> completed_forms(std::string_view verb) {
  for (const Irregular& row : kIrregular) {
    if (row.verb != verb) continue;
    std::vector<std::string> forms;
    for (std::string_view form : row.forms) {
      if (!form.empty()) forms.emplace_back(form);
    }
    return forms;
  }
  // The guesses are spelling variants of which one is expected to be a real word: "plan" gives
  // "planed", "pland" and "planned", while "reply" gives "replyed", "replyd", "replied" and
  // "replyyed".
  const std::string base(verb);
  std::vector<std::string> forms = {base + "ed", base + "d"};
  if (base.ends_with('y')) forms.push_back(base.substr(0, base.size() - 1) + "ied");
  // The byte length of the last character is used so that a letter of several bytes is doubled
  // whole rather than split.
  const std::size_t last = chars::before(base, base.size()).len;
  forms.push_back(base + base.substr(base.size() - last) + "ed");
  return forms;
}

bool reports_done(std::string_view quote, std::string_view action) {
  const std::string_view sentence = sentence_for(quote, action);
  // This veto has to come before the positive tests, since a question or a condition can contain
  // the same completed verb as a report.
  if (patterns::done_asks().search(sentence)) return false;
  const std::string verb = action_verb(action);
  // One-letter verbs are left out of the completion test; the notice and state tests below still
  // apply to them.
  if (text::code_points(verb) >= 2 && completion_matches(sentence, verb)) return true;
  if (patterns::notice().search(sentence)) return true;
  // The state pattern sees only the best clause, whereas the tests above read the whole sentence,
  // so a state mentioned in a neighbouring clause does not count.
  return patterns::state().search(clauses_for(quote, action).back());
}

bool is_machine_written(std::string_view text) {
  return patterns::seconds().search(text) || patterns::iso_instant().search(text);
}

}  // namespace ovel::obligations
