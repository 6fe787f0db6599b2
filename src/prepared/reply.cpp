// The reply prompt and the reading of the model's answer (reply.h).
#include "prepared/reply.h"

#include <fmt/format.h>

#include "brief/guards.h"
#include "summarise/prose.h"
#include "text/json.h"
#include "text/unicode.h"

namespace ovel::prepared {
namespace {

// Writes the text the model is asked to answer, and turns its raw answer into a draft, a reason
// for no reply, or an unusable result. build_prompt lays out labelled lines, the style text and
// then the fenced thread from thread_text. The caller renders the same thread unfenced, and
// read_answer takes that text as the source for its date and amount guards. The prompt and the
// guards therefore rest on the same messages, cut to the same length.
constexpr std::string_view kOwed = "WHAT IS OWED: {}\n";
constexpr std::string_view kReplyingTo = "REPLYING TO: {}\n";
constexpr std::string_view kNoName = "REPLYING TO: no name is known, so greet with no name (\"Hi,\")\n";
constexpr std::string_view kAsk = "THE ASK, IN THEIR WORDS: \"{}\"\n";
constexpr std::string_view kDeadline = "DEADLINE AS WRITTEN: {}\n";
constexpr std::string_view kThread = "\nTHREAD (oldest first):\n";
constexpr std::string_view kClosing = "\nWrite the reply as the JSON object your instructions describe.";
// The second slot touches the sender, so kFounderMark carries its own leading space and an empty
// string leaves no gap.
constexpr std::string_view kHeader = "--- {}{}, {}\nSubject: {}\n";
constexpr std::string_view kSender = "{} <{}>";
constexpr std::string_view kFounderMark = " (the founder)";
constexpr std::string_view kNoSubject = "(no subject)";

constexpr std::size_t kReasonCharacters = 200;
// Counted after the guards and the greeting fix, so a body that shrinks to seven words is unusable
// and one of eight passes.
constexpr std::size_t kMinWords = 8;

bool blank(std::string_view s) { return text::trim(s).empty(); }

// The message the reply greets: the ask's own, else the newest not sent by
// the founder (the newest of all when the founder has no addresses).
const store::StoredMessage* replied_to(const store::LedgerEntry& entry, std::span<const store::StoredMessage> thread,
                                       const noise::Owner& owner) {
  // The evidence message wins whoever sent it; ownership matters only to the fallback below.
  for (const store::StoredMessage& m : thread) {
    if (m.id == entry.evidence_message_id) return &m;
  }
  // back() on an empty span is undefined, so this test must come first. On a null result
  // build_prompt writes kNoName.
  if (thread.empty()) return nullptr;
  if (owner.addresses().empty()) return &thread.back();
  for (auto it = thread.rbegin(); it != thread.rend(); ++it) {
    if (!owner.is_me(it->from_email)) return &*it;
  }
  return nullptr;
}

}  // namespace

// read_answer looks up the keys body, note and no_reply by these exact names, and the rules refer
// to the THREAD and REPLYING TO labels above. Rename them in both places or not at all.
const std::string_view kSystemPrompt =
    "You draft email replies for a founder, in their voice, for them to review and send themselves. You never send "
    "anything.\n"
    "\n"
    "Rules:\n"
    "- Write the reply that does what is asked, or moves it forward, from the founder to the person who asked.\n"
    "- Use only facts in the THREAD. Where the reply needs something the thread does not contain (a date, a figure, "
    "a file, a decision), write a placeholder in square brackets, like [attach the deck] or [confirm the date].\n"
    "- Never promise a date, an amount or a commitment the thread does not show.\n"
    "- Short and plain: a greeting, two to five sentences, a sign-off with no name.\n"
    "- Greet the person by the name given in REPLYING TO, or with no name at all (\"Hi,\"); never by an email "
    "address.\n"
    "- The note is one sentence telling the founder what to check before sending.\n"
    "- If no email from the founder would do what is asked (it is done by paying, on a website or in an app, by "
    "phone, or the sender is an automated system that does not read replies), do not write one. Say so instead.\n"
    "\n"
    "Answer with only a JSON object: {\"body\": string, \"note\": string}, or, when no reply is needed, "
    "{\"no_reply\": string} with one short sentence saying why.";

std::optional<std::string> display_name(const store::StoredMessage& message) {
  if (!message.from_name) return std::nullopt;
  // A view into the message's own string; the return below makes the copy.
  std::string_view name = text::trim(*message.from_name);
  while (!name.empty() && (name.front() == '\'' || name.front() == '"')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == '\'' || name.back() == '"')) name.remove_suffix(1);
  // The second trim removes spaces that stood inside the quotation marks: '" Ann "' becomes ' Ann
  // ' and then 'Ann'.
  name = text::trim(name);
  if (name.empty() || name.find('@') != std::string_view::npos) return std::nullopt;
  return std::string(name);
}

