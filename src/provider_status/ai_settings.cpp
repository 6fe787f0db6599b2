// Provider readiness and the AI settings screen (ai_settings.h).
#include "provider_status/ai_settings.h"

#include <fmt/format.h>

#include "keychain/keychain.h"
#include "model/cli/codex.h"
#include "model/cli/locate.h"
#include "model/cli/sentences.h"
#include "providers/routing.h"
#include "store/settings.h"
#include "text/unicode.h"
#include "usage/usage.h"

namespace ovel::providers {
namespace {

using model::Route;

// Works out whether an AI provider can be used, and reads and writes the choices behind the
// settings screen. ready_in tests what the provider's flavour needs, a command-line tool or a
// saved key, and then its usage; status adds the details shown beside that verdict, and config
// joins both providers to the action rows. In the other direction set_all goes through set_action,
// so one set of checks covers both. Routes, models and caps go to the store, while keys go to the
// keychain.
constexpr std::string_view kClaudeNotFound =
    "The Claude CLI was not found on this machine. Install it, or add an Anthropic key in Integrations \u203a AI.";
constexpr std::string_view kNoKey = "No {} key is saved. Add one in Integrations \u203a AI, or switch to the {}.";
constexpr std::string_view kCannotRun = "{} cannot run on {}.";
constexpr std::string_view kCannotStoreKey = "cannot store the {} key: {}";
constexpr std::string_view kCannotRemoveKey = "cannot remove the {} key: {}";

std::optional<std::filesystem::path> tool_path(Provider p) {
  return p == Provider::claude ? tools::claude_bin() : codex::bin();
}

std::optional<std::string> tool_problem(Provider p) {
  return p == Provider::claude ? tools::claude_problem() : codex::problem();
}

// "Claude" / "OpenAI" as the key sentences name the account.
std::string_view account_name(Provider p) { return p == Provider::claude ? "Claude" : "OpenAI"; }

bool allows(const ActionSpec& row, Route route) {
  return std::ranges::find(row.allowed, route) != row.allowed.end();
}

}  // namespace

// Reports the first obstacle it meets. Usage comes last, so a missing tool or key is named before
// any usage refusal.
Status ready_in(store::Store* store, Provider provider) {
  if (flavour_in(store, provider) == Flavour::cli) {
    if (!tool_path(provider)) {
      // A specific problem with the tool tells the user more than the general not-found sentence,
      // so it wins when there is one.
      if (auto problem = tool_problem(provider)) return fail(std::move(*problem));
      return fail(std::string(provider == Provider::claude ? kClaudeNotFound : cli::sentence::kCodexNotFound));
    }
  } else if (!key(provider)) {
    return fail(provider == Provider::claude ? fmt::format(kNoKey, "Anthropic", "Claude CLI")
                                             : fmt::format(kNoKey, "OpenAI", "Codex CLI"));
  }
  return usage::check_in(store, provider);
}

ProviderStatus status(store::Store& store, Provider provider) {
  ProviderStatus s;
  s.provider = provider;
  const std::string_view bin_key = provider == Provider::claude ? setting::kClaudeBin : setting::kCodexBin;
  // A failed read, an unset value and a blank one all count as no chosen path, and cli_source is
  // then left as it was.
  if (auto chosen = store::sync_get(store, bin_key); chosen && *chosen && !text::trim(**chosen).empty()) {
    s.cli_source = "setting";
  }
  if (auto ready = ready_in(&store, provider); !ready) s.why = std::move(ready.error());
  // Derived from why, so a provider is ready exactly when there is no reason against it.
  s.ready = !s.why;
  s.flavour = flavour_in(&store, provider);
  if (auto path = tool_path(provider)) s.cli_path = text::to_valid_utf8(path->string());
  s.cli_problem = tool_problem(provider);
  // Only the presence of a key goes into the status, not its text, and it is looked up whichever
  // flavour is in use.
  s.has_key = key(provider).has_value();
  s.cap_per_day = cap_in(&store, provider);
  s.used_today = usage::used_today_in(&store, provider);
  return s;
}

AiConfig config(store::Store& store) {
  AiConfig c;
  for (const ActionSpec& row : action_specs()) {
    ActionRow r;
    r.id = row.action;
    r.label = std::string(row.label);
    r.blurb = std::string(row.blurb);
    r.allowed.assign(row.allowed.begin(), row.allowed.end());
    if (row.lock_note) r.locked = std::string(*row.lock_note);
    r.route = action_route(store, row.action);
    r.model = action_model(store, row.action);
    // Only the agents action can ask for a choice, and only while agents_route yields nothing.
    r.needs_choice = row.action == Action::agents && !agents_route(store);
    c.actions.push_back(std::move(r));
  }
  c.claude = status(store, Provider::claude);
  c.openai = status(store, Provider::openai);
  return c;
}

Status set_action(store::Store& store, Action action, Route route, const std::optional<std::string>& model) {
  const ActionSpec& row = spec(action);
  // Refused before anything is written, so a route the action does not allow leaves its settings
  // untouched.
  if (!allows(row, route)) return fail(fmt::format(kCannotRun, row.label, route_label(route)));
  // A locked action keeps its route, but its model can still change below.
  if (!row.lock_note) {
    // Chat has no route key of its own here; its choice is stored as the global route.
    const std::string key = action == Action::chat ? std::string(setting::kGlobalRoute) : setting::route(action);
    if (auto s = store::sync_set(store, key, model::route_name(route)); !s) return s;
  }
  if (model && belongs(route, *model)) return store::sync_set(store, setting::model(action), *model);
  // Reached with no model given, or with one that does not belong to the route. The stored model
  // is deleted, so one picked for the previous route does not linger.
  return store::sync_delete(store, setting::model(action));
}

// Stops at the first failure, and actions already set keep their new values. The paid routes are
// applied to all four actions, while Route::ovel reaches only chat and brief.
Status set_all(store::Store& store, Route route, const std::optional<std::string>& model) {
  const bool paid = route == Route::claude || route == Route::openai;
  for (Action a : {Action::chat, Action::agents, Action::brief, Action::quests}) {
    if (a == Action::agents && route == Route::ovel) continue;
    if (a == Action::quests && !paid) continue;
    if (auto s = set_action(store, a, route, model); !s) return s;
  }
  return {};
}

Status set_cap(store::Store& store, Provider provider, std::optional<std::uint64_t> tokens) {
  // Zero means no cap, just as an absent value does: both delete the setting instead of storing 0.
  if (tokens && *tokens > 0) return store::sync_set(store, setting::cap(provider), fmt::format("{}", *tokens));
  return store::sync_delete(store, setting::cap(provider));
}

Status set_key(Provider provider, const std::optional<std::string>& key) {
  // A key of spaces alone trims to nothing, so it erases the saved key as an absent one would.
  const std::string_view trimmed = key ? text::trim(*key) : std::string_view();
  if (!trimmed.empty()) {
    if (auto s = keychain::write(kKeyService, key_account(provider), trimmed); !s) {
      return fail(fmt::format(kCannotStoreKey, account_name(provider), s.error()));
    }
    return {};
  }
  if (auto s = keychain::erase(kKeyService, key_account(provider)); !s) {
    return fail(fmt::format(kCannotRemoveKey, account_name(provider), s.error()));
  }
  return {};
}

}  // namespace ovel::providers
