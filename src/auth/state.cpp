// The pending sign-in and the renewal lock (state.h).
#include "auth/state.h"

#include <utility>

#include "auth/sentences.h"
#include "auth/sign_in.h"

namespace ovel::auth {

RenewalHold::~RenewalHold() {
  // A moved-from hold has a null state_, so the lock is released once, by the last owner.
  if (state_) state_->release_renewal();
}

AuthState::Begun AuthState::begin() {
  Pkce values = pkce();
  Begun begun{std::move(values.challenge), new_state()};
  std::lock_guard lock(pending_mu_);
  pending_ = Pending{std::move(values.verifier), begun.state, 0};
  return begun;
}

std::expected<Pending, std::string> AuthState::claim(std::string_view state) {
  std::optional<Pending> taken;
  std::uint64_t sign_outs = 0;
  {
    std::lock_guard lock(pending_mu_);
    // Taking the sign-in and reading the count under one lock leaves no gap: a cancel() either
    // comes first and leaves nothing to claim, or comes later and changes the count.
    taken = std::exchange(pending_, std::nullopt);
    sign_outs = sign_outs_;
  }
  if (!taken) return std::unexpected(std::string(sentence::kNothingPending));
  if (taken->state != state) return std::unexpected(std::string(sentence::kOtherSignIn));
  taken->sign_outs = sign_outs;
  return std::move(*taken);
}

void AuthState::cancel() {
  std::lock_guard lock(pending_mu_);
  pending_.reset();
  // Counts even with nothing pending, since a claimed sign-in has already left pending_.
  ++sign_outs_;
}

bool AuthState::pending() const {
  std::lock_guard lock(pending_mu_);
  return pending_.has_value();
}

bool AuthState::signed_out_since(const Pending& claimed) const {
  std::lock_guard lock(pending_mu_);
  return sign_outs_ != claimed.sign_outs;
}

std::expected<RenewalHold, std::string> AuthState::hold_renewal(std::stop_token stop) {
  std::unique_lock lock(renewal_mu_);
  // The wait returns the predicate's value, so a free lock is granted even if stop was already
  // requested.
  if (!renewal_free_.wait(lock, stop, [&] { return !renewing_; }))
    return std::unexpected(std::string(sentence::kStopped));
  renewing_ = true;
  return RenewalHold(this);
}

void AuthState::release_renewal() {
  {
    std::lock_guard lock(renewal_mu_);
    renewing_ = false;
  }
  // One waiter is enough, as only one can take the lock.
  renewal_free_.notify_one();
}

}  // namespace ovel::auth
