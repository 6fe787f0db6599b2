// Lookup, TCP and TLS for the IMAP session.
#include "ingest/imap/transport.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "ingest/imap/roots.h"
#include "ingest/imap/sentences.h"
#include "ingest/imap/server.h"
#include "rt/signals.h"

namespace ovel::ingest::imap {

namespace {

// Opens the byte stream for an IMAP session in three steps: resolve turns a host name into
// addresses, connect_tcp yields one connected non-blocking socket, and TlsStream::start takes that
// socket over and runs a verified handshake on it. Reads and writes then go through the TlsStream.
// Since the socket does not block, each step tries first and calls wait_for only when it cannot go
// on, so the caller's Io bounds the waiting. OpenSSL reports faults through a per-thread error
// queue and errno, which is why both are reset before the calls whose outcome is read from them.
std::string errno_text(int e) { return std::strerror(e); }

// Why a wait within `io` failed, as the fault text.
std::string cut_short(const Io& io) { return io.stopped() ? "stopped" : "timed out"; }

// The OpenSSL error queue's last reason, cleared; `fallback` when empty.
std::string ssl_error_text(std::string_view fallback) {
  unsigned long last = 0;
  while (unsigned long e = ERR_get_error()) last = e;
  // The loop above drains the queue and keeps the newest entry: with A queued before B, the text
  // is B's.
  if (last == 0) return std::string(fallback);
  const char* reason = ERR_reason_error_string(last);
  // Some codes have no reason string; those get OpenSSL's generic rendering, cut to fit the
  // buffer.
  if (reason) return reason;
  char buf[256];
  ERR_error_string_n(last, buf, sizeof buf);
  return buf;
}

struct CtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};

}  // namespace

Endpoint loopback_endpoint(std::uint16_t port) {
  Endpoint e;
  auto* in = reinterpret_cast<sockaddr_in*>(&e.addr);
  in->sin_family = AF_INET;
  in->sin_port = htons(port);
  in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The length is that of the IPv4 address, not of the larger storage around it, because connect
  // takes it as the address's real size.
  e.len = sizeof(sockaddr_in);
  return e;
}

Result<std::vector<Endpoint>> system_resolver(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo would list an address once per type; this keeps the stream
  // entries alone.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  // A name without addresses is an answer, not a fault: it goes back as an empty list, which
  // resolve turns into its own sentence.
  if (rc == EAI_NONAME || rc == EAI_NODATA) return std::vector<Endpoint>{};
  // EAI_SYSTEM means the reason is in errno, so it has to be read before another call can
  // overwrite it.
  if (rc == EAI_SYSTEM) return fail(errno_text(errno));
  if (rc != 0) return fail(gai_strerror(rc));
  std::vector<Endpoint> out;
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Endpoint e;
    std::memcpy(&e.addr, a->ai_addr, a->ai_addrlen);
    e.len = static_cast<socklen_t>(a->ai_addrlen);
    out.push_back(e);
  }
  freeaddrinfo(found);
  return out;
}

Result<std::vector<Endpoint>> resolve(const Resolver& resolver, const std::string& host, std::uint16_t port,
                                      const Io& io) {
  // Owned jointly by the waiting caller and the lookup thread, so whichever finishes last frees
  // it. A caller that gives up can return while the lookup still runs and later writes its answer
  // here.
  struct Shared {
    std::mutex mu;
    std::optional<Result<std::vector<Endpoint>>> answer;
    rt::UniqueFd done{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  };
  auto shared = std::make_shared<Shared>();
  // Captures copies, not references: the caller's host and resolver may be gone by the time a
  // detached lookup uses them.
  auto run = [shared, resolver, host, port] {
    Result<std::vector<Endpoint>> a = fail("the lookup failed");
    // An exception leaving a detached thread would end the process, so it becomes a failed answer
    // instead.
    try {
      a = resolver(host, port);
    } catch (const std::exception& e) {
      a = fail(e.what());
    }
    std::lock_guard lock(shared->mu);
    shared->answer = std::move(a);
    // The answer is stored before the eventfd is signalled, so a caller woken by it finds the
    // answer once it gets the lock.
    if (shared->done) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(shared->done.get(), &one, sizeof one);
    }
  };
  bool threaded = false;
  if (shared->done) {
    try {
      std::thread(run).detach();
      threaded = true;
    } catch (const std::system_error&) {
    }
  }
  // Without an eventfd or a thread the lookup runs right here and may block past the deadline; the
  // answer is then already set, so the loop below returns on its first pass without waiting.
  if (!threaded) run();
  while (true) {
    {
      std::lock_guard lock(shared->mu);
      if (shared->answer) {
        auto a = std::move(*shared->answer);
        if (a && a->empty()) return fail(std::string(sentence::kNoAddress));
        return a;
      }
    }
    // Any other wake-up goes round again and looks for the answer under the lock.
    if (wait_for(shared->done.get(), POLLIN, io) == Ready::failed) return fail(cut_short(io));
  }
}

