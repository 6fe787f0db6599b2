// A secret store held in memory, for tests of everything above the platform
// layer. It behaves as the Secret Service does (bytes in, bytes out; reading
// or deleting a missing item says so) and lets a test make any operation on
// any item fail with a text of its choosing, or hang until the test lets it
// go, the way a keyring whose unlock prompt nobody answers hangs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/secret_store.h"

namespace ovel::platform {

class MemorySecretBackend final : public SecretBackend {
 public:
  enum class Op { open, read, set, remove };

  // One call that reached the store, in order.
  struct Call {
    Op op;
    std::string service;
    std::string account;
    friend bool operator==(const Call&, const Call&) = default;
  };

  Result<SecretItem> open(std::string_view service, std::string_view account) override;
  std::expected<std::string, SecretError> read(const SecretItem& item) override;
  Status set(const SecretItem& item, std::string_view secret) override;
  std::expected<void, SecretError> remove(const SecretItem& item) override;

  // From now on every `op` on (service, account) fails with `message`
  // (nothing is read, stored or deleted). fail_every does so for every item.
  void fail(Op op, std::string service, std::string account, std::string message);
  void fail_every(Op op, std::string message);
  // From now on every `op` on (service, account) blocks, before touching
  // anything, until release(). Hung calls hold no lock of the store: other
  // calls go on meanwhile.
  void hang(Op op, std::string service, std::string account);
  // Lets every hung call go on and ends all hangs.
  void release();
  // Waits up to `limit` until `n` calls are hung at once.
  bool wait_hung(std::size_t n, std::chrono::milliseconds limit);
  // Drops every failure and hang set so far (hung calls go on).
  void clear_faults();

  // The stored items, bypassing faults: for a test's set-up and checks.
  void put(std::string service, std::string account, std::string secret);
  std::optional<std::string> get(const std::string& service, const std::string& account) const;
  std::map<std::pair<std::string, std::string>, std::string> items() const;
  // Every call made so far (hung ones are recorded when they start).
  std::vector<Call> calls() const;

 private:
  using Key = std::tuple<Op, std::string, std::string>;

  // Records the call, waits out a hang, and answers the failure set for it.
  std::optional<std::string> enter(Op op, const std::string& service, const std::string& account);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::map<Key, std::string> failures_;
  std::map<Op, std::string> failures_every_;
  std::set<Key> hangs_;
  std::size_t hung_ = 0;
  std::size_t releases_ = 0;
  std::vector<Call> calls_;
};

}  // namespace ovel::platform
