// The summary call's system prompt and user text (see run.h).
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "fence/fence.h"
#include "summarise/prose.h"
#include "summarise_run/run.h"
#include "text/unicode.h"

namespace ovel::summarise {
namespace {

// Turns one chain and its batch of new messages into the user text of a summary call. Computed
// facts come first, then any earlier summary, then each message under a header line with its
// prose, and finally a rewrite instruction when there was an earlier summary. The messages must
// come oldest first, since the last one is named as the most recent.
constexpr std::size_t kProseChars = 1200;

// A body that is present but empty still wins; the snippet serves only when there is no body. The
// view points into `m`.
std::string_view text_of(const store::StoredMessage& m) {
  if (m.body) return *m.body;
  if (m.snippet) return *m.snippet;
  return {};
}

std::string_view label_of(const store::StoredMessage& m) { return m.from_name ? *m.from_name : m.from_email; }

}  // namespace

const std::string_view kSystemPrompt =
    "You summarise one email conversation for a busy founder. Answer in exactly three labelled lines and nothing "
    "else:\n"
    "\n"
    "About: what this conversation is for, in one sentence.\n"
    "Standing: where it has got to, in one or two sentences.\n"
    "Waiting on: the person who owes the next move, or `nobody`.\n"
    "\n"
    "Write plainly. No preamble, no closing remark, no markdown.";

std::string build_prompt(const store::StoredChain& chain, std::span<const store::StoredMessage> messages) {
  std::string out = "FACTS (computed, not inferred):\n";
  out += fmt::format("- the conversation holds {} messages in total\n", chain.message_count);
  out += fmt::format("- {} of them are new since the last summary\n", messages.size());
  if (chain.first_message_at && chain.last_message_at) {
    out += fmt::format("- it runs from {} to {}\n", *chain.first_message_at, *chain.last_message_at);
  }
  std::vector<std::string_view> people;
  for (const auto& m : messages) {
    // Keeps the order of first appearance and compares labels, not addresses, so two senders with
    // the same display name are listed once.
    if (std::ranges::find(people, label_of(m)) == people.end()) people.push_back(label_of(m));
  }
  std::vector<std::string> shown;
  for (auto p : people) shown.push_back(fence::header_field(p));
  out += fmt::format("- the people writing are: {}\n", fmt::join(shown, ", "));
  if (!messages.empty()) {
    out += fmt::format("- the most recent message is from {}, at {}\n", fence::header_field(label_of(messages.back())),
                       messages.back().received_at);
  }
  if (chain.summary) out += fmt::format("\nSUMMARY SO FAR:\n{}\n", *chain.summary);
  out += "\nNEW MESSAGES:\n";
  for (const auto& m : messages) {
    out += fmt::format("\n--- {} <{}> \u2014 {} \u2014 {}\n", fence::header_field(label_of(m)), fence::header_field(m.from_email),
                       m.received_at, m.subject ? fence::header_field(*m.subject) : std::string("(no subject)"));
    std::string said = prose(text_of(m), true);
    // The cap counts code points, not bytes, and the ellipsis marks a cut: 1200 pass whole, 1201
    // become the first 1200 plus the ellipsis.
    if (text::code_points(said) > kProseChars) said = std::string(text::take_code_points(said, kProseChars)) + "\u2026";
    out += fence::outside(fence::Source::mail, {}, said);
    out += "\n";
  }
  // Without this line the model would see the old summary with no word that it must still be
  // covered.
  if (chain.summary) out += "\nRewrite the three lines so they cover the whole conversation, not only the new messages.\n";
  return out;
}

}  // namespace ovel::summarise
