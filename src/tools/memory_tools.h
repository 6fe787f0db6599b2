// The memory tools: read_memory looks facts up (everything, one namespace,
// or one path with the detail behind it); remember keeps a fact only when
// the founder said it (their exact words, found in what they wrote in this
// conversation) or when it answers one of the assistant's open questions.
//
// A model cannot make the assistant remember what it inferred: a quote must
// be at least twelve characters once folded and appear in the founder's own
// messages; a helper has none, so it can only answer an open gap.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/assistant/founder_memory.h"
#include "text/id.h"
#include "text/json.h"
#include "tools/outcome.h"
#include "tools/table.h"

namespace ovel::tools {

// The account both tools work for: the context's account when it is not
// blank, else the primary account; none when there is neither or that read
// fails (its error is dropped).
std::optional<text::AccountId> memory_account(store::Store& store, std::string_view account);

// The listing of several entries under a label, in the order given.
Outcome render_memory_list(const std::vector<store::MemoryEntry>& entries, std::string_view label);

// kind "memory", id the path, label the summary, when the entry's updatedAt.
Source memory_source(const store::MemoryEntry& entry);

Outcome read_memory(store::Store& store, const ToolContext& context, const text::Json& arguments);
Outcome remember(store::Store& store, const ToolContext& context, const text::Json& arguments);

}  // namespace ovel::tools
