// Where each kind of AI work runs and with which model: the readers of the
// founder's AI settings, the provider keys, the daily caps, and STORE, the
// settings' own connection to the index.
//
// Every reader reads afresh (a change made by one command is seen by the next
// model call) and never fails for want of a setting: a value that is absent,
// that the store cannot read, or that is not a valid name counts as absent
// and the reader answers its default. With no settings at all every action
// runs `local` except quests (`claude`), no model is chosen, both providers
// are reached through their command-line tool, and nothing is capped.
//
//   auto route = providers::action_route(store, providers::Action::brief);
//   auto model = providers::action_model(store, providers::Action::brief);
//   auto flavour = providers::flavour_in(providers::STORE.get(), providers::Provider::claude);
//
// The Store& readers take a reader of the store for each single read, so
// they must not be called while this thread holds that store's lock or a
// reader of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vocabulary/model.h"
#include "providers/actions.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::providers {

// A process-wide cell holding a Store of its own on the index file, through
// which the paid calls, the chat harness, the route picker and the usage caps
// reach the settings. It is set once and kept for the life of the process.
class StoreCell {
 public:
  constexpr StoreCell() = default;
  StoreCell(const StoreCell&) = delete;
  StoreCell& operator=(const StoreCell&) = delete;

  // The store, or nullptr while nothing was attached (or opening failed).
  store::Store* get() const { return cell_.load(std::memory_order_acquire); }

  // Keeps `s` when the cell is empty and answers true; otherwise the first
  // store stays, `s` is closed and the answer is false.
  bool set(store::Store s);

  // Empties the cell and closes the store it held. For tests, between cases,
  // when nothing can be using the store any more; the program never calls it.
  void clear();

 private:
  std::atomic<store::Store*> cell_{nullptr};
};

inline constinit StoreCell STORE;

// Opens a Store on the database file at `index_file` and places it in STORE.
// A failure to open is dropped (STORE stays empty); a second attach keeps the
// first store.
void attach(const std::filesystem::path& index_file);
// STORE.clear(): tests call it to start again with another file.
void detach();

// The action's route: its only allowed route when it has one (mail is always
// local), else global_route (local when absent) replaced, for every action
// but chat, by the action's own ai.{}.route; a route the action does not
// allow gives its first allowed route.
model::Route action_route(store::Store& store, Action action);

// The agents' route: their own setting when it names local, claude or
// openai; else global_route (local when absent). Fails when that is ovel:
// agents run on this computer's loop.
[[nodiscard]] Result<model::Route> agents_route(store::Store& store);

// The model chosen for the action on the route action_route gives: the
// action's ai.{}.model when it belongs to that route; else, on claude only,
// global_claude_model when it begins with "claude-"; else none (the caller's
// default). Always none on ovel.
std::optional<std::string> action_model(store::Store& store, Action action);

// Whether the model name fits the route: claude "claude-…", openai "gpt-…",
// local anything else; never ovel.
bool belongs(model::Route route, std::string_view model);

// The provider's ai.{}.flavour; cli without a store or a readable value.
Flavour flavour_in(store::Store* store, Provider provider);

// The provider's key from the keychain, trimmed of white space; none when
// there is no item, it is blank, or the keychain read fails (not reported).
std::optional<std::string> key(Provider provider);

// The provider's daily token cap: ai.{}.cap trimmed and read as an unsigned
// 64-bit decimal with at most one leading '+'. None without a store, for an
// unreadable value (any other character, a lone sign, empty, an overflow)
// and for 0.
std::optional<std::uint64_t> cap_in(store::Store* store, Provider provider);

}  // namespace ovel::providers