Result<rt::UniqueFd> connect_tcp(const std::vector<Endpoint>& endpoints, const Io& io) {
  // Stands as the fault when the list is empty; each failed attempt replaces it.
  std::string last = sentence::kNoAddress.data();
  for (const Endpoint& e : endpoints) {
    rt::UniqueFd fd(::socket(e.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
      last = errno_text(errno);
      continue;
    }
    int rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&e.addr), e.len);
    if (rc != 0 && errno != EINPROGRESS) {
      last = errno_text(errno);
      continue;
    }
    if (rc != 0) {
      // A stop or time-out ends the whole call rather than this address alone, since the remaining
      // addresses share the same Io. A refused address only moves on to the next.
      if (wait_for(fd.get(), POLLOUT, io) == Ready::failed) return fail(cut_short(io));
      int err = 0;
      socklen_t len = sizeof err;
      // Writable means the connect has finished, not that it worked; SO_ERROR holds the result, 0
      // for success.
      if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      if (err != 0) {
        last = errno_text(err);
        continue;
      }
    }
    int one = 1;
    // Sends small writes at once instead of holding them back to be merged. The result is ignored,
    // as the connection works without it.
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }
  return fail(last);
}

const TrustAnchors& TrustAnchors::built_in() {
  static const TrustAnchors anchors = [] {
    TrustAnchors a;
    for (std::string_view der : embedded_roots()) a.der.emplace_back(der);
    return a;
  }();
  return anchors;
}

Result<TrustAnchors> TrustAnchors::from_pem(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                &BIO_free);
  TrustAnchors out;
  // Ends at the first read that yields no certificate, which is also how the end of the text
  // shows; those read before it are kept. That last read leaves an error in the queue, hence the
  // clearing after the loop.
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    unsigned char* der = nullptr;
    int n = i2d_X509(cert, &der);
    if (n > 0) out.der.emplace_back(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    X509_free(cert);
  }
  ERR_clear_error();
  if (out.der.empty()) return fail("no certificate in the PEM text");
  return out;
}

// Members are destroyed in reverse order: the SSL goes first, then its context, and the descriptor
// it reads from is closed last.
struct TlsStream::Impl {
  rt::UniqueFd fd;
  std::unique_ptr<SSL_CTX, CtxFree> ctx;
  std::unique_ptr<SSL, SslFree> ssl;

  // Waits for what OpenSSL asked for; false when the wait was cut short.
  bool wait(int ssl_error, const Io& io) {
    short events = ssl_error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
    return wait_for(fd.get(), events, io) == Ready::yes;
  }
};

// Defined here rather than in the header because destroying or replacing impl_ needs the complete
// Impl.
TlsStream::TlsStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TlsStream::TlsStream(TlsStream&&) noexcept = default;
TlsStream& TlsStream::operator=(TlsStream&&) noexcept = default;
TlsStream::~TlsStream() = default;

