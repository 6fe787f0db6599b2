// Task titles and the texts they rest on (see title.h).
#include "filing/title.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "filing/kinds.h"
#include "noise/machine.h"
#include "text/unicode.h"

namespace ovel::filing {
namespace {

// Matched against lower-cased pieces in topic_words, so entries must be lower-case. A word added
// here stops counting both as a link between a task and a candidate and as an overlap between
// subject and action.
constexpr std::array<std::string_view, 45> kFillerWords = {
    "the",    "and",    "for",     "with",    "from",  "about",  "your",      "you",  "their",
    "this",   "that",   "have",    "into",    "send",  "reply",  "review",    "follow", "check",
    "update", "confirm", "share",  "call",    "email", "please", "make",      "need", "needs",
    "get",    "set",    "back",    "regarding", "let", "know",   "provide",   "any",  "all",
    "our",    "has",    "are",     "was",     "will",  "can",    "re",        "fwd",  "fw"};

// Words that are never a display name, compared lower-cased.
constexpr std::array<std::string_view, 28> kNameWords = {
    "the",      "team",     "dr",      "mr",           "mrs",          "ms",       "prof",
    "sir",      "support",  "security", "billing",     "info",         "customer", "customers",
    "service",  "services", "care",    "notifications", "notification", "no-reply", "noreply",
    "admin",    "accounts", "account", "hello",        "help",         "from",     "at"};

// Each cut off with what follows it, in this order.
constexpr std::array<std::string_view, 6> kNameSeparators = {" via ", " | ", " (", " - ", " \u2013 ", " from "};

// Lets name_from_address step over the middle label of endings such as "co.uk".
constexpr std::array<std::string_view, 7> kSecondLevelLabels = {"com", "org", "net", "gov", "edu", "co", "ac"};

// Compared lower-cased, without trailing "!", "." and "?".
constexpr std::array<std::string_view, 13> kEmptySubjects = {
    "(no subject)", "checking in", "follow up", "following up", "hello",  "hey",    "hi",
    "no subject",   "question",    "quick question", "thank you", "thanks", "update"};

// One character long, which is why clip_words sets aside exactly one.
constexpr std::string_view kEllipsis = "\u2026";

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::ranges::find(list, word) != list.end();
}

// Strips the code points for which `drop` holds from the end (and the start).
template <class Pred>
std::string strip_end(std::string_view s, Pred drop) {
  // Works on code points, so the predicate sees whole characters and the cut cannot fall inside a
  // UTF-8 sequence.
  std::u32string u = text::to_u32(s);
  while (!u.empty() && drop(u.back())) u.pop_back();
  return text::to_utf8(u);
}
template <class Pred>
std::string strip_both(std::string_view s, Pred drop) {
  std::u32string u = text::to_u32(s);
  while (!u.empty() && drop(u.back())) u.pop_back();
  std::size_t from = 0;
  while (from < u.size() && drop(u[from])) ++from;
  return text::to_utf8(std::u32string_view(u).substr(from));
}
bool not_alphanumeric(char32_t c) { return !text::is_alphanumeric(c); }

// The first character upper-cased (full mapping), the rest as it is.
std::string upper_first(std::string_view s) {
  const auto first = text::first_code_point(s);
  if (!first) return std::string(s);
  // Only the first character's own bytes are replaced. Its upper case may be longer than the
  // original, so the result's length can differ from the input's.
  return text::to_upper(s.substr(0, first->length)) + std::string(s.substr(first->length));
}

bool any_letter(std::string_view s) {
  return std::ranges::any_of(text::to_u32(s), [](char32_t c) { return text::is_alphabetic(c); });
}

// The token rule: a piece trimmed of non-alphanumerics at both ends, at
// least 2 characters, a letter among them, no name word; capitalised.
std::optional<std::string> token(std::string_view piece) {
  // Trimming comes first, so the length and name-word tests see the bare word: "(anna)," gives
  // "Anna", "J." shrinks to one character and is refused, and "Dr." becomes the listed "dr".
  const std::string t = strip_both(piece, not_alphanumeric);
  if (text::code_points(t) < 2 || !any_letter(t) || listed(kNameWords, text::to_lower(t))) return std::nullopt;
  return upper_first(t);
}

// Strips every character of `chars` from both ends.
std::string_view strip_chars(std::string_view s, std::string_view chars) {
  const std::size_t from = s.find_first_not_of(chars);
  // A text made up only of the stripped characters ends here, so the search from the back below is
  // sure to find something.
  if (from == std::string_view::npos) return {};
  return s.substr(from, s.find_last_not_of(chars) - from + 1);
}

std::vector<std::string_view> split_on(std::string_view s, auto is_cut) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Runs one step past the last byte so that the end counts as a cut and the final piece is kept.
  // Empty pieces are kept too: "a..b" split at dots gives "a", "" and "b". The pieces are views
  // into the input, which must outlive them.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || is_cut(s[i])) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::optional<std::string> name_from_display(std::string_view given) {
  std::string_view name = text::trim(strip_chars(text::trim(given), "\"'"));
  // A display name holding an "@" is really an address, so none is returned and display_name turns
  // to the address itself.
  if (name.empty() || name.find('@') != std::string_view::npos) return std::nullopt;
  for (std::string_view sep : kNameSeparators) {
    // The cuts add up, each applied to what the one before left: "Anna Berg via Shop (EU)" ends as
    // "Anna Berg".
    if (const std::size_t at = name.find(sep); at != std::string_view::npos) name = name.substr(0, at);
  }
  if (const std::size_t comma = name.find(','); comma != std::string_view::npos) {
    const std::string_view after = name.substr(comma + 1);
    // A single word before the comma is read as a surname first: "Berg, Anna" continues with "
    // Anna". "Anna Berg, Sales" has a space before the comma and stays whole, which also leads to
    // "Anna".
    if (!text::trim(after).empty() && name.substr(0, comma).find(' ') == std::string_view::npos) name = after;
  }
  for (std::string_view piece : text::split_whitespace(name)) {
    // The first acceptable piece wins, so "Dr. Anna Berg" gives "Anna". "Support Team" has no
    // acceptable piece and yields none.
    if (auto t = token(piece)) return t;
  }
  return std::nullopt;
}

