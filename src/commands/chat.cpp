// The chat command: checks that the agent may run, works out the turn's
// action, route and models, personalises a plain chat, and hands the turn to
// the harness, which streams its events over the call's channel. The command
// itself sends only the refusals below as `error` events, and answers null
// once the turn is over (or the harness's sentence when its road failed).
#include "commands/chat.h"

#include <fmt/format.h>

#include "cloud/calls.h"
#include "commands/index_guard.h"
#include "harness/run.h"
#include "hosts/hosts.h"
#include "ollama/base.h"
#include "personal/personal.h"
#include "providers/routing.h"
#include "store/assistant/agents.h"
#include "store/keys.h"
#include "store/settings.h"

namespace ovel::app {

// Hands the message list to harness::read_chat_messages, so what counts as a valid list is decided
// in the harness, and its error comes back in the same Result.
template <>
struct ArgRead<std::vector<harness::ChatMessage>> {
  static Result<std::vector<harness::ChatMessage>> read(const Json& value) {
    return harness::read_chat_messages(value);
  }
};

}  // namespace ovel::app

namespace ovel::commands::chat {
namespace {

using app::Answer;
using app::Call;

// The placeholder takes the agent's name. The text is formatted through fmt::runtime, so a
// placeholder that does not match the arguments throws when the refusal is built instead of
// failing the build.
constexpr std::string_view kNotApproved =
    "{} was created by Ovel and has not been approved yet. Approve it in Agents to let it work.";
constexpr std::string_view kAgentsOnOvel = "Agents can't run on Ovel AI. Choose where they run in Integrations › AI.";

struct Chat {
  static constexpr std::string_view kCommand = "chat";
  std::string model;
  std::vector<harness::ChatMessage> messages;
  std::optional<std::string> workspace;
  std::optional<std::string> claude_model;
  std::optional<std::string> agent;
  std::optional<std::string> route;
  std::optional<std::string> run_id;
  std::optional<std::string> surface;
  std::optional<std::string> provider_model;
  app::Channel on_event;
  static constexpr auto kArgs =
      app::args(app::arg<"model">(&Chat::model), app::arg<"messages">(&Chat::messages),
                app::arg<"workspace">(&Chat::workspace), app::arg<"claudeModel">(&Chat::claude_model),
                app::arg<"agent">(&Chat::agent), app::arg<"route">(&Chat::route), app::arg<"runId">(&Chat::run_id),
                app::arg<"surface">(&Chat::surface), app::arg<"providerModel">(&Chat::provider_model),
                app::arg<"onEvent">(&Chat::on_event));
};

bool starts(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

// Whether a model name fits the route, by its byte prefix.
bool fits(model::Route route, std::string_view model) {
  switch (route) {
    case model::Route::claude: return starts(model, "claude-");
    case model::Route::openai: return starts(model, "gpt-");
    // Local takes whatever the other two prefixes do not claim: "llama3" fits, "gpt-4" does not,
    // and an empty name fits.
    case model::Route::local: return !starts(model, "claude-") && !starts(model, "gpt-");
    // With no name ever fitting, models_for drops any proposed provider model on this route and
    // looks to the configured one.
    case model::Route::ovel: return false;
  }
  return false;
}

// The scopes of the signed-in account; empty in local-only mode and on any
// failure.
std::vector<std::string> scopes_of(const Call& call) {
  // Tested first, so local-only mode never reaches the cloud::me call.
  if (hosts::local_only()) return {};
  auto me = cloud::me(call.auth(), call.stop());
  return me ? std::move(me->scopes) : std::vector<std::string>{};
}

// Each step feeds the next: the agent and surface give the action, the action helps choose the
// route, and route and action together choose the models. Keep that order when adding a step.
Answer chat(Call& call, Chat& a) {
  const harness::Events events = [ch = a.on_event](const harness::StreamEvent& e) {
    ch.send(harness::to_json_value(e));
  };
  // A refusal reaches the window as an event while the command itself answers null;
  // app::answer_error, used for failed reads and a failed run, makes the command's own answer the
  // error.
  auto refuse = [&](std::string sentence) {
    harness::turn::send(events, harness::Error{std::move(sentence)});
    return app::answer(nullptr);
  };

  // An index that cannot be opened does not end the turn: store stays null, and later steps test
  // it before use.
  auto opened = index_store(call);
  store::Store* store = opened ? *opened : nullptr;

  std::optional<agents::Agent> agent;
  if (a.agent && store) {
    auto found = store::agent(*store, *a.agent);
    if (!found) return app::answer_error(std::move(found.error()));
    if (*found && !(*found)->approved_at)
      return refuse(fmt::format(fmt::runtime(kNotApproved), (*found)->name));
    agent = std::move(*found);
  }

  std::vector<std::string> scopes = scopes_of(call);

  const bool interactive = a.surface && *a.surface == "interactive";
  // An agent with no surface given runs as agents; the same agent with surface "interactive" runs
  // as chat.
  const providers::Action action = agent && !interactive ? providers::Action::agents : providers::Action::chat;

  model::Route route = model::Route::local;
  // A route in the call wins outright: the settings and the agent's own route are consulted only
  // without one. With neither a route nor a store, local stands.
  if (a.route) {
    auto parsed = model::parse_route(*a.route);
    if (!parsed) return app::answer_error(std::move(parsed.error()));
    route = *parsed;
  } else if (store) {
    if (action == providers::Action::agents) {
      auto r = providers::agents_route(*store);
      if (!r) return refuse(std::move(r.error()));
      route = *r;
    } else {
      route = providers::action_route(*store, providers::Action::chat);
    }
    // The agent's own route replaces the one from the settings. The is_default test must come
    // first, since route() is dereferenced unchecked.
    if (agent && !agent->route.is_default()) route = *agent->route.route();
  }

  // Tested once the route is final, so it catches ovel whether it came from the call, the settings
  // or the agent.
  if (route == model::Route::ovel && !interactive) return refuse(std::string(kAgentsOnOvel));

  Models models = models_for(route, action, a.claude_model, a.provider_model, store);

  std::vector<harness::ChatMessage> messages = std::move(a.messages);
  // This goes by the action, so an interactive conversation with an agent is personalised too.
  if (action == providers::Action::chat && store) messages = personal::apply(std::move(messages), personal::load(*store));

  // Store and auth are lent as pointers that must stay valid during the run; the moved locals must
  // not be read after this point.
  harness::RunParams params{
      .ollama_url = ollama_base(),
      .model = std::move(a.model),
      .messages = std::move(messages),
      .scopes = std::move(scopes),
      .workspace = std::move(a.workspace),
      .claude_model = std::move(models.claude),
      .provider_model = std::move(models.provider),
      .run_id = std::move(a.run_id),
      .store = store,
      .auth = &call.auth(),
      .agent = std::move(agent),
      .unattended = !interactive,
      .route = route,
  };
  auto ran = harness::run(params, events, call.stop());
  if (!ran) return app::answer_error(std::move(ran.error()));
  return app::answer(nullptr);
}

}  // namespace

Models models_for(model::Route route, providers::Action action, const std::optional<std::string>& claude_model,
                  const std::optional<std::string>& provider_model, store::Store* store) {
  Models m;
  // A proposed Claude model is kept on every route; only the fallback to the global setting is
  // tied to the claude route.
  if (claude_model && starts(*claude_model, "claude-")) {
    m.claude = claude_model;
  } else if (route == model::Route::claude && store) {
    // A failed read and an unset key both leave the Claude model empty, without an error.
    auto global = store::sync_get(*store, store::key::kGlobalClaudeModel);
    if (global && *global) m.claude = **global;
  }
  // For example, with claude_model "claude-a", no provider model and route openai, provider starts
  // as "claude-a", fails fits and is reset, while m.claude keeps its value.
  m.provider = provider_model ? provider_model : m.claude;
  if (!m.provider || !fits(route, *m.provider)) {
    m.provider.reset();
    // The configured model belongs to the configured route, so it is used only when the two routes
    // agree; otherwise provider stays empty.
    if (store && providers::action_route(*store, action) == route) m.provider = providers::action_model(*store, action);
  }
  return m;
}

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/chat"> area(dispatcher);
  area.bind<Chat>(chat);
}

}  // namespace ovel::commands::chat
