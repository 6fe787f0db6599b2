// The program's only access to the system keyring: credentials and keys kept
// as items found by a service name and an account name, never in the index.
//
// A value is stored whole when it is at most 1,280 UTF-16 code units long
// and does not begin with U+0001. Any other value is cut, at character
// boundaries, into pieces of at most 1,248 units: the head item (service,
// account) holds U+0001, "ovel-chunked-v1:", the number of pieces, U+0001
// and the first piece; the items (service, "{account}.part{i}") hold the
// others. This is the stored form other installations read, so it stays
// even though the Secret Service has no size limit. At most 32 items make a
// value (39,936 units of 1,248).
//
// Every read, write and erase holds GATE, one process-wide lock, from start
// to end over all the items it touches, so no thread of the program sees a
// value half written by another. The calls block their thread until the
// keyring answers, which lasts as long as an unlock prompt stays open; a
// caller that must not wait that long bounds the wait itself
// (auth::blocking_with_keychain_timeout).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_store.h"
#include "text/result.h"

namespace ovel::keychain {

inline constexpr std::size_t kLongestWhole = 1280;   // UTF-16 code units
inline constexpr std::size_t kLongestPiece = 1248;   // UTF-16 code units
inline constexpr std::string_view kChunkMarker = "\x01ovel-chunked-v1:";
inline constexpr int kMostItems = 32;                // the head and parts 1 to 31

// The stored value reassembled; none when there is no such item, or when a
// part of a chunked value is missing (as if nothing were stored). A value
// that starts with the marker but whose count is not a number from 1 to 32
// (a leading "+" is accepted) is answered as stored, marker included.
[[nodiscard]] Result<std::optional<std::string>> read(std::string_view service, std::string_view account);

// Stores `value` in the form above, replacing what was there, and then
// deletes parts left over from a longer earlier value. A failure erases the
// head and every part: neither the new value nor the old one is left. A
// value that would need more than 32 items is refused before anything is
// touched (the old value stays).
[[nodiscard]] Status write(std::string_view service, std::string_view account, std::string_view value);

// Deletes the head and parts 1 to 31, each whatever happened to the others;
// answers the first failure. Erasing what was never stored succeeds.
[[nodiscard]] Status erase(std::string_view service, std::string_view account);

// Proof that the caller holds GATE, for the forms below that do not take it.
// Only hold_gate makes one; the lock is released when it goes, also when its
// holder leaves by an exception, so a failed holder never blocks later calls.
class GateHold {
 public:
  GateHold(GateHold&&) noexcept = default;
  GateHold& operator=(GateHold&&) noexcept = default;
  bool holds() const { return lock_.owns_lock(); }

 private:
  friend GateHold hold_gate();
  explicit GateHold(std::unique_lock<std::mutex> lock) : lock_(std::move(lock)) {}
  std::unique_lock<std::mutex> lock_;
};

// Takes GATE, waiting for the operation that holds it.
[[nodiscard]] GateHold hold_gate();

// read, for a caller that already holds GATE (a read, a comparison and an
// erase that no other keychain call may come between).
[[nodiscard]] Result<std::optional<std::string>> read_locked(const GateHold& gate, std::string_view service,
                                                             std::string_view account);

// erase, for a caller that already holds GATE.
[[nodiscard]] Status erase_locked(const GateHold& gate, std::string_view service, std::string_view account);

// Deletes the one item (service, account): true when it existed, false when
// there was none.
[[nodiscard]] Result<bool> delete_one(const GateHold& gate, std::string_view service, std::string_view account);

// "{account}.part{i}": the account of a chunked value's i-th part item.
std::string part_account(std::string_view account, int i);

// The secret store every operation uses: the session's Secret Service,
// unless another was installed. Installing takes effect for operations that
// start afterwards; one already running keeps the store it began with.
std::shared_ptr<platform::SecretBackend> backend();
// Installs `store` (nullptr: the Secret Service again) and answers what it
// replaces (nullptr when that was the Secret Service).
std::shared_ptr<platform::SecretBackend> use_backend(std::shared_ptr<platform::SecretBackend> store);

// Installs a store for one scope (a test) and puts the previous one back.
class ScopedBackend {
 public:
  explicit ScopedBackend(std::shared_ptr<platform::SecretBackend> store) : previous_(use_backend(std::move(store))) {}
  ~ScopedBackend() { use_backend(std::move(previous_)); }
  ScopedBackend(const ScopedBackend&) = delete;
  ScopedBackend& operator=(const ScopedBackend&) = delete;

 private:
  std::shared_ptr<platform::SecretBackend> previous_;
};

}  // namespace ovel::keychain
