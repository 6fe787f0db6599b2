// The HTTP client: one per kind of traffic, built once with fixed time-outs and
// shared by every task that sends that kind.
//
// A Client is a cheap, copyable handle; copies share one pool of connections
// and may be used from any number of threads at once. send() returns as soon
// as the status and headers of the final response are in (redirects are not
// followed unless the client was built to follow them), with the body not yet
// read: the caller then reads it whole under a cap fitted to what it carries
// (text, excerpt; net/body_limits.h) or piece by piece as it arrives (next,
// each). Bytes are handed out on the caller's thread; nothing runs in
// the background, so a response nobody reads holds its connection and waits.
// A Response belongs to one thread at a time; only the Client is shared.
//
// Every wait honours the caller's std::stop_token, promptly, also while the
// server has not said anything yet: the request then fails with
// ErrorKind::cancelled and its connection is closed. A response dropped or
// closed before its body ended closes its connection too, so the server sees
// the client go. A response read to its end gives its connection back to the
// pool for the next request.
//
// Failures carry the transport's own text ("Operation timed out after 200
// milliseconds with 0 bytes received", "transfer closed with 50 bytes remaining
// to read"; for the read time-out "Operation timed out: nothing received for
// 120000 milliseconds (512 bytes received)"); callers put it into their
// sentences. A status outside 2xx is not
// a failure: it is a Response like any other. A body that ends before its
// Content-Length, or a chunked body cut off before its last chunk, is a
// failure, never a short success.
//
// The client never writes what it sends or receives to any log or to stderr.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "net/body_limits.h"
#include "net/headers.h"
#include "net/request.h"
#include "net/status.h"
#include "text/result.h"

namespace ovel::net {

enum class ErrorKind {
  timeout,    // a time-out of the client ran out (connect, read or whole request)
  cancelled,  // the caller's stop token asked the request to stop
  too_large,  // the body went on past the cap it was read under
  other,      // anything else: unreachable, refused, TLS, cut off, bad request
};

struct Error {
  ErrorKind kind = ErrorKind::other;
  std::string message;  // the transport's text, for the founder's sentence
  // No connection could be made: the name did not resolve, or the address
  // refused or could not be reached.
  bool connect = false;

  bool timed_out() const { return kind == ErrorKind::timeout; }
  bool cancelled() const { return kind == ErrorKind::cancelled; }
  bool too_large() const { return kind == ErrorKind::too_large; }
};

template <class T>
using Outcome = std::expected<T, Error>;

struct Options {
  // Establishing the connection (TCP and TLS). Zero: the transport's default
  // (300 s).
  std::chrono::milliseconds connect_timeout{0};
  // One request from the start of sending until its body has been read to the
  // end. Zero: none.
  std::chrono::milliseconds total_timeout{0};
  // The longest silence: the wait for the response to begin, then for each
  // further piece of the body; every byte that arrives starts it again. Zero:
  // none.
  std::chrono::milliseconds read_timeout{0};
  // Follow 3xx answers with a Location, at most max_redirects of them. A
  // request with a secret header (Request::secret_header) follows only
  // redirects within its origin (scheme, host and port): one that leaves it
  // fails, with a sentence naming both origins, before anything reaches the
  // new address.
  bool follow_redirects = false;
  int max_redirects = 10;
  // Where a followed redirect may lead: anywhere, only to https addresses,
  // or to https addresses and plain http on this machine (127.0.0.0/8,
  // localhost, ::1). One that may not be followed fails, naming its origin,
  // before anything is sent there.
  enum class RedirectTargets : std::uint8_t { any, https, https_or_loopback };
  RedirectTargets redirect_targets = RedirectTargets::any;
  // Where to connect instead of where the name resolves, as
  // "HOST:PORT:CONNECT-HOST:CONNECT-PORT" entries (IPv6 addresses in
  // brackets): a request to HOST:PORT connects to the other pair without
  // asking the resolver, while its Host header and TLS name stay HOST. Pins
  // a request to an address that was checked before it was sent.
  std::vector<std::string> connect_to;
  // Ignore every proxy, the environment's (http_proxy, HTTPS_PROXY, ...)
  // included.
  bool no_proxy = false;
};

class Client;

class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  int status() const { return status_; }
  const Headers& headers() const { return headers_; }
  // 200 to 299.
  bool ok() const { return is_success(status_); }

  // The rest of the body, whole, when it comes to at most `cap` bytes. A
  // body that goes on past the cap is read no further: the connection is
  // closed and the call fails with ErrorKind::too_large ("the answer went
  // past 4 MiB without ending"), having held about the cap and no more.
  [[nodiscard]] Outcome<std::string> text(std::size_t cap);
  // The rest of the body as far as `cap` bytes, to be quoted in a sentence
  // (a refusal's): the body whole when it fits; else its first bytes, cut
  // back to the end of a UTF-8 character and marked cut with "…", and the
  // rest is not read (the connection is closed). A body still coming after
  // `within` is cut there the same way: a refusal is quoted at once, and a
  // server that sends it slowly does not hold its caller for the request's
  // whole time limit. Fails as text() does when the body breaks off before
  // the cap.
  [[nodiscard]] Outcome<std::string> excerpt(std::size_t cap, std::chrono::milliseconds within = kErrorBodyTime);
  // The next bytes of the body as they arrive (at least one byte); nullopt
  // once the body has ended. After a failure every call returns it again.
  [[nodiscard]] Outcome<std::optional<std::string>> next();
  // Hands each piece to `on_piece` as it arrives. `on_piece` returns true to
  // go on, false to stop reading: the connection is then closed and the call
  // succeeds.
  [[nodiscard]] Outcome<void> each(const std::function<bool(std::string_view)>& on_piece);
  // Gives up the rest of the body; the connection is closed unless the body
  // had already ended.
  void close();

 private:
  friend class Client;
  struct Transfer;
  explicit Response(std::unique_ptr<Transfer> t);

  std::unique_ptr<Transfer> transfer_;
  int status_ = 0;
  Headers headers_;
};

// A response read whole.
struct Reply {
  int status = 0;
  Headers headers;
  std::string body;

  bool ok() const { return is_success(status); }
};

class Client {
 public:
  // A client with the default options (no time-outs of its own).
  Client();
  // Fails when the options make no sense (a negative time-out) or the
  // transport cannot be set up.
  [[nodiscard]] static Outcome<Client> build(const Options& options);

  const Options& options() const;

  // Sends `request` and waits for the final response's status and headers.
  [[nodiscard]] Outcome<Response> send(const Request& request, std::stop_token stop = {}) const;
  // send(), then the whole body under `cap` (Response::text).
  [[nodiscard]] Outcome<Reply> fetch(const Request& request, std::size_t cap, std::stop_token stop = {}) const;

  struct Pool;

 private:
  explicit Client(std::shared_ptr<Pool> pool);
  std::shared_ptr<Pool> pool_;
};

}  // namespace ovel::net