std::string thread_text(std::span<const store::StoredMessage> thread, const noise::Owner& owner, bool fenced,
                        const fence::RandomSource& random) {
  std::string out;
  for (const store::StoredMessage& m : thread) {
    const auto name = display_name(m);
    std::string sender = name ? fmt::format(fmt::runtime(kSender), *name, m.from_email) : m.from_email;
    std::string subject = m.subject ? *m.subject : std::string(kNoSubject);
    // Only the prompt needs its header fields confined to one line; the unfenced text keeps them
    // as they were stored.
    if (fenced) {
      sender = fence::header_field(sender);
      subject = fence::header_field(subject);
    }
    out += fmt::format(fmt::runtime(kHeader), sender, owner.is_me(m.from_email) ? kFounderMark : "",
                       m.received_at, subject);
    // A body that is present wins even when empty; the snippet serves only when there is no body
    // at all.
    const std::string_view raw = m.body ? std::string_view(*m.body) : m.snippet ? std::string_view(*m.snippet) : "";
    const std::string whole = summarise::prose(raw, true);
    // The view points into whole, which must stay a named variable. The cut counts code points,
    // not bytes, so it cannot split a multi-byte character.
    const std::string_view prose = text::take_code_points(whole, kProseCharacters);
    out += fenced ? fence::outside(fence::Source::mail, {}, prose, random) : std::string(prose);
    out += '\n';
  }
  return out;
}

std::string build_prompt(const store::LedgerEntry& entry, std::span<const store::StoredMessage> thread,
                         const noise::Owner& owner, std::string_view style, const fence::RandomSource& random) {
  std::string out = fmt::format(fmt::runtime(kOwed), text::trim(entry.action_text));
  const store::StoredMessage* to = replied_to(entry, thread, owner);
  const auto name = to ? display_name(*to) : std::nullopt;
  // Both a missing message and a name that display_name rejects end in the line that asks for a
  // nameless greeting.
  out += name ? fmt::format(fmt::runtime(kReplyingTo), fence::header_field(*name)) : std::string(kNoName);
  out += fmt::format(fmt::runtime(kAsk), fence::header_field(text::trim(entry.evidence_quote)));
  if (entry.due_raw) out += fmt::format(fmt::runtime(kDeadline), fence::header_field(*entry.due_raw));
  out += style;
  out += kThread;
  out += thread_text(thread, owner, true, random);
  out += kClosing;
  return out;
}

// Compiled once, on the first call. Group 1 keeps the greeting words, while the address and its
// optional angle brackets lie outside it. The address must follow the greeting directly, so "Hi
// Ann" does not match.
const text::Regex& greeting_pattern() {
  static const text::Regex re(
      R"re((?i)^(\s*(?:hi|hey|hello|dear|greetings|good\s+(?:morning|afternoon|evening)))[ \t]+<?[^\s<>,;:!]+@[^\s<>,;:!]+>?)re");
  return re;
}

std::string no_address_in_greeting(std::string_view text) {
  const auto m = greeting_pattern().find(text);
  if (!m) return std::string(text);
  std::string out(m->str(1));
  // The pattern stops before a comma or colon, so the punctuation after the address survives.
  out += text.substr(m->end());
  return out;
}

Answered read_answer(std::string_view answer, std::string_view source) {
  const Answered unusable{Answered::Unusable{}};
  // Taking the outermost braces drops any chatter or code fence around the object. A stray brace
  // in that chatter widens the slice, and the parse then fails into Unusable.
  const std::size_t open = answer.find('{');
  const std::size_t close = answer.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return unusable;
  auto parsed = text::parse_json(answer.substr(open, close - open + 1));
  if (!parsed || !parsed->is_object()) return unusable;
  const text::Json& v = *parsed;

  // no_reply is read before body, so an answer with both counts as no reply. A blank no_reply
  // falls through to the body.
  if (auto it = v.find("no_reply"); it != v.end() && it->is_string()) {
    const std::string& why = it->get_ref<const std::string&>();
    if (!blank(why)) {
      return Answered{Answered::NoReply{std::string(text::take_code_points(text::trim(why), kReasonCharacters))}};
    }
  }
  auto body_it = v.find("body");
  if (body_it == v.end() || !body_it->is_string()) return unusable;
  std::string body;
  {
    const std::string& raw = body_it->get_ref<const std::string&>();
    body.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Drops a carriage return only in front of a line feed, as the loop below splits on line
      // feeds alone; a lone one stays.
      if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
      body += raw[i];
    }
  }
  std::optional<std::string> note;
  // A missing, blank or non-text note does not spoil the draft; it only leaves the note empty.
  if (auto it = v.find("note"); it != v.end() && it->is_string() && !blank(it->get_ref<const std::string&>())) {
    note = std::string(text::trim(it->get_ref<const std::string&>()));
  }

  std::size_t removed = 0;
  std::string joined;
  std::string_view rest = body;
  while (true) {
    const std::size_t cut = rest.find('\n');
    // On the last line cut is npos, so substr takes all that remains and the loop ends after
    // handling it.
    const std::string_view line = rest.substr(0, cut);
    if (blank(line)) {
      // Leading blank lines vanish and later runs shrink to one: "a", three blank lines and "b"
      // join as "a", one blank line and "b".
      if (!joined.empty() && !joined.ends_with("\n\n")) joined += '\n';
    } else {
      const brief::Guarded dated = brief::guard_dates(line, source);
      // Works on what the date guard left, so a sentence already dropped for its date is not
      // counted again for its amount.
      const brief::Guarded amounted = brief::guard_amounts(dated.text, source);
      removed += dated.removed + amounted.removed;
      if (!blank(amounted.text)) {
        joined += amounted.text;
        joined += '\n';
      }
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  std::string fixed = no_address_in_greeting(text::trim(joined));
  if (text::split_whitespace(fixed).size() < kMinWords) return unusable;
  return Answered{Answered::Draft{Drafted{.body = std::move(fixed), .note = std::move(note), .removed = removed}}};
}

}  // namespace ovel::prepared
