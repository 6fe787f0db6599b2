// Handlers of the fourteen routing and provider settings commands. The rules
// live in the AI settings (providers::config, set_action, set_all, set_cap,
// set_key); each command that changes something answers the settings read
// back afterwards, so the window replaces its whole view from the answer.
#include "commands/routing.h"

#include "commands/index_guard.h"
#include "provider_status/ai_settings.h"
#include "provider_status/availability.h"
#include "model/cli/codex.h"
#include "model/cli/locate.h"
#include "ollama/base.h"
#include "providers/actions.h"
#include "providers/routing.h"
#include "store/settings.h"
#include "text/json_record.h"

namespace ovel::app {

// The four enumerations of these commands, read by their JSON names (the
// dispatcher has checked the value against the table already).
template <class E>
struct EnumArg {
  // The specialisations below inherit this reader. They sit in the namespace of ArgRead and ahead
  // of the argument structs because a specialisation must be declared before its first use.
  static Result<E> read(const Json& value) { return text::from_json<E>(value); }
};
template <>
struct ArgRead<model::Route> : EnumArg<model::Route> {};
template <>
struct ArgRead<providers::Action> : EnumArg<providers::Action> {};
template <>
struct ArgRead<providers::Provider> : EnumArg<providers::Provider> {};
template <>
struct ArgRead<providers::Flavour> : EnumArg<providers::Flavour> {};

}  // namespace ovel::app

