// The loopback end of a Microsoft sign-in: a listener on 127.0.0.1 opened for
// one sign-in, the one browser connection it accepts, the page the browser
// is answered with, and the time-limited wait that joins them with the code
// exchange.
//
// The listener takes one connection and is closed after its first read, so a
// reload or a second request of the browser finds nothing listening. Nothing
// of an attempt survives it: each has its own port, state, verifier and HTTP
// client, so two attempts at once leave each other alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "ingest/oauth_ms/oauth_ms.h"
#include "rt/fd.h"
#include "text/result.h"

namespace ovel::ingest::oauth_ms {

// How long a sign-in waits for the browser's redirect and the exchange.
inline constexpr std::chrono::seconds kSignInLimit{300};
// The one read of the redirect request.
inline constexpr std::size_t kRequestBuffer = 8192;

// A listening socket on 127.0.0.1.
class Listener {
 public:
  Listener() = default;
  explicit Listener(rt::UniqueFd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }
  bool open() const { return static_cast<bool>(fd_); }
  void close() { fd_.reset(); }

 private:
  rt::UniqueFd fd_;
};

struct Bound {
  Listener listener;
  std::uint16_t port = 0;
};

// A listener on 127.0.0.1, port 0 (the system picks), and that port; fails
// with "could not open a local port for sign-in: {}" or "could not read the
// local port: {}".
[[nodiscard]] Result<Bound> bind_loopback();

// One accepted redirect connection and what its request line said: the
// authorisation code, or the sentence why there is none. Answered once, by
// answer(); dropped unanswered, it closes without a page.
class Callback {
 public:
  Callback(rt::UniqueFd connection, Result<std::string> code)
      : connection_(std::move(connection)), code_(std::move(code)) {}

  const Result<std::string>& code() const { return code_; }

  // Writes the success page for tokens, the failure page (status 400, the
  // sentence HTML-escaped) for a sentence; then shuts the connection down for
  // writing and closes it. Write failures are ignored.
  void answer(const Result<MsTokens>& outcome);

 private:
  rt::UniqueFd connection_;
  Result<std::string> code_;
};

// The whole response for an outcome, as answer() writes it.
std::string page_for(const Result<MsTokens>& outcome);

// Accepts one connection, reads from it once (up to 8192 bytes), takes the
// first line (decoded as UTF-8 with U+FFFD for invalid bytes, without its
// CR), closes the listener and reads the code from the line. Fails with
// "could not accept the browser's redirect: {}" (no page can be sent) or
// "could not read the browser's redirect: {}" (the connection closes without
// a page); a stop ends the wait with the time-limit sentence.
[[nodiscard]] Result<Callback> accept_callback(Listener& listener, std::string_view expected_state,
                                               std::stop_token stop = {});

// The sign-in's wait: accept_callback, the code exchanged for tokens, and the
// page for the outcome, all within `limit`. Past it (or on the caller's stop)
// the wait ends with "the sign-in didn't complete — try again", the listener
// and any connection closed and no page sent. Every other failure after the
// request line was read is shown to the browser too; the success page goes
// out only once the tokens are in hand.
[[nodiscard]] Result<MsTokens> await_graph_signin(Listener listener, std::string state, std::string verifier,
                                                  std::uint16_t port, std::stop_token stop = {},
                                                  std::chrono::nanoseconds limit = kSignInLimit);

}  // namespace ovel::ingest::oauth_ms
