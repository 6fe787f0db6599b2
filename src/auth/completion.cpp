// The browser's return, handled to its end (completion.h).
#include "auth/completion.h"

#include <utility>

#include "auth/sentences.h"
#include "auth/sign_in.h"
#include "auth/token_endpoint.h"
#include "auth/tokens.h"

namespace ovel::auth {

Status complete_sign_in(AuthState& state, std::string_view url, std::stop_token stop) {
  auto callback = parse_callback(url);
  if (!callback) return fail(std::move(callback.error()));
  auto claimed = state.claim(callback->state);
  if (!claimed) return fail(std::move(claimed.error()));
  // Runs before the renewal lock is taken, so a slow exchange doesn't hold up others waiting for
  // that lock.
  auto tokens = post_token(code_exchange_form(callback->code, claimed->verifier), stop);
  if (!tokens) return fail(std::move(tokens.error().message));
  // Stored under the renewal lock, like every other change of the item.
  auto held = state.hold_renewal(stop);
  if (!held) return fail(std::move(held.error()));
  // Checked only once the lock is held, so a sign-out during the exchange or the wait for the lock
  // is noticed too; `held` then lives until the store below has returned.
  if (state.signed_out_since(*claimed)) return fail(std::string(sentence::kNothingPending));
  return store(*tokens);
}

text::Json signed_in_payload(const Status& outcome) {
  text::Json payload = {{"ok", outcome.has_value()}};
  if (!outcome) payload["error"] = outcome.error();
  return payload;
}

rt::Task<void> complete_sign_ins(std::vector<std::string> urls, Completion completion) {
  // The task owns the URLs and the completion, since a detached task can outlive its caller.
  return rt::spawn([urls = std::move(urls), c = std::move(completion)](std::stop_token stop) {
    for (const std::string& url : urls) {
      // A failure doesn't end the loop: a bad URL followed by a good one announces false, then
      // true.
      const Status outcome = complete_sign_in(*c.state, url, stop);
      if (c.announce) c.announce(signed_in_payload(outcome));
      // Copies the function, because the detached task may still run after `c` is gone.
      if (outcome && c.after_sign_in) rt::spawn([after = c.after_sign_in](std::stop_token) { after(); }).detach();
    }
  });
}

}  // namespace ovel::auth
