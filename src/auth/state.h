// The managed cloud sign-in state: the one sign-in under way (the PKCE
// verifier the browser's return will claim) and the lock that serialises
// every change of the stored session.
//
// `pending` sits behind an ordinary mutex, taken only to put a sign-in in or
// take it out. The renewal lock guards no data: it orders the writers of the
// keychain item. A renewal holds it across re-reading the item, the refresh
// request and the store; the sign-in's store and sign_out's erase take it
// too, so that a renewal that ends after a sign-out cannot bring the session
// back, and the erase of a refused session cannot remove a sign-in that
// landed meanwhile. Callers who find their token fresh take no lock at all.
// Nothing holds both locks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/keychain_wait.h"

namespace ovel::auth {

// The sign-in under way. The verifier never leaves AuthState until the
// browser's return claims it, and is never shown or logged.
struct Pending {
  std::string verifier;  // 43 characters
  std::string state;     // 22 characters
  // How many sign-outs had happened when it was claimed: a sign-out after the
  // claim voids the exchange still under way (AuthState::signed_out_since).
  std::uint64_t sign_outs = 0;
};

class AuthState;

// Proof that its holder holds the renewal lock; the lock is released when it
// goes. Only AuthState::hold_renewal makes one.
class [[nodiscard]] RenewalHold {
 public:
  RenewalHold(RenewalHold&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  RenewalHold& operator=(RenewalHold&&) = delete;
  ~RenewalHold();
  bool holds() const { return state_ != nullptr; }

 private:
  friend class AuthState;
  explicit RenewalHold(AuthState* state) : state_(state) {}
  AuthState* state_;
};

class AuthState {
 public:
  struct Options {
    // The longest wait for one keychain read of the session (and for the
    // erase after a refused renewal).
    std::chrono::nanoseconds keychain_wait = kKeychainWait;
  };

  AuthState() : AuthState(Options{}) {}
  explicit AuthState(Options options) : options_(options) {}
  AuthState(const AuthState&) = delete;
  AuthState& operator=(const AuthState&) = delete;

  // What the authorisation URL carries of a new sign-in.
  struct Begun {
    std::string challenge;
    std::string state;
  };
  // Starts a sign-in with a fresh verifier and state, dropping whatever
  // sign-in was pending: the browser's return for that one is then refused.
  Begun begin();

  // Takes the pending sign-in out whatever the outcome, so a redirect can be
  // claimed once: "no sign-in was in progress" when none was pending; "this
  // callback does not match the sign-in that was started" when its state
  // differs (byte for byte) from `state`, the pending one being dropped.
  [[nodiscard]] std::expected<Pending, std::string> claim(std::string_view state);

  // Drops the pending sign-in, if any, and voids exchanges already claimed
  // (signed_out_since). sign_out calls it before erasing the session.
  void cancel();
  bool pending() const;
  // Whether cancel() ran after `claimed` was claimed.
  bool signed_out_since(const Pending& claimed) const;

  // Waits for the renewal lock; fails with "stopped" when `stop` is
  // requested first. Not re-entrant.
  [[nodiscard]] std::expected<RenewalHold, std::string> hold_renewal(std::stop_token stop = {});

  std::chrono::nanoseconds keychain_wait() const { return options_.keychain_wait; }

 private:
  friend class RenewalHold;
  void release_renewal();

  const Options options_;

  mutable std::mutex pending_mu_;
  std::optional<Pending> pending_;
  std::uint64_t sign_outs_ = 0;

  std::mutex renewal_mu_;
  std::condition_variable_any renewal_free_;
  bool renewing_ = false;
};

}  // namespace ovel::auth