std::expected<TlsStream, TlsStream::Failure> TlsStream::start(rt::UniqueFd fd, const std::string& host,
                                                              const TrustAnchors& anchors, const Io& io) {
  auto failure = [](Stage stage, std::string text) { return std::unexpected(Failure{stage, std::move(text)}); };
  // OpenSSL writes to the socket without MSG_NOSIGNAL, so a connection closed by the peer would
  // otherwise raise SIGPIPE and end the process.
  rt::ignore_sigpipe();
  ERR_clear_error();
  auto impl = std::make_unique<Impl>();
  impl->fd = std::move(fd);

  // The configuration, trust store included, is built for this sign-in alone.
  impl->ctx.reset(SSL_CTX_new(TLS_client_method()));
  if (!impl->ctx) return failure(Stage::configure, ssl_error_text("cannot make a TLS context"));
  SSL_CTX* ctx = impl->ctx.get();
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1)
    return failure(Stage::configure, ssl_error_text("cannot set the TLS versions"));
  // A peer that closes without a TLS close_notify then reads as an ordinary end of stream, not as
  // an error.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  std::size_t added = 0;
  for (const std::string& der : anchors.der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    // An anchor that does not parse is skipped; start fails only when not one could be added. The
    // store takes its own reference, so the local one is freed either way.
    if (!cert) continue;
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  ERR_clear_error();
  if (added == 0) return failure(Stage::configure, "no trusted root certificate could be loaded");

  impl->ssl.reset(SSL_new(ctx));
  if (!impl->ssl) return failure(Stage::configure, ssl_error_text("cannot make a TLS session"));
  SSL* ssl = impl->ssl.get();

  if (!is_server_name(host)) return failure(Stage::name, "not a DNS name or an IPv4 address");
  // An address is matched against the certificate's IP entries and sent without SNI, which carries
  // host names only.
  if (is_ipv4(host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1)
      return failure(Stage::name, ssl_error_text("the address was refused"));
  } else {
    if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1 || SSL_set1_host(ssl, host.c_str()) != 1)
      return failure(Stage::name, ssl_error_text("the name was refused"));
  }
  if (SSL_set_fd(ssl, impl->fd.get()) != 1) return failure(Stage::configure, ssl_error_text("cannot attach"));

  while (true) {
    errno = 0;
    int rc = SSL_connect(ssl);
    if (rc == 1) break;
    int err = SSL_get_error(ssl, rc);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      if (!impl->wait(err, io)) return failure(Stage::handshake, cut_short(io));
      continue;
    }
    long verify = SSL_get_verify_result(ssl);
    // Asked before the general errors, so that a refused certificate is reported with its own
    // reason and not as a plain handshake failure.
    if (verify != X509_V_OK) {
      ERR_clear_error();
      return failure(Stage::handshake,
                     fmt::format("certificate verify failed: {}", X509_verify_cert_error_string(verify)));
    }
    if (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
      return failure(Stage::handshake, errno != 0 ? errno_text(errno) : "the server closed the connection");
    if (err == SSL_ERROR_ZERO_RETURN) return failure(Stage::handshake, "the server closed the connection");
    return failure(Stage::handshake, ssl_error_text("the handshake failed"));
  }
  return TlsStream(std::move(impl));
}

Result<std::size_t> TlsStream::read(char* buf, std::size_t n, const Io& io) {
  SSL* ssl = impl_->ssl.get();
  while (true) {
    ERR_clear_error();
    errno = 0;
    std::size_t got = 0;
    int rc = SSL_read_ex(ssl, buf, n, &got);
    if (rc == 1) return got;
    int err = SSL_get_error(ssl, rc);
    if (err == SSL_ERROR_ZERO_RETURN) return 0;
    // Either direction can come up while reading, since TLS may have protocol messages of its own
    // to send.
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      if (!impl_->wait(err, io)) return fail(cut_short(io));
      continue;
    }
    if (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
      if (errno == 0) return 0;
      return fail(errno_text(errno));
    }
    return fail(ssl_error_text("the TLS stream failed"));
  }
}

ovel::Status TlsStream::write_all(std::string_view bytes, const Io& io) {
  SSL* ssl = impl_->ssl.get();
  while (!bytes.empty()) {
    ERR_clear_error();
    errno = 0;
    std::size_t put = 0;
    int rc = SSL_write_ex(ssl, bytes.data(), bytes.size(), &put);
    if (rc == 1) {
      // A write may take part of the bytes: 10 offered and 4 taken leaves 6 for the next round.
      // After a wait nothing has been removed, so the retry passes the same buffer and length, as
      // OpenSSL requires.
      bytes.remove_prefix(put);
      continue;
    }
    int err = SSL_get_error(ssl, rc);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      if (!impl_->wait(err, io)) return fail(cut_short(io));
      continue;
    }
    if (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return fail(errno_text(errno ? errno : EPIPE));
    return fail(ssl_error_text("the TLS stream failed"));
  }
  return {};
}

std::string TlsStream::protocol() const { return SSL_get_version(impl_->ssl.get()); }

}  // namespace ovel::ingest::imap
