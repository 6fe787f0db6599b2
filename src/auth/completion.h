// The end of the browser sign-in: each URL that comes back through the
// program's deep-link scheme is read, matched against the pending sign-in,
// exchanged for tokens at the identity service and stored, and the window is
// told with the event "ovel://signed-in". Every URL of the scheme is taken
// for a sign-in redirect: its host and path are not looked at.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "auth/state.h"
#include "rt/task.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::auth {

inline constexpr std::string_view kSignedInEvent = "ovel://signed-in";

// One redirect to its end: parse_callback, claim, the code exchange
// (post_token) and the store, which takes the renewal lock. The first
// failing step's sentence; a failure from the claim on leaves nothing
// pending, one before it leaves the pending sign-in in place. A sign-out
// while the exchange ran voids it ("no sign-in was in progress"), and
// nothing is stored.
[[nodiscard]] Status complete_sign_in(AuthState& state, std::string_view url, std::stop_token stop = {});

// The event's payload: {"ok":true}, or {"ok":false,"error":<sentence>}.
text::Json signed_in_payload(const Status& outcome);

// What the completion reaches beyond the state.
struct Completion {
  std::shared_ptr<AuthState> state;
  // Sends "ovel://signed-in" with the payload to the window.
  std::function<void(text::Json payload)> announce;
  // Run on a task of its own after each sign-in that stored its session (the
  // forced cross-device sync pass); its outcome is not looked at, and the
  // next URL does not wait for it. May be empty.
  std::function<void()> after_sign_in;
};

// One notification: a task that takes the URLs in order, each to its end
// (complete_sign_in, then one announcement) before the next. The caller
// detaches it (the deep-link subscriber must not wait); tests wait on it.
rt::Task<void> complete_sign_ins(std::vector<std::string> urls, Completion completion);

}  // namespace ovel::auth
