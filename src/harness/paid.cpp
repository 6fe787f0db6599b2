/*
 * Runs a chat turn on one of two providers, over HTTP or through a command-line tool. run_paid
 * checks readiness and picks the model, then branches on the provider's flavour: the API flavour
 * gives turn::run_local a copy of the parameters and a transport holding the key, the other goes
 * to run_cli, which opens an MCP session and streams the tool's answer. A provider that is not
 * ready or has no key is reported as an Error event with a successful Status; a failed Status can
 * come back only from run_cli.
 */
#include "harness/paid.h"

#include <fmt/format.h>

#include "api/one_shot.h"
#include "harness/prompt.h"
#include "harness/sentences.h"
#include "mcp/server.h"
#include "mcp/session.h"
#include "model/cli/stream_turn.h"
#include "provider_status/ai_settings.h"
#include "providers/catalogue.h"
#include "providers/routing.h"

namespace ovel::harness {
namespace {

using providers::Provider;

// Filled through fmt::runtime, so the placeholder is not checked at compile time: keep exactly one
// {} for the provider's word.
constexpr std::string_view kNoKey = "No {} key is saved. Add one in Integrations › AI.";

// The provider model when it fits the route; on claude without one, the
// Claude model when it fits; else none.
std::optional<std::string> chosen_model(const RunParams& p, Provider provider) {
  // A provider model that does not fit the route ends the choice here; claude_model is not tried
  // after it.
  if (p.provider_model) return providers::belongs(p.route, *p.provider_model) ? p.provider_model : std::nullopt;
  if (provider == Provider::claude && p.claude_model && providers::belongs(p.route, *p.claude_model))
    return p.claude_model;
  // No model is not an error: the API and codex put in a default, while claude::stream_turn gets
  // the empty optional.
  return std::nullopt;
}

// The command-line road: the turn's MCP session (removed however the turn
// ends), the three system notes above the conversation, and the tool's run.
// Not entered in the run registry: steering, approvals and cancel by run id
// do not reach the child.
Status run_cli(const RunParams& params, const std::optional<workspace::Workspace>& folder, const Events& events,
               Provider provider, const std::optional<std::string>& model, std::stop_token stop) {
  // The account, tier and founder's words come from the identity, but the scopes are taken from
  // the params as given.
  const Identity who = turn_identity(params.agent ? &*params.agent : nullptr, params.store, params.messages);
  mcp::Session session{.account = who.account,
                       .scopes = params.scopes,
                       .founder_words = who.founder_words,
                       .agent_id = params.agent ? std::optional<std::string>(params.agent->id) : std::nullopt,
                       .folder = folder ? std::optional<std::filesystem::path>(folder->root()) : std::nullopt,
                       .tier = who.tier};
  // Has to stay a local until stream_turn returns: the session lives as long as it does, and the
  // link below carries its token.
  auto registered = mcp::register_session(std::move(session));

  // These notes come before the system messages the caller may have put in params.messages.
  std::vector<ChatMessage> conversation = {
      {"system", std::string(sentence::kIdentityRule)},
      {"system", std::string(sentence::kOutsideRule)},
      {"system", std::string(folder ? sentence::kFolderNote : sentence::kNoFolderNote)}};
  conversation.insert(conversation.end(), params.messages.begin(), params.messages.end());

  std::optional<claude::McpLink> link;
  // Without a port the link stays empty and the tool still runs.
  if (auto port = mcp::port())
    link = claude::McpLink{fmt::format("http://127.0.0.1:{}/mcp", *port), registered.token};
  std::optional<std::filesystem::path> where;
  if (folder) where = folder->root();

  if (provider == Provider::openai)
    return codex::stream_turn(events, conversation, model.value_or(std::string(providers::kDefaultOpenAiModel)), where,
                              link, /*isolated=*/false, stop);
  return claude::stream_turn(events, conversation, model, where, link, /*isolated=*/false, stop);
}

}  // namespace

Status run_paid(const RunParams& params, std::optional<workspace::Workspace> folder, const Events& events,
                bool openai, std::stop_token stop) {
  const Provider provider = openai ? Provider::openai : Provider::claude;
  // The refusal has already gone out as an event, so the Status is a success; returning the
  // sentence too would report it twice.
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
    // params is const, so the resolved model goes into the model field of a copy.
    RunParams p = params;
    p.model = model.value_or(std::string(openai ? providers::kDefaultOpenAiModel : providers::kDefaultClaudeModel));
    // The key is moved into the transport and must not be read from `key` after this.
    stream::Transport transport = stream::Api{api::endpoint(provider), std::move(*key), provider};
    if (!params.run_id) {
      turn::run_local(p, std::move(folder), std::move(transport), events, nullptr, stop);
      return {};
    }
    // guard looks unused but holds the registration; it must stay in scope until run_local
    // returns.
    auto [handle, guard] = control::register_run(*params.run_id);
    turn::run_local(p, std::move(folder), std::move(transport), events, handle, stop);
    return {};
  }
  return run_cli(params, folder, events, provider, model, stop);
}

}  // namespace ovel::harness
