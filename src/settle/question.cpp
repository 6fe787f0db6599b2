// Settle questions and answers (see question.h).
#include "settle/question.h"

#include <fmt/format.h>

#include "text/unicode.h"

namespace ovel::settle {
namespace {

// Builds the prompt for one settle question and reads the reply. render lays out claim, evidence
// and later messages, either fenced for the model or plain, and settled looks for the quoted
// sentence in the source it is given, which should be the plain form. merely_restates is a
// separate second test, needed because the plain form also contains the claim and the evidence, so
// a quote of either would be found there. Both tests compare through fold, so case and line
// wrapping don't matter.
constexpr std::string_view kInstructions =
    "You are checking whether one thing a person owes has already been settled by a later message in the same "
    "conversation.\n"
    "\n"
    "You are shown THE CLAIM, the sentence it was taken from, and the newest messages in that conversation.\n"
    "\n"
    "Answer in exactly two lines:\n"
    "\n"
    "SETTLED: yes | no\n"
    "QUOTE: <the exact sentence from the conversation that settles it, or nothing>\n"
    "\n"
    "Say yes ONLY when a message shows the thing was done, cancelled, or is no longer wanted. Someone promising to "
    "do it later is not settled. Someone discussing it is not settled. Someone thanking the person for something "
    "else is not settled.\n"
    "\n"
    "The quote must be copied character for character from the messages shown above. If you cannot copy such a "
    "sentence, answer no.\n"
    "\n"
    "No is the ordinary answer and it is never wrong to give it. Only a sentence in front of you can make it yes.\n";

std::string as_mail(std::string_view text, bool fenced, const fence::RandomSource& random) {
  if (!fenced) return std::string(text);
  return fence::outside(fence::Source::mail, {}, text, random);
}

std::string_view trim_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

}  // namespace

const std::string_view kSettleInstructions = kInstructions;

std::string render(std::string_view claim, std::string_view taken_from, std::span<const store::StoredMessage> messages,
                   bool fence, const fence::RandomSource& random) {
  std::string out = "THE CLAIM:\n";
  out += as_mail(claim, fence, random);
  out += "\n\nIT WAS TAKEN FROM:\n";
  out += as_mail(taken_from, fence, random);
  out += "\n\nTHE CONVERSATION SINCE:\n";
  for (const store::StoredMessage& m : messages) {
    out += fmt::format("\n--- {} \u2014 {}\n", m.from_email, m.received_at);
    const std::string_view text = m.body ? std::string_view(*m.body)
                                  : m.snippet ? std::string_view(*m.snippet)
                                              : std::string_view("(no text)");
    out += as_mail(text, fence, random);
    out += '\n';
  }
  return out;
}

Settled settled(std::string_view answer, std::string_view source) {
  // ASCII lower-casing keeps byte offsets, and no other letter lower-cases
  // into the ASCII words looked for.
  const std::string lower = text::to_lower_ascii(answer);
  // The label and its one space must match the answer format in kInstructions; rewording it there
  // alone would turn a yes into a no.
  if (lower.find("settled: yes") == std::string::npos) return {};
  const std::size_t at = lower.find("quote:");
  if (at == std::string::npos) return {.kind = Settled::Kind::unsupported};
  std::string_view line = answer.substr(at + 6);
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::string_view quote = text::trim(trim_quotes(text::trim(line)));
  // The floor of 12 keeps out an empty quote, which find would match at position 0, and short
  // words such as done that could occur anywhere.
  if (text::code_points(quote) >= 12 && fold(source).find(fold(quote)) != std::string::npos)
    return {.kind = Settled::Kind::settled, .quote = std::string(quote)};
  return {.kind = Settled::Kind::unsupported};
}

bool merely_restates(std::string_view quote, std::string_view action, std::string_view evidence_quote) {
  const std::string q = fold(quote);
  const std::string e = fold(evidence_quote);
  // Containment is tested one way: a quote inside the evidence is refused, while a longer one that
  // holds the evidence and more is not.
  return q == fold(action) || e.find(q) != std::string::npos;
}

std::string fold(std::string_view text) {
  std::string joined;
  for (std::string_view piece : text::split_whitespace(text)) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  return text::to_lower(joined);
}

}  // namespace ovel::settle
