/*
 * Builds the texts that frame a conversation and applies small rules to the model's answers and to
 * long text. The wording comes from harness/sentences.h and is filled through fmt::runtime, so a
 * template and the arguments passed to it have to change together. install_shell does the
 * assembly: each message goes in behind the system messages already at the front, and memory_note
 * writes the last of them.
 */
#include "harness/prompt.h"

#include <fmt/format.h>

#include <algorithm>

#include "harness/sentences.h"
#include "store/assistant/rehome.h"
#include "text/unicode.h"

namespace ovel::harness {

Identity turn_identity(const agents::Agent* agent, store::Store* store, const std::vector<ChatMessage>& messages) {
  Identity id;
  if (agent) id.tier = agent->tier;
  if (agent && !agent->account.empty()) {
    id.account = agent->account;
  } else if (store) {
    // Two checks: the read can fail, or succeed and find no primary account. Both leave the
    // account empty.
    auto primary = store::primary_account(*store);
    if (primary && *primary) id.account = std::string((*primary)->view());
  }
  for (const ChatMessage& m : messages)
    if (m.role == "user") id.founder_words.push_back(m.content);
  return id;
}

}  // namespace ovel::harness

namespace ovel::harness::prompt {

std::string memory_note(const std::vector<store::MemoryEntry>& entries) {
  std::string note(sentence::kMemoryRule);
  // With no entries the rule still goes out, so the model knows how to keep a first one.
  if (entries.empty()) return note;
  note += sentence::kMemoryHeading;
  // The outer loop sets the order of the groups; inside a group the entries keep the order they
  // came in.
  for (std::string_view ns : sentence::kMemoryNamespaces) {
    if (std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.ns == ns; })) continue;
    note += fmt::format(fmt::runtime(sentence::kMemoryGroup), ns);
    // Summary "likes short replies" with path "preferences/tone" becomes "  - likes short replies
    // [preferences/tone]" under "preferences:".
    for (const store::MemoryEntry& e : entries)
      if (e.ns == ns) note += fmt::format(fmt::runtime(sentence::kMemoryLine), e.summary, e.path);
  }
  return note;
}

}  // namespace ovel::harness::prompt

namespace ovel::harness::turn {
namespace {

// Counts only the unbroken run at the front; a system message after a user message is not reached.
std::size_t leading_system(const std::vector<text::Json>& conversation) {
  std::size_t i = 0;
  while (i < conversation.size() && conversation[i].is_object()) {
    auto role = conversation[i].find("role");
    if (role == conversation[i].end() || !role->is_string() || role->get_ref<const std::string&>() != "system") break;
    ++i;
  }
  return i;
}

// The position is counted again on each call, so messages stack in call order: with one system
// message present, the first insert lands at index 1 and the next at index 2.
void insert_system(std::vector<text::Json>& conversation, std::string content) {
  const auto at = static_cast<std::ptrdiff_t>(leading_system(conversation));
  conversation.insert(conversation.begin() + at, text::Json{{"role", "system"}, {"content", std::move(content)}});
}

}  // namespace

void install_shell(std::vector<text::Json>& conversation, const tools::Toolset& toolset, store::Store* store,
                   std::string_view account) {
  insert_system(conversation,
                std::string(toolset.reads_their_world() ? sentence::kToolRuleWorld : sentence::kToolRuleNoWorld));
  insert_system(conversation, std::string(sentence::kIdentityRule));
  insert_system(conversation, std::string(sentence::kOutsideRule));
  // Returning here also spares the store read.
  if (!toolset.offers("remember")) return;
  std::vector<store::MemoryEntry> entries;
  if (store && !account.empty()) {
    auto read = store::memory_where(*store, text::AccountId(std::string(account)), std::nullopt);
    if (read) entries = std::move(*read);
  }
  insert_system(conversation, prompt::memory_note(entries));
}

bool is_honest_refusal(std::string_view text) {
  const std::string lower = text::to_lower(text);
  // The text is lower-cased but the phrases are not, so each phrase in the list must be written in
  // lower case.
  return std::any_of(sentence::kHonestRefusals.begin(), sentence::kHonestRefusals.end(),
                     [&](std::string_view phrase) { return lower.find(phrase) != std::string::npos; });
}

std::optional<std::string> refusal_retry(const std::vector<std::pair<std::string, std::string>>& rejections,
                                         unsigned retries, unsigned limit) {
  // With a limit of 2, retries 0 and 1 give a message and 2 gives none; a limit of 0 never asks.
  if (rejections.empty() || retries >= limit) return std::nullopt;
  std::string out(sentence::kRetryOpening);
  for (const auto& [name, reason] : rejections) out += fmt::format(fmt::runtime(sentence::kRetryLine), name, reason);
  return out;
}

}  // namespace ovel::harness::turn

namespace ovel::harness::budget {

std::string truncate_middle(std::string text, std::size_t max) {
  const std::size_t n = text::code_points(text);
  if (n <= max) return text;
  // max is unsigned, so max - 1 would wrap round at 0. With 0 both ends are empty and the note
  // counts the whole text.
  const std::size_t b = max == 0 ? 0 : max - 1;
  // For 100 characters and a max of 11, b is 10, the head 7 and the tail 3, and the note says 90
  // were trimmed. The note's own length is not counted, so the result is longer than max.
  const std::size_t head_n = 7 * b / 10;
  const std::size_t tail_n = b - head_n;
  const std::string_view head = text::take_code_points(text, head_n);
  // The tail: skip the first n - tail_n code points.
  const std::string_view skipped = text::take_code_points(text, n - tail_n);
  // size() is in bytes and skipped ends on a code point, so the tail cannot start inside a
  // character.
  const std::string_view tail = std::string_view(text).substr(skipped.size());
  return fmt::format(fmt::runtime(sentence::kTruncated), head, n - b, tail);
}

}  // namespace ovel::harness::budget
