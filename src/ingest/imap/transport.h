// The byte stream under an IMAP session: host-name lookup, TCP, and TLS
// verified against a fixed list of trust anchors.
//
// Nothing here reads the operating system's trust store: the anchors are the
// roots built into the program (roots.h) or, in tests, the test's own CA.
// TLS 1.2 and 1.3 only, from the first byte; the server's chain and name are
// checked (SNI and a host-name check for names, an address check for IPv4),
// without revocation lists. Every wait is bounded by an Io (io.h).
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/imap/io.h"
#include "rt/fd.h"
#include "text/result.h"

namespace ovel::ingest::imap {

struct Endpoint {
  sockaddr_storage addr{};
  socklen_t len = 0;
};
// 127.0.0.1 at `port`, for resolver hooks in tests.
Endpoint loopback_endpoint(std::uint16_t port);

// Host and port to the addresses to try, in order. A failure is the
// resolver's own text; a name with no address is an empty list. It may
// block: `resolve` runs it where a stop or the deadline ends the wait.
using Resolver = std::function<Result<std::vector<Endpoint>>(const std::string& host, std::uint16_t port)>;
// getaddrinfo; "could not resolve to any address" for a name without one.
Result<std::vector<Endpoint>> system_resolver(const std::string& host, std::uint16_t port);

// Runs `resolver` off the caller's thread and waits for it within `io`; a
// lookup left behind by a stop or a time-out finishes on its own and is
// dropped. An empty answer gives "could not resolve to any address".
[[nodiscard]] Result<std::vector<Endpoint>> resolve(const Resolver& resolver, const std::string& host,
                                                    std::uint16_t port, const Io& io);

// Tries the addresses in order; fails with the last attempt's fault.
[[nodiscard]] Result<rt::UniqueFd> connect_tcp(const std::vector<Endpoint>& endpoints, const Io& io);

// Certificates that verification trusts, each in DER form.
struct TrustAnchors {
  std::vector<std::string> der;

  // The roots embedded at build time from Debian's ca-certificates bundle.
  static const TrustAnchors& built_in();
  // Every certificate of a PEM text (a test CA); fails when there is none.
  [[nodiscard]] static Result<TrustAnchors> from_pem(std::string_view pem);
};

class TlsStream {
 public:
  enum class Stage { configure, name, handshake };
  struct Failure {
    Stage stage;
    std::string text;
  };

  // Runs the handshake over `fd` with `host` as the server name.
  [[nodiscard]] static std::expected<TlsStream, Failure> start(rt::UniqueFd fd, const std::string& host,
                                                             const TrustAnchors& anchors, const Io& io);

  TlsStream(TlsStream&&) noexcept;
  TlsStream& operator=(TlsStream&&) noexcept;
  ~TlsStream();

  // Up to `n` bytes into `buf`; 0 at the end of the stream.
  [[nodiscard]] Result<std::size_t> read(char* buf, std::size_t n, const Io& io);
  [[nodiscard]] Status write_all(std::string_view bytes, const Io& io);

  // The negotiated protocol ("TLSv1.3").
  std::string protocol() const;

 private:
  struct Impl;
  explicit TlsStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovel::ingest::imap