namespace ovel::commands::routing {
namespace {

using app::Answer;
using app::Call;
using app::Json;
using providers::Provider;

// An absent model is handed to set_action as nullopt; the handler does not fill in a default.
struct SetAiAction {
  static constexpr std::string_view kCommand = "set_ai_action";
  providers::Action action = providers::Action::chat;
  model::Route route = model::Route::local;
  std::optional<std::string> model;
  static constexpr auto kArgs = app::args(app::arg<"action">(&SetAiAction::action),
                                          app::arg<"route">(&SetAiAction::route), app::arg<"model">(&SetAiAction::model));
};

struct SetAiAll {
  static constexpr std::string_view kCommand = "set_ai_all";
  model::Route route = model::Route::local;
  std::optional<std::string> model;
  static constexpr auto kArgs = app::args(app::arg<"route">(&SetAiAll::route), app::arg<"model">(&SetAiAll::model));
};

// The flavour is stored by name under a key built from the provider, so each provider keeps its
// own.
struct SetProviderFlavour {
  static constexpr std::string_view kCommand = "set_provider_flavour";
  Provider provider = Provider::claude;
  providers::Flavour flavour = providers::Flavour::cli;
  static constexpr auto kArgs = app::args(app::arg<"provider">(&SetProviderFlavour::provider),
                                          app::arg<"flavour">(&SetProviderFlavour::flavour));
};

// Leaving out the path clears the choice: for Codex the setting is deleted, not stored as empty
// text.
struct SetProviderCli {
  static constexpr std::string_view kCommand = "set_provider_cli";
  Provider provider = Provider::claude;
  std::optional<std::string> path;
  static constexpr auto kArgs =
      app::args(app::arg<"provider">(&SetProviderCli::provider), app::arg<"path">(&SetProviderCli::path));
};

// The one provider setting here that is not written through the store: set_key takes only the
// provider and the key.
struct SetProviderKey {
  static constexpr std::string_view kCommand = "set_provider_key";
  Provider provider = Provider::claude;
  std::optional<std::string> key;
  static constexpr auto kArgs =
      app::args(app::arg<"provider">(&SetProviderKey::provider), app::arg<"key">(&SetProviderKey::key));
};

// The cap stays 64 bits wide all the way to set_cap, and an absent one is passed on as nullopt.
struct SetProviderCap {
  static constexpr std::string_view kCommand = "set_provider_cap";
  Provider provider = Provider::claude;
  std::optional<std::uint64_t> tokens;
  static constexpr auto kArgs =
      app::args(app::arg<"provider">(&SetProviderCap::provider), app::arg<"tokens">(&SetProviderCap::tokens));
};

// Does the same write as set_provider_cli for Claude, but answers the tool's status instead of the
// whole settings.
struct SetClaudeCli {
  static constexpr std::string_view kCommand = "set_claude_cli";
  std::optional<std::string> path;
  static constexpr auto kArgs = app::args(app::arg<"path">(&SetClaudeCli::path));
};

// Stored as the route's name, which global_route parses when it reads it back.
struct SetGlobalRoute {
  static constexpr std::string_view kCommand = "set_global_route";
  model::Route route = model::Route::local;
  static constexpr auto kArgs = app::args(app::arg<"route">(&SetGlobalRoute::route));
};

struct SetGlobalClaudeModel {
  static constexpr std::string_view kCommand = "set_global_claude_model";
  std::optional<std::string> model;
  static constexpr auto kArgs = app::args(app::arg<"model">(&SetGlobalClaudeModel::model));
};

// Takes nothing but the store, so it can be handed to on_index directly as the whole body of a
// command.
Answer config_of(store::Store& store) { return app::answer(text::to_json(providers::config(store))); }

// Runs the change, then answers the settings afterwards, or the change's
// sentence.
template <class F>
Answer changed(const Call& call, F&& change) {
  // The change and the read that follows use the same store within one call. A failed change
  // returns before the read, so the window keeps the view it has.
  return on_index(call, [&](store::Store& store) -> Answer {
    if (Status done = change(store); !done) return app::answer_error(std::move(done.error()));
    return config_of(store);
  });
}

// Writes an explicit null for a missing value, so the field is still present in the answer. An
// empty string stays an empty string.
Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// The Claude tool as found now; the chosen path from the store when there is one.
Json claude_cli_status(store::Store* store) {
  // Stays unset with a null store, and also when the read fails or nothing is stored; the source
  // is then "auto".
  std::optional<std::string> chosen;
  if (store) {
    auto stored = store::sync_get(*store, providers::setting::kClaudeBin);
    if (stored && *stored) chosen = **stored;
  }
  // The path comes from the tool lookup and `chosen` from the store, so the two can differ. The
  // source tells only whether a choice is stored, not where the path was found.
  const auto path = tools::claude_bin();
  return Json{{"path", path ? Json(path->string()) : Json(nullptr)},
              {"source", chosen ? "setting" : "auto"},
              {"problem", optional_text(tools::claude_problem())},
              {"chosen", optional_text(chosen)}};
}

// Writes the Claude tool's path setting, and only then the override.
Status choose_claude(store::Store& store, const std::optional<std::string>& path) {
  // If the write fails the override stays as it was, so the running program does not use a path
  // that the store never took.
  if (Status set = store::set_claude_bin_setting(store, path); !set) return set;
  // A nullopt is passed on too, so clearing the setting also reaches the override.
  tools::set_claude_override(path);
  return {};
}

}  // namespace

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/routing"> area(dispatcher);

  area.bind<"ai_config">([](Call& call) { return on_index(call, config_of); });

