// The chat command: one conversation turn with a model for the window,
// streamed over the call's channel until the turn ends.
#pragma once

#include <optional>
#include <string>

#include "app/dispatch.h"
#include "vocabulary/model.h"
#include "providers/actions.h"
#include "store/store.h"

namespace ovel::commands::chat {

// The Claude model and the provider model a turn is given: the proposed
// Claude model when it starts "claude-", else global_claude_model on the
// claude route; the provider model when it fits the route (claude "claude-",
// openai "gpt-", local neither, ovel nothing), else the action's configured
// model when the action's configured route is the chosen one.
struct Models {
  std::optional<std::string> claude;
  std::optional<std::string> provider;
};
Models models_for(model::Route route, providers::Action action, const std::optional<std::string>& claude_model,
                  const std::optional<std::string>& provider_model, store::Store* store);

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::chat
