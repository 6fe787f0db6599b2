/*
 * Runs one chat turn on a paid provider by handing turn::run_local a transport for that provider's
 * API. The provider must be ready before its flavour is looked up, and its key is fetched only for
 * the API flavour. A provider that is not ready or has no key is reported to the chat as an Error
 * event while the returned Status stays a success, so callers cannot learn of these failures from
 * the Status.
 */
#include "chat/paid.h"

#include <fmt/format.h>

#include "api/one_shot.h"
#include "chat/sentences.h"
#include "model/ai_settings.h"
#include "providers/routing.h"

namespace ovel::harness {
namespace {

using providers::Provider;

constexpr std::string_view kNoKey = "No {} key is saved. Add one in Integrations › AI.";
constexpr std::string_view kClaudeDefault = "claude-sonnet-5-5";
constexpr std::string_view kOpenAiDefault = "gpt-6.1-sol";

// Judges by prefix alone: "gpt-6.1-sol" fits openai and no other route. Local takes whatever has
// neither prefix, and ovel takes nothing.
bool fits(model::Route route, std::string_view model) {
  switch (route) {
    case model::Route::claude: return model.starts_with("claude-");
    case model::Route::openai: return model.starts_with("gpt-");
    case model::Route::local: return !model.starts_with("claude-") && !model.starts_with("gpt-");
    case model::Route::ovel: return false;
  }
  return false;
}

// The provider model when it fits the route; on claude without one, the
// Claude model when it fits; else none.
std::optional<std::string> chosen_model(const RunParams& p, Provider provider) {
  // A provider model that does not fit ends the choice with none; `claude_model` is not tried in
  // its place.
  if (p.provider_model) return fits(p.route, *p.provider_model) ? p.provider_model : std::nullopt;
  if (provider == Provider::claude && p.claude_model && fits(p.route, *p.claude_model)) return p.claude_model;
  return std::nullopt;
}

}  // namespace

Status run_paid(const RunParams& params, std::optional<workspace::Workspace> folder, const Events& events,
                bool openai, std::stop_token stop) {
  const Provider provider = openai ? Provider::openai : Provider::claude;
  // The reason goes out as an event, so an empty Status is returned and the failure is not told
  // twice.
  if (Status ready = providers::ready_in(providers::STORE.get(), provider); !ready) {
    turn::send(events, Error{std::move(ready.error())});
    return {};
  }
  const std::optional<std::string> model = chosen_model(params, provider);

  if (providers::flavour_in(providers::STORE.get(), provider) == providers::Flavour::api) {
    auto key = providers::key(provider);
    if (!key) {
      turn::send(events, Error{fmt::format(fmt::runtime(kNoKey), openai ? "OpenAI" : "Claude")});
      return {};
    }
    RunParams p = params;
    // `params` is const, so the model is set on a copy. The default steps in when no model was
    // given or the given one did not fit the route.
    p.model = model.value_or(std::string(openai ? kOpenAiDefault : kClaudeDefault));
    stream::Transport transport = stream::Api{api::endpoint(provider), std::move(*key), provider};
    // Without a run id nothing is registered with control, and the turn gets a null handle; `stop`
    // is passed either way.
    if (!params.run_id) {
      turn::run_local(p, std::move(folder), std::move(transport), events, nullptr, stop);
      return {};
    }
    // `guard` is not used again but must stay in scope until run_local returns, so that it
    // outlives the turn.
    auto [handle, guard] = control::register_run(*params.run_id);
    turn::run_local(p, std::move(folder), std::move(transport), events, handle, stop);
    return {};
  }
  // The command-line tools' road is not part of this build yet.
  return std::unexpected(std::string(openai ? sentence::kOpenAiNotConnected : sentence::kClaudeNotConnected));
}

}  // namespace ovel::harness
