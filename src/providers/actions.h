// The kinds of AI work the founder routes one by one, the two paid accounts
// and the two ways to reach one, and where each of these settings is kept:
// the sync_state keys and the keychain items of the provider keys.
//
// Each enumeration is written to JSON and to settings as its lower-case name
// and read back only from exactly that name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vocabulary/model.h"
#include "store/keys.h"
#include "text/json_record.h"

namespace ovel::providers {

// In this order.
enum class Action : std::uint8_t { chat, agents, brief, quests, mail };
// The founder's own Anthropic account and own OpenAI account.
enum class Provider : std::uint8_t { claude, openai };
// The vendor's command-line tool, or its HTTP API with the founder's key.
enum class Flavour : std::uint8_t { cli, api };

inline constexpr std::array<Action, 5> kActions = {Action::chat, Action::agents, Action::brief, Action::quests,
                                                   Action::mail};
inline constexpr std::array<Provider, 2> kProviders = {Provider::claude, Provider::openai};

constexpr std::array<std::string_view, 5> json_variant_names(text::Tag<Action>) {
  return {"chat", "agents", "brief", "quests", "mail"};
}
constexpr std::array<std::string_view, 2> json_variant_names(text::Tag<Provider>) { return {"claude", "openai"}; }
constexpr std::array<std::string_view, 2> json_variant_names(text::Tag<Flavour>) { return {"cli", "api"}; }

std::string_view action_name(Action a);
std::string_view provider_name(Provider p);
std::string_view flavour_name(Flavour f);

// The route's name in sentences: "Local LLM", "Claude", "Ovel AI", "OpenAI".
std::string_view route_label(model::Route r);

// One row of the action table.
struct ActionSpec {
  Action action;
  std::string_view label;
  std::string_view blurb;
  // The routes the action may take, in order; the first is the fallback.
  std::span<const model::Route> allowed;
  // Present only where the founder cannot change the route.
  std::optional<std::string_view> lock_note;
};

// The five rows, in the order of Action.
std::span<const ActionSpec> action_specs();
const ActionSpec& spec(Action a);

// The settings in sync_state. Values are plain text: a route or flavour is
// its lower-case name, a cap a decimal count of tokens a day.
namespace setting {
inline constexpr std::string_view kGlobalRoute = "global_route";
inline constexpr std::string_view kGlobalClaudeModel = store::key::kGlobalClaudeModel;
inline constexpr std::string_view kClaudeBin = store::key::kClaudeBin;
inline constexpr std::string_view kCodexBin = "codex_bin";
// "ai.{action}.route": agents, brief and quests (chat routes by global_route;
// mail is never written).
std::string route(Action a);
// "ai.{action}.model", any action.
std::string model(Action a);
// "ai.{provider}.flavour" and "ai.{provider}.cap".
std::string flavour(Provider p);
std::string cap(Provider p);
}  // namespace setting

// The keychain items of the provider keys: service "app.ovel.desktop",
// account "anthropic-api-key" or "openai-api-key".
inline constexpr std::string_view kKeyService = "app.ovel.desktop";
std::string_view key_account(Provider p);

}  // namespace ovel::providers