std::optional<std::string> name_from_address(std::string_view given) {
  // Lower-cased first because role_mailbox is case-sensitive.
  const std::string address = text::to_lower_ascii(strip_chars(text::trim(given), "<>"));
  const std::size_t at = address.find('@');
  if (at == std::string::npos) return std::nullopt;
  // A role or machine mailbox says nothing about a person, so the name comes from the domain
  // instead of the local part.
  if (role_mailbox(address) || noise::machine_sender(address)) {
    std::vector<std::string_view> labels;
    for (std::string_view l : split_on(std::string_view(address).substr(at + 1), [](char c) { return c == '.'; }))
      if (!l.empty()) labels.push_back(l);
    if (labels.empty()) return std::nullopt;
    // Takes the label before the last. The labels mail, example, com give "Example"; for example,
    // co, uk the pick is "co", so it moves one to the left. That step needs more than two labels,
    // since with two the index is already 0 and would wrap.
    std::size_t i = labels.size() == 1 ? 0 : labels.size() - 2;
    if (labels.size() > 2 && listed(kSecondLevelLabels, labels[i])) --i;
    return token(labels[i]);
  }
  // Digits cut as well, so "anna.berg42" gives "Anna". With "a.berg" the first piece is too short
  // and the answer is "Berg".
  const auto cut = [](char c) { return c == '.' || c == '_' || c == '-' || c == '+' || (c >= '0' && c <= '9'); };
  for (std::string_view piece : split_on(std::string_view(address).substr(0, at), cut)) {
    if (auto t = token(piece)) return t;
  }
  return std::nullopt;
}