  area.bind<SetAiAction>([](Call& call, SetAiAction& a) {
    return changed(call, [&](store::Store& s) { return providers::set_action(s, a.action, a.route, a.model); });
  });
  area.bind<SetAiAll>([](Call& call, SetAiAll& a) {
    return changed(call, [&](store::Store& s) { return providers::set_all(s, a.route, a.model); });
  });
  area.bind<SetProviderFlavour>([](Call& call, SetProviderFlavour& a) {
    return changed(call, [&](store::Store& s) {
      // Written straight to the settings, without a providers:: function in between as actions and
      // caps have.
      return store::sync_set(s, providers::setting::flavour(a.provider), providers::flavour_name(a.flavour));
    });
  });
  area.bind<SetProviderCli>([](Call& call, SetProviderCli& a) {
    return changed(call, [&](store::Store& s) -> Status {
      // Claude shares its writer with set_claude_cli, so both commands keep the setting and the
      // override in step. The lines after this handle the Codex path.
      if (a.provider == Provider::claude) return choose_claude(s, a.path);
      Status set = a.path ? store::sync_set(s, providers::setting::kCodexBin, *a.path)
                          : store::sync_delete(s, providers::setting::kCodexBin);
      if (!set) return set;
      // Set only after the store took the change, in the same order as choose_claude.
      codex::set_override(a.path);
      return {};
    });
  });
  area.bind<SetProviderKey>([](Call& call, SetProviderKey& a) {
    // The keychain first: with the index closed the key is still saved.
    if (Status kept = providers::set_key(a.provider, a.key); !kept) return app::answer_error(std::move(kept.error()));
    // The key is already saved at this point, so an error from here is about reading the settings
    // and not about the key.
    return on_index(call, config_of);
  });
  area.bind<SetProviderCap>([](Call& call, SetProviderCap& a) {
    return changed(call, [&](store::Store& s) { return providers::set_cap(s, a.provider, a.tokens); });
  });

  area.bind<"claude_cli_status">([](Call& call) {
    // Uses index_store rather than on_index so that a closed index still gets an answer: the path
    // and the problem are reported, and `chosen` is null.
    auto store = index_store(call);
    return app::answer(claude_cli_status(store ? *store : nullptr));
  });
  area.bind<SetClaudeCli>([](Call& call, SetClaudeCli& a) {
    return on_index(call, [&](store::Store& s) -> Answer {
      if (Status done = choose_claude(s, a.path); !done) return app::answer_error(std::move(done.error()));
      // Read after the override is set, so the lookup behind the answer runs with the new choice
      // in place.
      return app::answer(claude_cli_status(&s));
    });
  });

  area.bind<"global_route">([](Call& call) {
    return on_index(call, [](store::Store& s) -> Answer {
      auto stored = store::sync_get(s, providers::setting::kGlobalRoute);
      if (!stored) return app::answer_error(std::move(stored.error()));
      // The fallback when nothing is stored or the stored name does not parse. A failed read is
      // different and has already been answered as an error.
      model::Route route = model::Route::local;
      if (*stored)
        if (auto parsed = model::parse_route(**stored)) route = *parsed;
      return app::answer(Json(model::route_name(route)));
    });
  });
  area.bind<SetGlobalRoute>([](Call& call, SetGlobalRoute& a) {
    return on_index(call, [&](store::Store& s) -> Answer {
      // Answers the outcome of the write alone, not the settings read back as the set_ai and
      // set_provider commands do.
      return app::answer(store::sync_set(s, providers::setting::kGlobalRoute, model::route_name(a.route)));
    });
  });
  area.bind<"global_claude_model">([](Call& call) {
    return on_index(call, [](store::Store& s) -> Answer {
      auto stored = store::sync_get(s, providers::setting::kGlobalClaudeModel);
      if (!stored) return app::answer_error(std::move(stored.error()));
      // A model that was never set answers null, leaving the window to show that no choice was
      // made.
      return app::answer(optional_text(*stored));
    });
  });
  area.bind<SetGlobalClaudeModel>([](Call& call, SetGlobalClaudeModel& a) {
    // As with set_global_route, the answer is the write's own result.
    return on_index(call,
                    [&](store::Store& s) -> Answer { return app::answer(store::set_global_claude_model(s, a.model)); });
  });

  area.bind<"model_routes">([](Call& call) {
    Json rows = Json::array();
    // Needs no index, so the routes can be listed while it is closed. The call's stop token goes
    // along with the request, and the rows keep the order availability gives them.
    for (const model::Availability& a : providers::availability(ollama_base(), &call.auth(), call.stop()))
      rows.push_back(text::to_json(a));
    return app::answer(std::move(rows));
  });
}

}  // namespace ovel::commands::routing
