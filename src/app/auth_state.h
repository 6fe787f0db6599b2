// The managed cloud sign-in state: at most one pending sign-in (the PKCE
// exchange the browser will complete through a deep link) and the lock that
// serialises token renewal. The sign-in commands fill it; sign_out cancels
// what is pending.
#pragma once

#include <mutex>
#include <optional>
#include <utility>
#include <string>

namespace ovel::app {

struct PendingSignIn {
  std::string state;     // the value the callback must carry back
  std::string verifier;  // the PKCE verifier, never shown or logged
};

class AuthState {
 public:
  void begin(PendingSignIn p) {
    std::lock_guard lock(mu_);
    pending_ = std::move(p);
  }
  // Takes the pending sign-in when its state matches, else nullopt.
  std::optional<PendingSignIn> claim(const std::string& state) {
    std::lock_guard lock(mu_);
    if (!pending_ || pending_->state != state) return std::nullopt;
    return std::exchange(pending_, std::nullopt);
  }
  void cancel() {
    std::lock_guard lock(mu_);
    pending_.reset();
  }
  bool pending() const {
    std::lock_guard lock(mu_);
    return pending_.has_value();
  }
  // Held while tokens are renewed, so that one renewal runs at a time.
  std::mutex& renewal() { return renewal_; }

 private:
  mutable std::mutex mu_;
  std::optional<PendingSignIn> pending_;
  std::mutex renewal_;
};

}  // namespace ovel::app
