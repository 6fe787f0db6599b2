// The in-memory secret store and its fault injection.
#include "platform/memory_secrets.h"

#include <tuple>

namespace ovel::platform {

// Keeps secrets in a map and lets a test make chosen calls fail or hang. The four store operations
// first pass through enter(), which records the call, waits out a hang and answers the failure to
// report, if there is one; only then do they touch the items. One mutex guards all the state, and
// one condition variable serves both the hung calls and the test waiting for them.
std::optional<std::string> MemorySecretBackend::enter(Op op, const std::string& service, const std::string& account) {
  std::unique_lock lock(mu_);
  calls_.push_back({op, service, account});
  const Key key{op, service, account};
  if (hangs_.contains(key)) {
    // The call waits for the release count to move on from this value, not for its hang to
    // disappear, so it still goes on if the same hang is set again before it wakes.
    const std::size_t generation = releases_;
    ++hung_;
    // Wakes wait_hung(), which waits on the same variable for hung_ to reach its number.
    cv_.notify_all();
    cv_.wait(lock, [&] { return releases_ != generation; });
    --hung_;
  }
  // Looked up after the wait, so a failure set while the call hung still applies. One set for this
  // very item wins over one set for the whole operation.
  if (auto it = failures_.find(key); it != failures_.end()) return it->second;
  if (auto it = failures_every_.find(op); it != failures_every_.end()) return it->second;
  return std::nullopt;
}

Result<SecretItem> MemorySecretBackend::open(std::string_view service, std::string_view account) {
  SecretItem item{std::string(service), std::string(account)};
  // The ovel:: is needed because the member fail() hides the free function.
  if (auto failure = enter(Op::open, item.service, item.account)) return ovel::fail(std::move(*failure));
  return item;
}

std::expected<std::string, SecretError> MemorySecretBackend::read(const SecretItem& item) {
  if (auto failure = enter(Op::read, item.service, item.account))
    return std::unexpected(SecretError::failure(std::move(*failure)));
  // enter() has let go of the mutex by now; it is not recursive, so it could not be held across
  // that call.
  std::lock_guard lock(mu_);
  auto it = items_.find({item.service, item.account});
  if (it == items_.end()) return std::unexpected(SecretError::missing());
  return it->second;
}

Status MemorySecretBackend::set(const SecretItem& item, std::string_view secret) {
  if (auto failure = enter(Op::set, item.service, item.account)) return ovel::fail(std::move(*failure));
  std::lock_guard lock(mu_);
  items_[{item.service, item.account}] = std::string(secret);
  return {};
}

std::expected<void, SecretError> MemorySecretBackend::remove(const SecretItem& item) {
  if (auto failure = enter(Op::remove, item.service, item.account))
    return std::unexpected(SecretError::failure(std::move(*failure)));
  std::lock_guard lock(mu_);
  if (items_.erase({item.service, item.account}) == 0) return std::unexpected(SecretError::missing());
  return {};
}

void MemorySecretBackend::fail(Op op, std::string service, std::string account, std::string message) {
  std::lock_guard lock(mu_);
  failures_[{op, std::move(service), std::move(account)}] = std::move(message);
}

void MemorySecretBackend::fail_every(Op op, std::string message) {
  std::lock_guard lock(mu_);
  failures_every_[op] = std::move(message);
}

void MemorySecretBackend::hang(Op op, std::string service, std::string account) {
  std::lock_guard lock(mu_);
  hangs_.insert({op, std::move(service), std::move(account)});
}

void MemorySecretBackend::release() {
  {
    std::lock_guard lock(mu_);
    hangs_.clear();
    ++releases_;
  }
  cv_.notify_all();
}

bool MemorySecretBackend::wait_hung(std::size_t n, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return hung_ >= n; });
}

void MemorySecretBackend::clear_faults() {
  {
    // The failures go before release(), so a call it wakes finds none of them. The inner scope
    // ends first because release() locks the same mutex.
    std::lock_guard lock(mu_);
    failures_.clear();
    failures_every_.clear();
  }
  release();
}

void MemorySecretBackend::put(std::string service, std::string account, std::string secret) {
  std::lock_guard lock(mu_);
  items_[{std::move(service), std::move(account)}] = std::move(secret);
}

std::optional<std::string> MemorySecretBackend::get(const std::string& service, const std::string& account) const {
  std::lock_guard lock(mu_);
  auto it = items_.find({service, account});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

std::map<std::pair<std::string, std::string>, std::string> MemorySecretBackend::items() const {
  std::lock_guard lock(mu_);
  return items_;
}

std::vector<MemorySecretBackend::Call> MemorySecretBackend::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

}  // namespace ovel::platform
