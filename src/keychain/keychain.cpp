// Reading, writing and erasing values over the platform's secret store, and
// the one lock that serialises them.
#include "keychain/keychain.h"

#include <cassert>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "keychain/sentences.h"
#include "keychain/stored_form.h"

namespace ovel::keychain {
namespace {

using platform::SecretBackend;
using platform::SecretItem;

// A plain mutex, not a recursive one: a thread that already holds it must use the forms that take
// a GateHold, since calling read, write or erase would lock it twice.
std::mutex& gate_mutex() {
  static std::mutex gate;
  return gate;
}

// `mu` guards only the pointer and is separate from GATE, so a store can be installed while an
// operation runs. An empty `store` stands for the Secret Service.
struct Installed {
  std::mutex mu;
  std::shared_ptr<SecretBackend> store;
};

Installed& installed() {
  static Installed slot;
  return slot;
}

// The sentence arrives as a run-time argument, so its placeholders are not checked at compile time
// and must match what the caller passes.
template <class... Args>
std::unexpected<std::string> say(std::string_view sentence, Args&&... args) {
  return fail(fmt::format(fmt::runtime(sentence), std::forward<Args>(args)...));
}

Result<SecretItem> open(SecretBackend& store, std::string_view service, std::string_view account) {
  auto item = store.open(service, account);
  if (!item) return say(sentence::kCannotOpen, item.error());
  return item;
}

// One item's value; none when there is no such item.
Result<std::optional<std::string>> read_one(SecretBackend& store, std::string_view service, std::string_view account) {
  auto item = open(store, service, account);
  if (!item) return std::unexpected(std::move(item.error()));
  auto value = store.read(*item);
  if (!value) {
    // A missing item is a success holding nothing, so callers can tell it from a keyring that
    // failed.
    if (value.error().no_such_item()) return std::optional<std::string>();
    return say(sentence::kCannotRead, value.error().message);
  }
  return std::optional<std::string>(std::move(*value));
}

Status set_one(SecretBackend& store, std::string_view service, std::string_view account, std::string_view value) {
  auto item = open(store, service, account);
  if (!item) return std::unexpected(std::move(item.error()));
  if (auto s = store.set(*item, value); !s) return say(sentence::kCannotSave, s.error());
  return {};
}

// Only a missing item counts as false; a failure to open the item is an error, as is any other
// failure to remove it.
Result<bool> delete_with(SecretBackend& store, std::string_view service, std::string_view account) {
  auto item = open(store, service, account);
  if (!item) return std::unexpected(std::move(item.error()));
  if (auto r = store.remove(*item); !r) {
    if (r.error().no_such_item()) return false;
    return say(sentence::kCannotClear, r.error().message);
  }
  return true;
}

Status erase_with(SecretBackend& store, std::string_view service, std::string_view account) {
  Status first;
  const auto note = [&](const Result<bool>& r) {
    if (!r && first) first = std::unexpected(r.error());
  };
  note(delete_with(store, service, account));
  // All 31 parts are tried without stopping at a gap, so a part that sits beyond a missing one
  // goes too.
  for (int i = 1; i < kMostItems; ++i) note(delete_with(store, service, part_account(account, i)));
  return first;
}

}  // namespace

std::string part_account(std::string_view account, int i) { return fmt::format("{}.part{}", account, i); }

// The shared pointer keeps the store alive for the operation that took it, even if use_backend
// replaces it meanwhile. The Secret Service backend is created on the first call that finds
// nothing installed.
std::shared_ptr<SecretBackend> backend() {
  Installed& slot = installed();
  std::lock_guard lock(slot.mu);
  if (slot.store) return slot.store;
  static const std::shared_ptr<SecretBackend> service = platform::secret_service_backend();
  return service;
}

std::shared_ptr<SecretBackend> use_backend(std::shared_ptr<SecretBackend> store) {
  Installed& slot = installed();
  std::lock_guard lock(slot.mu);
  return std::exchange(slot.store, std::move(store));
}

GateHold hold_gate() { return GateHold(std::unique_lock(gate_mutex())); }

Result<std::optional<std::string>> read(std::string_view service, std::string_view account) {
  const GateHold gate = hold_gate();
  return read_locked(gate, service, account);
}

Result<std::optional<std::string>> read_locked(const GateHold& gate, std::string_view service,
                                               std::string_view account) {
  assert(gate.holds());
  (void)gate;
  const auto store = backend();
  auto head = read_one(*store, service, account);
  // An error and a missing head both leave here, before any part is looked for.
  if (!head || !*head) return head;
  const std::optional<detail::Head> parsed = detail::parse_head(**head);
  if (!parsed) return head;
  std::string value(parsed->first);
  for (int i = 1; i < parsed->count; ++i) {
    auto part = read_one(*store, service, part_account(account, i));
    // One missing or failed part gives up the whole value; the pieces joined so far are never
    // returned.
    if (!part || !*part) return part;
    value += **part;
  }
  return std::optional<std::string>(std::move(value));
}

Status write(std::string_view service, std::string_view account, std::string_view value) {
  const GateHold gate = hold_gate();
  const auto store = backend();
  std::vector<std::string_view> pieces{value};
  std::string head(value);
  // Without pieces the value is its own head and n is 1, so the part loop below does nothing. A
  // plain ASCII value of 3,000 characters becomes pieces of 1,248, 1,248 and 504: two part items
  // and a head announcing 3.
  if (detail::needs_pieces(value)) {
    pieces = detail::cut(value, kLongestPiece);
    // This must stay ahead of the first set_one, as a refusal here leaves the stored value as it
    // was.
    if (pieces.size() > static_cast<std::size_t>(kMostItems)) return fail(std::string(sentence::kTooLong));
    head = detail::head_value(pieces.size(), pieces.front());
  }
  const int n = static_cast<int>(pieces.size());

  // The head goes last, so that it never announces a part not yet written.
  Status written;
  for (int i = 1; i < n && written; ++i) written = set_one(*store, service, part_account(account, i), pieces[i]);
  if (written) written = set_one(*store, service, account, head);
  // By now some old parts may be overwritten while the old head still announces them, and a read
  // would join the two values. Erasing everything prevents that; the answer is the write's own
  // failure, not the erase's.
  if (!written) {
    (void)erase_with(*store, service, account);
    return written;
  }
  // Parts of a longer earlier value; the first gap ends them.
  for (int j = n; j < kMostItems; ++j) {
    // If five pieces were stored and three replace them, parts 3 and 4 go and the missing part 5
    // ends the loop. A failed delete ends it as well without failing the write, because a read
    // takes no more parts than the new head announces.
    auto existed = delete_with(*store, service, part_account(account, j));
    if (!existed || !*existed) break;
  }
  return {};
}

Status erase(std::string_view service, std::string_view account) {
  const GateHold gate = hold_gate();
  return erase_locked(gate, service, account);
}

Status erase_locked(const GateHold& gate, std::string_view service, std::string_view account) {
  assert(gate.holds());
  (void)gate;
  return erase_with(*backend(), service, account);
}

// Touches this one item only: given a chunked value's head, it leaves the parts in place, where
// erase_locked removes them too.
Result<bool> delete_one(const GateHold& gate, std::string_view service, std::string_view account) {
  assert(gate.holds());
  (void)gate;
  return delete_with(*backend(), service, account);
}

}  // namespace ovel::keychain
