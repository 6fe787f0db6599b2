// Whether each of the founder's two paid accounts can take a call now, and
// the AI settings screen: what it shows (AiConfig) and what it changes.
//
//   if (auto ready = providers::ready_in(providers::STORE.get(), p); !ready) return say(ready.error());
//   text::Json shown = text::to_json(providers::config(store));
//
// They sit in a module of their own above the model calls, whose locators
// of the command-line tools and daily caps they consult, so that the
// settings readers (providers) stay below the model calls that read them.
// Each setting read or write is one statement of its own; nothing holds a
// lock across a sequence. Keys go to
// and come from the keychain only: status() drops a key as soon as it knows
// there is one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vocabulary/model.h"
#include "providers/actions.h"
#include "store/store.h"
#include "text/json_record.h"
#include "text/result.h"

namespace ovel::providers {

// Nothing when the provider can run now; else why not: the tool missing
// (the locator's complaint about a chosen path first) for the command-line
// flavour, no key for the API flavour, then the daily cap.
[[nodiscard]] Status ready_in(store::Store* store, Provider provider);

// One action as the screen shows it.
struct ActionRow {
  Action id = Action::chat;
  std::string label;
  std::string blurb;
  std::vector<model::Route> allowed;
  std::optional<std::string> locked;  // the lock note
  model::Route route = model::Route::local;
  std::optional<std::string> model;
  bool needs_choice = false;  // agents only: their route cannot be worked out

  friend bool operator==(const ActionRow&, const ActionRow&) = default;
};

constexpr auto json_shape(text::Tag<ActionRow>) {
  using R = ActionRow;
  return text::shape<R>("ActionRow", text::member("id", &R::id), text::member("label", &R::label),
                        text::member("blurb", &R::blurb), text::member("allowed", &R::allowed),
                        text::member("locked", &R::locked), text::member("route", &R::route),
                        text::member("model", &R::model), text::member("needsChoice", &R::needs_choice));
}

// One provider as the screen shows it.
struct ProviderStatus {
  Provider provider = Provider::claude;
  Flavour flavour = Flavour::cli;
  std::optional<std::string> cli_path;     // invalid UTF-8 replaced
  std::string cli_source = "auto";         // "setting" when claude_bin / codex_bin holds a path
  std::optional<std::string> cli_problem;  // the locator's complaint about a chosen path
  bool has_key = false;
  std::optional<std::uint64_t> cap_per_day;
  std::uint64_t used_today = 0;            // input plus output tokens today
  bool ready = false;
  std::optional<std::string> why;          // ready_in's sentence when not ready

  friend bool operator==(const ProviderStatus&, const ProviderStatus&) = default;
};

constexpr auto json_shape(text::Tag<ProviderStatus>) {
  using S = ProviderStatus;
  return text::shape<S>("ProviderStatus", text::member("provider", &S::provider), text::member("flavour", &S::flavour),
                        text::member("cliPath", &S::cli_path), text::member("cliSource", &S::cli_source),
                        text::member("cliProblem", &S::cli_problem), text::member("hasKey", &S::has_key),
                        text::member("capPerDay", &S::cap_per_day), text::member("usedToday", &S::used_today),
                        text::member("ready", &S::ready), text::member("why", &S::why));
}

struct AiConfig {
  std::vector<ActionRow> actions;  // the five, in the action table's order
  ProviderStatus claude;
  ProviderStatus openai;

  friend bool operator==(const AiConfig&, const AiConfig&) = default;
};

constexpr auto json_shape(text::Tag<AiConfig>) {
  return text::shape<AiConfig>("AiConfig", text::member("actions", &AiConfig::actions),
                               text::member("claude", &AiConfig::claude), text::member("openai", &AiConfig::openai));
}

ProviderStatus status(store::Store& store, Provider provider);
AiConfig config(store::Store& store);

// Routes the action (a locked action keeps its route and stores only the
// model) and keeps the model when it fits the route, else deletes the
// stored one. Fails, writing nothing, when the action may not take the
// route; a store error is returned as it is.
[[nodiscard]] Status set_action(store::Store& store, Action action, model::Route route,
                                const std::optional<std::string>& model);

// set_action for chat, agents (not on ovel), brief, and quests (only on
// claude or openai); mail is never touched. The first failure ends it; the
// actions before it stay written.
[[nodiscard]] Status set_all(store::Store& store, model::Route route, const std::optional<std::string>& model);

// A cap above 0 is stored as its decimal text; none or 0 removes it.
[[nodiscard]] Status set_cap(store::Store& store, Provider provider, std::optional<std::uint64_t> tokens);

// A key that is not blank is stored, trimmed, in the keychain; none or a
// blank one erases the item.
[[nodiscard]] Status set_key(Provider provider, const std::optional<std::string>& key);

}  // namespace ovel::providers
