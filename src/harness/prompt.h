// What frames every conversation a chat turn sends to a model, and the small
// rules around the model's habits: whom the turn acts for, the system
// messages (tool rule, identity, outside text, memory), the answer that
// honestly says it cannot see, the one message asking to fix rejected tool
// calls, and the cut of a long tool result that keeps its head and tail.
//
// Pure functions, except install_shell (reads the founder's memory) and
// turn_identity (may read the primary account). None fails: a failed read
// counts as nothing found.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/agent.h"
#include "vocabulary/stream_event.h"
#include "store/assistant/founder_memory.h"
#include "store/store.h"
#include "text/json.h"
#include "tools/table.h"

namespace ovel::harness {

struct Identity {
  std::string account;  // empty when there is none
  agents::Tier tier = agents::Tier::pipeline;
  std::vector<std::string> founder_words;  // every "user" message, in order
};

// The agent's tier (pipeline without one); its account when not empty, else
// the store's primary account; the contents of the "user" messages.
Identity turn_identity(const agents::Agent* agent, store::Store* store, const std::vector<ChatMessage>& messages);

}  // namespace ovel::harness

namespace ovel::harness::prompt {

// The memory rule, then (with entries) the heading and the entries grouped
// by namespace in the order you, people, areas, preferences; an entry of any
// other namespace is left out.
std::string memory_note(const std::vector<store::MemoryEntry>& entries);

}  // namespace ovel::harness::prompt

namespace ovel::harness::turn {

// Inserts the tool rule that fits the toolset, the identity rule, the
// outside-text rule and, when `remember` is offered, the memory note (the
// account's live entries, read only with a store and an account), each as
// {"role":"system","content"}, after the system messages the conversation
// starts with.
void install_shell(std::vector<text::Json>& conversation, const tools::Toolset& toolset, store::Store* store,
                   std::string_view account);

// Whether the answer admits it cannot see something (after full lower-casing).
bool is_honest_refusal(std::string_view text);

// The message asking the model to fix its rejected calls, one line per
// rejection (tool name, reason) in call order; none without rejections or
// once `retries` has reached `limit`.
std::optional<std::string> refusal_retry(const std::vector<std::pair<std::string, std::string>>& rejections,
                                         unsigned retries, unsigned limit);

}  // namespace ovel::harness::turn

namespace ovel::harness::budget {

// The text when it has at most `max` characters (code points); else its
// first ⌊7(max−1)/10⌋ and last rest of max−1 characters around the note of
// how many were cut.
std::string truncate_middle(std::string text, std::size_t max);

}  // namespace ovel::harness::budget
