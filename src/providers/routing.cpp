// The readers of the AI settings. Each reads one sync_state key (or the
// keychain) at its call; nothing is cached but STORE.
#include "providers/routing.h"

#include <algorithm>
#include <charconv>

#include "keychain/keychain.h"
#include "providers/sentences.h"
#include "store/settings.h"
#include "text/unicode.h"

namespace ovel::providers {
namespace {

// A setting's value; an unreadable one counts as absent.
std::optional<std::string> read_setting(store::Store& store, std::string_view key) {
  // Two layers come back: whether the read worked, and whether the key had a value. Both kinds of
  // absence leave here as nullopt, so callers cannot tell a failed read from a setting never made.
  auto value = store::sync_get(store, key);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<model::Route> route_setting(store::Store& store, std::string_view key) {
  auto value = read_setting(store, key);
  if (!value) return std::nullopt;
  auto route = model::parse_route(*value);
  if (!route) return std::nullopt;
  return *route;
}

model::Route global_route(store::Store& store) {
  return route_setting(store, setting::kGlobalRoute).value_or(model::Route::local);
}

bool allows(const ActionSpec& spec, model::Route route) {
  return std::ranges::find(spec.allowed, route) != spec.allowed.end();
}

// " +5000 " gives 5000; "5,000", "-1" and "++5" give none, the last because just one sign is
// removed.
std::optional<std::uint64_t> read_cap(std::string_view text) {
  std::string_view digits = text::trim(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // The empty check is needed because all_of is true of an empty range, which a lone "+" leaves
  // behind.
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A number past 64 bits, such as 18446744073709551616, sets ec and counts as no cap rather than
  // a clamped one. Zero also means uncapped, not blocked.
  if (ec != std::errc() || end != digits.data() + digits.size() || n == 0) return std::nullopt;
  return n;
}

}  // namespace

bool StoreCell::set(store::Store s) {
  // Kept for the life of the process and never destroyed: readers on other
  // threads may hold the pointer until the process ends.
  auto* fresh = new store::Store(std::move(s));
  store::Store* empty = nullptr;
  // The swap succeeds only while the cell is null, so of two racing callers one wins. Release
  // ordering publishes the finished Store to readers that load the pointer with acquire in get().
  if (cell_.compare_exchange_strong(empty, fresh, std::memory_order_acq_rel)) return true;
  delete fresh;
  return false;
}

// The cell is emptied before the delete, so a later get() sees null, but a pointer handed out
// earlier dangles. Deleting null on an empty cell does nothing.
void StoreCell::clear() { delete cell_.exchange(nullptr, std::memory_order_acq_rel); }

void attach(const std::filesystem::path& index_file) {
  auto opened = store::Store::open(index_file);
  if (!opened) return;
  (void)STORE.set(std::move(*opened));
}

void detach() { STORE.clear(); }

model::Route action_route(store::Store& store, Action action) {
  const ActionSpec& row = spec(action);
  if (row.allowed.size() == 1) return row.allowed.front();
  model::Route route = global_route(store);
  // Chat has no key of its own: its route is global_route.
  if (action != Action::chat) {
    if (auto own = route_setting(store, setting::route(action))) route = *own;
  }
  // The action's own route has already replaced the global one, so a disallowed own route falls to
  // the front entry, not back to global_route: quests set to local with global_route openai run on
  // claude.
  return allows(row, route) ? route : row.allowed.front();
}

Result<model::Route> agents_route(store::Store& store) {
  // An own setting of ovel is passed over as if absent. With global_route claude the answer is
  // then claude, where action_route would give local.
  if (auto own = route_setting(store, setting::route(Action::agents)); own && *own != model::Route::ovel) return *own;
  const model::Route route = global_route(store);
  if (route == model::Route::ovel) {
    return fail(std::string(sentence::kAgentsNotOnOvel));
  }
  return route;
}

std::optional<std::string> action_model(store::Store& store, Action action) {
  const model::Route route = action_route(store, action);
  if (route == model::Route::ovel) return std::nullopt;
  // A stored model is tested against the current route at each read, so a "gpt-" name left from
  // openai is ignored once the action runs on claude.
  if (auto own = read_setting(store, setting::model(action)); own && belongs(route, *own)) return own;
  if (route == model::Route::claude) {
    if (auto global = read_setting(store, setting::kGlobalClaudeModel); global && global->starts_with("claude-")) {
      return global;
    }
  }
  return std::nullopt;
}

bool belongs(model::Route route, std::string_view model) {
  const bool claude = model.starts_with("claude-");
  const bool gpt = model.starts_with("gpt-");
  switch (route) {
    case model::Route::claude:
      return claude;
    case model::Route::openai:
      return gpt;
    case model::Route::local:
      return !claude && !gpt;
    case model::Route::ovel:
      return false;
  }
  return false;
}

Flavour flavour_in(store::Store* store, Provider provider) {
  if (!store) return Flavour::cli;
  auto value = read_setting(*store, setting::flavour(provider));
  // The comparison is exact and untrimmed: anything but "api" means cli.
  return value && *value == flavour_name(Flavour::api) ? Flavour::api : Flavour::cli;
}

std::optional<std::string> key(Provider provider) {
  auto stored = keychain::read(kKeyService, key_account(provider));
  // The first test catches a failed keychain read, the second a missing item.
  if (!stored || !*stored) return std::nullopt;
  const std::string_view trimmed = text::trim(**stored);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::uint64_t> cap_in(store::Store* store, Provider provider) {
  if (!store) return std::nullopt;
  auto value = read_setting(*store, setting::cap(provider));
  if (!value) return std::nullopt;
  return read_cap(*value);
}

}  // namespace ovel::providers