// Whether one of the text's maximal alphanumeric runs, lower-cased, is the
// name lower-cased.
bool mentions(std::string_view text, std::string_view name) {
  const std::string wanted = text::to_lower(name);
  std::u32string run;
  // Tests the run just finished and clears it whatever the outcome, so the next run starts empty.
  const auto ends_run = [&] {
    const bool hit = !run.empty() && text::to_lower(text::to_utf8(run)) == wanted;
    run.clear();
    return hit;
  };
  for (char32_t c : text::to_u32(text)) {
    if (text::is_alphanumeric(c)) {
      run.push_back(c);
    } else if (ends_run()) {
      return true;
    }
  }
  // A text that ends in a letter or digit leaves its last run untested by the loop. "Call Anna" is
  // found only here.
  return ends_run();
}

std::string collapse_white_space(std::string_view s) {
  std::string out;
  for (std::string_view piece : text::split_whitespace(s)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

bool subject_says_nothing(std::string_view clipped) {
  std::string lower = text::to_lower(clipped);
  while (!lower.empty() && (lower.back() == '!' || lower.back() == '.' || lower.back() == '?')) lower.pop_back();
  return listed(kEmptySubjects, lower);
}

bool share_a_word(const std::set<std::string>& a, const std::set<std::string>& b) {
  return std::ranges::any_of(a, [&](const std::string& w) { return b.contains(w); });
}

std::string clean_action(std::string_view action) {
  std::string_view a = text::trim(action);
  while (!a.empty() && (a.back() == ':' || a.back() == ';' || a.back() == ',' || a.back() == '.')) a.remove_suffix(1);
  // Removing punctuation can bare a space, as in "call Anna :", so the text is trimmed again
  // before its first letter is capitalised.
  a = text::trim(a);
  return a.empty() ? std::string() : upper_first(a);
}

}  // namespace

const text::Regex& reply_to_message_pattern() {
  static const text::Regex re(
      R"((?i)\b(reply|respond|write back|get back)\s+to\s+(this|the|that|their|his|her|the\s+sender's)\s+(e-?mail|message|mail|thread|note)\b)");
  return re;
}
const text::Regex& reply_to_them_pattern() {
  static const text::Regex re(R"((?i)\b(reply|respond|write back|get back)\s+to\s+(them|him|her|the\s+sender|sender)\b)");
  return re;
}
const text::Regex& the_message_pattern() {
  static const text::Regex re(
      R"((?i)\b(this|that|the\s+above|the\s+below|the\s+following|the\s+attached)\s+(e-?mail|message|mail|thread|note)\b)");
  return re;
}
const text::Regex& bare_reply_pattern() {
  // Group 3 is the word after the verb, if there is one; resolve_deixis uses it to see whether a
  // "to" already follows.
  static const text::Regex re(R"((?i)^(reply|respond)\b(\s+(\w+))?)");
  return re;
}
const text::Regex& subject_prefix_pattern() {
  // Matches one prefix at a time, either a reply or forward mark with an optional counter
  // ("Re[2]:") or a bracketed tag. clean_subject repeats it for stacked prefixes.
  static const text::Regex re(R"((?i)^\s*(((re|fwd?|fw|aw|sv|wg|tr)\s*(\[\d+\])?\s*:)|\[[^\]]*\])\s*)");
  return re;
}

std::set<std::string> topic_words(std::string_view text) {
  std::set<std::string> out;
  const std::u32string lower = text::to_u32(text::to_lower(text));
  std::size_t start = 0;
  // The end of the text acts as a separator, so the last word is handled like the others.
  for (std::size_t i = 0; i <= lower.size(); ++i) {
    if (i < lower.size() && text::is_alphanumeric(lower[i])) continue;
    const std::u32string_view piece = std::u32string_view(lower).substr(start, i - start);
    start = i + 1;
    if (piece.size() < 3) continue;
    // Plain numbers are dropped because they would link unrelated texts. "Send the Q3 invoice 2024
    // to Berg" leaves "berg" and "invoice": "send" and "the" are fillers, "q3" and "to" are too
    // short.
    if (std::ranges::all_of(piece, [](char32_t c) { return c >= U'0' && c <= U'9'; })) continue;
    std::string w = text::to_utf8(piece);
    if (!listed(kFillerWords, w)) out.insert(std::move(w));
  }
  return out;
}

std::string clip_words(std::string_view text, std::size_t max) {
  if (text::code_points(text) <= max) return std::string(text);
  // One character is kept free for the ellipsis. With max 0 the result is the ellipsis alone, one
  // character more than asked for.
  std::string_view prefix = max == 0 ? std::string_view() : text::take_code_points(text, max - 1);
  // Backs up to the last space only if that keeps at least half of the prefix, so one long word
  // cannot swallow most of the text. With max 10, "Send invoice today" has the prefix "Send invo",
  // the space at 4 passes against 9 / 2 = 4, and the result is "Send…".
  if (const std::size_t space = prefix.rfind(' '); space != std::string_view::npos && space >= prefix.size() / 2) {
    prefix = prefix.substr(0, space);
  }
  return strip_end(prefix, not_alphanumeric) + std::string(kEllipsis);
}

std::optional<std::string> display_name(std::optional<std::string_view> name, std::string_view address) {
  if (name) {
    if (auto found = name_from_display(*name)) return found;
  }
  return name_from_address(address);
}

std::optional<std::string_view> address_token(std::string_view text) {
  std::size_t i = 0;
  std::size_t start = 0;
  // A run is the stretch between two cut characters, and the first one containing an "@" is the
  // answer. It is returned as a view into the caller's text.
  const auto run_ok = [&](std::size_t end) { return text.substr(start, end - start).find('@') != std::string_view::npos; };
  while (i < text.size()) {
    const auto cp = text::first_code_point(text.substr(i));
    // A byte that does not decode counts as one replacement character of length 1. That is no cut,
    // and the scan still moves forward.
    const std::size_t len = cp ? cp->length : 1;
    const char32_t c = cp ? cp->value : U'\uFFFD';
    const bool cut = text::is_white_space(c) || c == U'(' || c == U')' || c == U',' || c == U';' || c == U'<' ||
                     c == U'>';
    if (cut) {
      if (run_ok(i)) return text.substr(start, i - start);
      start = i + len;
    }
    i += len;
  }
  if (run_ok(text.size())) return text.substr(start);
  return std::nullopt;
}

std::optional<std::string> counterparty(std::string_view ball_in_court, std::string_view owed_by,
                                        const std::optional<SenderFacts>& sender, const noise::Owner& owner) {
  // Sources are tried in order: the sender of mail that is not outbound, the address in owed_by
  // when the ball is with them, then the recipients. Once a branch has its address, its answer is
  // final, even if no name comes out of it.
  if (sender && sender->direction != "out" && sender->direction != "outbound" &&
      !owner.is_me(text::to_lower(text::trim(sender->from_email)))) {
    return display_name(sender->from_name, sender->from_email);
  }
  if (ball_in_court == "them") {
    if (auto t = address_token(owed_by); t && !owner.is_me(text::to_lower(text::trim(*t)))) {
      return display_name(std::nullopt, *t);
    }
  }
  if (sender && sender->to_emails) {
    for (std::string_view line : split_on(*sender->to_emails, [](char c) { return c == '\n'; })) {
      line = text::trim(line);
      // Blank lines are passed over and the first other line decides. If it holds no address the
      // answer is none, and later recipients are not tried.
      if (line.empty()) continue;
      const auto t = address_token(line);
      if (!t) return std::nullopt;
      std::optional<std::string_view> name = text::trim(line.substr(0, line.find('<')));
      // A line without "<" is taken whole, address included. The "@" gives that away, and the name
      // is then left to the address.
      if (name->empty() || name->find('@') != std::string_view::npos) name.reset();
      return display_name(name, *t);
    }
  }
  return std::nullopt;
}

std::string resolve_deixis(std::string_view action, std::string_view name) {
  const auto verb_to_name = [&](const text::Match& m) { return fmt::format("{} to {}", m.str(1), name); };
  // The order matters. Run first, this turns "Reply to this email" into "Reply to Anna"; had
  // the_message_pattern come before it, "this email" would already have become "Anna's email".
  std::string out = reply_to_message_pattern().replace_all(action, verb_to_name);
  out = reply_to_them_pattern().replace_all(out, verb_to_name);
  out = the_message_pattern().replace_all(out, [&](const text::Match&) { return fmt::format("{}'s email", name); });
  if (auto m = bare_reply_pattern().find(out)) {
    const auto next = m->group(3);
    // Runs last, when the rules above have already put "to" after the verbs they changed, so no
    // name is inserted twice. "Reply with the dates" becomes "Reply to Anna with the dates", and a
    // bare "Reply" becomes "Reply to Anna".
    if (!next || text::to_lower(*next) != "to") {
      const auto verb = *m->span(1);
      out = fmt::format("{} to {}{}", m->str(1), name, std::string_view(out).substr(verb.end));
    }
  }
  return out;
}

std::optional<std::string> clean_subject(std::string_view subject, std::optional<std::string_view> name) {
  std::string s = collapse_white_space(subject);
  // Each pass removes one prefix, so "Re: Fwd: [list] Invoice" takes three passes to reach
  // "Invoice".
  while (auto m = subject_prefix_pattern().find(s)) {
    // An empty match would erase nothing and repeat forever.
    if (m->end() == 0) break;
    s.erase(0, m->end());
  }
  std::string_view v = text::trim(s);
  while (!v.empty() && (v.back() == ',' || v.back() == '-' || v.back() == ':' || v.back() == ';')) v.remove_suffix(1);
  v = text::trim(v);
  if (name && !name->empty() && v.size() >= name->size() &&
      text::to_lower_ascii(v.substr(0, name->size())) == text::to_lower_ascii(*name) &&
      text::starts_character(v, name->size())) {
    v.remove_prefix(name->size());
    while (!v.empty()) {
      const auto cp = text::first_code_point(v);
      if (cp && text::is_alphanumeric(cp->value)) break;
      v.remove_prefix(cp ? cp->length : 1);
    }
  }
  std::string clipped = clip_words(v, 40);
  if (clipped.empty() || subject_says_nothing(clipped)) return std::nullopt;
  return clipped;
}

std::string title(std::string_view action, std::optional<std::string_view> name,
                  std::optional<std::string_view> subject) {
  std::string act = clean_action(action);
  // Must precede the mentions() test below, since putting the name into the action often makes a
  // separate mention needless.
  if (name) act = resolve_deixis(act, *name);
  // Also true without a name, meaning there is no name left to add. The branches that read *name
  // rely on this.
  const bool named = !name || mentions(act, *name);

  std::optional<std::string> retained;
  if (subject) {
    retained = clean_subject(*subject, name);
    // A subject sharing a topic word with the action would mostly repeat it, so it is dropped.
    if (retained && share_a_word(topic_words(*retained), topic_words(act))) retained.reset();
  }

  std::optional<std::string> extra;
  if (named) {
    extra = retained;
  } else {
    // For an action that does not mention Anna, the addition is "Anna: " with the subject, or just
    // "Anna".
    extra = retained ? fmt::format("{}: {}", *name, *retained) : std::string(*name);
  }
  if (!extra) return clip_words(act, kTitleMax);

  const std::size_t act_len = text::code_points(act);
  const std::size_t extra_len = text::code_points(*extra);
  // The 3 stands for the space and the two parentheses around the addition.
  if (act_len + 3 + extra_len <= kTitleMax) return fmt::format("{} ({})", act, *extra);
  // The guard keeps the unsigned subtraction from wrapping. An action of 60 characters leaves 17
  // for a clipped addition; one of 70 leaves 7, below the minimum of 12, and goes on to the cases
  // below.
  const std::size_t room = act_len >= 77 ? 0 : 77 - act_len;
  if (room >= 12) return fmt::format("{} ({})", act, clip_words(*extra, room));
  // Here the name matters more than the end of the action: the subject is given up, the name stays
  // whole and the action is clipped. A name of 4 characters leaves 73 for the action.
  if (!named) {
    const std::size_t name_len = text::code_points(*name);
    return fmt::format("{} ({})", clip_words(act, name_len >= 77 ? 0 : 77 - name_len), *name);
  }
  return clip_words(act, kTitleMax);
}

}  // namespace ovel::filing
