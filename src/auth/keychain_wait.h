// The bounded wait for the system keyring. A keyring call blocks until the
// keyring answers, which lasts as long as its unlock prompt stays open;
// callers that must go on (a mail pass, a cloud call) run the call through
// this wait instead.
#pragma once

#include <chrono>
#include <concepts>
#include <expected>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include "rt/task.h"

namespace ovel::auth {

inline constexpr std::chrono::seconds kKeychainWait{60};

// Why no value came.
struct NoKeychainAnswer {
  bool timed_out = false;  // the wait ran out; otherwise the job failed
  std::string what;        // "timed out after N ms", or the job's failure
  friend bool operator==(const NoKeychainAnswer&, const NoKeychainAnswer&) = default;
};

template <class T>
using KeychainOutcome = std::expected<T, NoKeychainAnswer>;

// Runs `job()` on a worker of its own and waits for its value at most
// `wait`. When the wait runs out only the waiting ends: the job is not
// cancelled (it is never given a stop token), runs on to its end and keeps
// whatever it holds meanwhile (the keychain's GATE, for a keychain call), and
// its late value is dropped. The job must therefore own what it uses: take
// its arguments by value. A job that throws gives no value, as a time-out
// does.
template <class F>
  requires std::invocable<std::decay_t<F>&>
[[nodiscard]] auto blocking_with_keychain_timeout(F&& job, std::chrono::nanoseconds wait = kKeychainWait)
    -> KeychainOutcome<std::invoke_result_t<std::decay_t<F>&>> {
  auto outcome = rt::with_timeout(wait, [job = std::decay_t<F>(std::forward<F>(job))](std::stop_token) mutable {
    return job();
  });
  if (outcome) return std::move(*outcome);
  return std::unexpected(NoKeychainAnswer{outcome.error().timed_out(), std::move(outcome.error().what)});
}

}  // namespace ovel::auth
