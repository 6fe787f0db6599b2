// The fixed catalogue of vendor models the founder can pick for the two
// vendor routes, with labels, price lines and the reason for the recommended
// ones. One table serves the model_catalogue command and the model lists of
// the route picker.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "text/json.h"

namespace ovel::providers {

struct CatalogueModel {
  std::string_view id;     // the model name sent to the vendor
  std::string_view label;
  std::string_view price;  // shown as is
  bool recommended = false;
  std::optional<std::string_view> note;  // exactly the recommended rows have one
};

// The model a vendor route asks when the founder chose none, for chat,
// agents, quests and one-shot calls; and the brief's on OpenAI, the
// cheapest current model. Each is a row of its vendor's list.
inline constexpr std::string_view kDefaultClaudeModel = "claude-sonnet-5-5";
inline constexpr std::string_view kDefaultOpenAiModel = "gpt-6.1-sol";
inline constexpr std::string_view kBriefOpenAiModel = "gpt-6-luna";

// The four Claude rows and the eight OpenAI rows, in the pickers' order.
std::span<const CatalogueModel> claude_models();
std::span<const CatalogueModel> openai_models();

// {"claude":[...],"openai":[...]}, each row {id, label, price, recommended,
// note} in that order, note null where a row has none.
text::Json catalogue_json();

}  // namespace ovel::providers
