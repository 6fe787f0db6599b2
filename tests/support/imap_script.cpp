// ScriptedImapServer: a thread per connection over blocking TLS sockets.
#include "support/imap_script.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "rt/signals.h"

namespace ovel::testkit {

// Runs a scripted IMAP server over TLS for tests. The constructor loads the certificate, binds a
// loopback port and starts accept_loop, which gives each connection its own thread in serve. That
// thread writes the greeting, then reads, logs, observes and answers one command at a time through
// answer and write_reply. mu_ guards the script, the log, the open sockets and the worker list,
// while handlers and observers run without it. The destructor needs released_, the socket
// shutdowns and wake_fd_ together, because threads may be blocked in a wait, a socket read or
// poll.
struct ScriptedImapServer::Tls {
  SSL_CTX* ctx = nullptr;
  // SSL_CTX_free accepts null, so a constructor that throws before the context exists can still
  // destroy this.
  ~Tls() { SSL_CTX_free(ctx); }
};

namespace {

// on() and serve() both pass verbs through here, so handler lookup ignores case. The cast matters
// because toupper is undefined for negative char values.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Reads what a client sends, a line (with its literals) at a time.
class LineReader {
 public:
  explicit LineReader(SSL* ssl) : ssl_(ssl) {}

  // One raw line without CR LF; false when the stream ended.
  bool line(std::string& out) {
    while (true) {
      // One read may bring several lines or part of one. Whatever follows the first CR LF stays in
      // buf_ for the next call to line() or bytes().
      auto nl = buf_.find("\r\n");
      if (nl != std::string::npos) {
        out = buf_.substr(0, nl);
        buf_.erase(0, nl + 2);
        return true;
      }
      if (!fill()) return false;
    }
  }
  // Takes exactly n bytes of literal data, starting with what line() left in buf_; CR LF inside
  // them has no meaning. Zero succeeds without reading.
  bool bytes(std::size_t n, std::string& out) {
    while (buf_.size() < n)
      if (!fill()) return false;
    out = buf_.substr(0, n);
    buf_.erase(0, n);
    return true;
  }

 private:
  bool fill() {
    char chunk[16384];
    int n = SSL_read(ssl_, chunk, sizeof chunk);
    // A closed connection and a TLS error both end the stream here.
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  SSL* ssl_;
  std::string buf_;
};

// The literal size a command line ends with, and whether it is "{n+}".
bool literal_at_end(const std::string& line, std::size_t& n, bool& plus) {
  if (line.empty() || line.back() != '}') return false;
  auto open = line.rfind('{');
  if (open == std::string::npos) return false;
  // For "A1 LOGIN {12+}" this yields "12+": the plus is noted and removed, and n becomes 12. "{}"
  // and "{x}" fail the digit check, so such a line counts as complete.
  std::string digits = line.substr(open + 1, line.size() - open - 2);
  plus = !digits.empty() && digits.back() == '+';
  if (plus) digits.pop_back();
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
  n = std::stoul(digits);
  return true;
}

}  // namespace

ImapReply ImapReply::lines(const std::vector<std::string>& lines, End end) {
  std::string bytes;
  for (const auto& l : lines) bytes += l + "\r\n";
  return ImapReply{{Piece{std::chrono::milliseconds(0), std::move(bytes)}}, end};
}

ImapReply ImapReply::raw(std::string bytes, End end) {
  return ImapReply{{Piece{std::chrono::milliseconds(0), std::move(bytes)}}, end};
}

std::string ScriptedImapServer::ok(const ImapCommand& c, const std::string& text) {
  return c.tag + " OK " + text;
}

ScriptedImapServer::ScriptedImapServer(const TestCa& ca) : tls_(std::make_unique<Tls>()) {
  // Writing to a client that has gone would otherwise raise SIGPIPE and end the whole test
  // process; ignored, it is just a failed SSL_write.
  rt::ignore_sigpipe();
  greeting_ = ImapReply::lines({"* OK scripted server ready"});
  tls_->ctx = SSL_CTX_new(TLS_server_method());
  if (!tls_->ctx) throw std::runtime_error("scripted IMAP: no TLS context");
  auto load = [&](const std::string& pem, bool key) {
    // The BIO reads the PEM text in place, so pem must outlive it; the argument lives until load
    // returns.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    bool ok;
    if (key) {
      EVP_PKEY* k = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
      // The context takes its own reference to the key, as it does to the certificate below, so
      // the local one is freed whether or not loading worked.
      ok = k && SSL_CTX_use_PrivateKey(tls_->ctx, k) == 1;
      EVP_PKEY_free(k);
    } else {
      X509* c = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
      ok = c && SSL_CTX_use_certificate(tls_->ctx, c) == 1;
      X509_free(c);
    }
    BIO_free(bio);
    if (!ok) throw std::runtime_error("scripted IMAP: cannot load the test certificate");
  };
  load(ca.server_cert_pem(), false);
  load(ca.server_key_pem(), true);

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("scripted IMAP: cannot listen");
  // Port 0 let the kernel choose, so the real number has to be read back from the bound socket.
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  wake_fd_ = eventfd(0, EFD_CLOEXEC);
  // Started last because the thread uses both descriptors at once. A client that connects before
  // its first poll waits in the listen backlog.
  acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedImapServer::~ScriptedImapServer() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
    // Shutdown wakes threads blocked in a TLS read or handshake, but leaves closing to serve,
    // which still owns the descriptor.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  // The acceptor is joined before the workers are collected, so no worker can be added afterwards.
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  // Joined without mu_, since each serve needs that lock to finish.
  for (auto& t : workers) t.join();
  ::close(listen_fd_);
  ::close(wake_fd_);
}

void ScriptedImapServer::greeting(ImapReply reply) {
  std::lock_guard lock(mu_);
  greeting_ = std::move(reply);
}

void ScriptedImapServer::refuse_handshake() {
  // Only connections whose serve has not yet copied the flag are affected.
  std::lock_guard lock(mu_);
  handshake_ = false;
}

void ScriptedImapServer::observe(std::function<void(const ImapCommand&)> observer) {
  std::lock_guard lock(mu_);
  observer_ = std::move(observer);
}

void ScriptedImapServer::on(const std::string& verb, ImapHandler handler) {
  std::lock_guard lock(mu_);
  handlers_[upper(verb)] = std::move(handler);
}

std::vector<ImapCommand> ScriptedImapServer::commands() const {
  std::lock_guard lock(mu_);
  return log_;
}

std::vector<std::string> ScriptedImapServer::command_lines() const {
  std::vector<std::string> out;
  for (const auto& c : commands()) out.push_back(c.line);
  return out;
}

std::size_t ScriptedImapServer::connections() const {
  std::lock_guard lock(mu_);
  return accepted_;
}

bool ScriptedImapServer::wait_for_commands(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  // The predicate covers commands logged before the call and wake-ups meant for other waiters on
  // changed_.
  return changed_.wait_for(lock, limit, [&] { return log_.size() >= n; });
}

void ScriptedImapServer::accept_loop() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Checked before accepting, so tear-down wins when both descriptors are ready. The eventfd is
    // never read and stays readable.
    if (fds[1].revents) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    // A connection accepted after the destructor went through open_fds_ would miss its shutdown,
    // so it is dropped here.
    if (released_) {
      ::close(fd);
      return;
    }
    open_fds_.push_back(fd);
    std::size_t index = accepted_++;
    // The new thread's first step takes mu_, so it waits until this registration is complete.
    // Finished threads stay in workers_ until destruction.
    workers_.emplace_back([this, fd, index] { serve(fd, index); });
  }
}

bool ScriptedImapServer::pause(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  // True means the whole delay passed; false means tear-down cut it short.
  return !changed_.wait_for(lock, d, [&] { return released_; });
}

void ScriptedImapServer::wait_released() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return released_; });
}

// Returns true only when everything was written and the connection should read another command;
// serve closes it on false. A piece "x" with a delay of 1 s and a repeat of 3 writes at about 1, 2
// and 3 s.
bool ScriptedImapServer::write_reply(void* ssl_ptr, const ImapReply& reply) {
  SSL* ssl = static_cast<SSL*>(ssl_ptr);
  for (const auto& piece : reply.pieces) {
    for (std::size_t i = 0; i < piece.repeat; ++i) {
      if (piece.delay.count() > 0 && !pause(piece.delay)) return false;
      if (!piece.bytes.empty() && SSL_write(ssl, piece.bytes.data(), static_cast<int>(piece.bytes.size())) <= 0)
        return false;
    }
  }
  if (reply.end == ImapReply::End::stall) {
    wait_released();
    return false;
  }
  return reply.end == ImapReply::End::keep;
}

ImapReply ScriptedImapServer::answer(const ImapCommand& c) {
  ImapHandler handler;
  {
    std::lock_guard lock(mu_);
    // The handler is copied so that it runs unlocked: it may block or call the server's own
    // methods without holding up other connections.
    if (auto it = handlers_.find(c.verb); it != handlers_.end()) handler = it->second;
  }
  if (handler) return handler(c);
  if (c.verb == "LOGOUT") return ImapReply::lines({"* BYE logging out", ok(c)}, ImapReply::End::close);
  if (c.verb == "CAPABILITY") return ImapReply::lines({"* CAPABILITY IMAP4rev1", ok(c)});
  if (c.verb == "EXAMINE")
    return ImapReply::lines({"* 0 EXISTS", "* OK [UIDVALIDITY 1] UIDs valid", c.tag + " OK [READ-ONLY] done"});
  if (c.verb == "LOGIN" || c.verb == "LIST" || c.verb == "NOOP" || c.verb == "UID SEARCH" ||
      c.verb == "UID FETCH") {
    if (c.verb == "UID SEARCH") return ImapReply::lines({"* SEARCH", ok(c)});
    return ImapReply::lines({ok(c)});
  }
  return ImapReply::lines({c.tag + " BAD unknown command"});
}

void ScriptedImapServer::serve(int fd, std::size_t index) {
  bool handshake;
  ImapReply greeting;
  {
    std::lock_guard lock(mu_);
    handshake = handshake_;
    greeting = greeting_;
  }
  SSL* ssl = nullptr;
  if (!handshake) {
    // ssl stays null here, and the client waits on an open socket until tear-down.
    wait_released();
  } else if ((ssl = SSL_new(tls_->ctx)) && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1 &&
             write_reply(ssl, greeting)) {
    LineReader reader(ssl);
    std::string line;
    while (reader.line(line)) {
      // A line that ends in a literal goes on after its data.
      std::size_t n = 0;
      bool plus = false;
      bool complete = true;
      std::string whole = line;
      while (literal_at_end(line, n, plus)) {
        // A client that sent "{n}" holds its data back until this go-ahead, so reading first would
        // leave both sides waiting.
        if (!plus && SSL_write(ssl, "+ go ahead\r\n", 12) <= 0) complete = false;
        std::string data;
        if (!complete || !reader.bytes(n, data) || !reader.line(line)) {
          complete = false;
          break;
        }
        // line now holds what followed the literal and may announce another. "A1 LOGIN {3}",
        // "bob", " {2}", "pw" and an empty rest make one command with two literals.
        whole += "\r\n" + data + line;
      }
      // A command cut off midway is neither logged nor answered.
      if (!complete) break;
      ImapCommand c;
      c.connection = index;
      c.line = whole;
      auto sp = whole.find(' ');
      c.tag = whole.substr(0, sp);
      std::string rest = sp == std::string::npos ? "" : whole.substr(sp + 1);
      auto word_end = rest.find(' ');
      c.verb = upper(rest.substr(0, word_end));
      rest = word_end == std::string::npos ? "" : rest.substr(word_end + 1);
      // "A1 uid fetch 1:5 (FLAGS)" becomes tag "A1", verb "UID FETCH" and args "1:5 (FLAGS)". A
      // line without a space is all tag, and its empty verb gets BAD by default.
      if (c.verb == "UID") {
        auto e = rest.find(' ');
        c.verb += " " + upper(rest.substr(0, e));
        rest = e == std::string::npos ? "" : rest.substr(e + 1);
      }
      c.args = rest;
      std::function<void(const ImapCommand&)> observer;
      {
        std::lock_guard lock(mu_);
        log_.push_back(c);
        observer = observer_;
      }
      // Waiters may wake before the observer or handler has run, so a logged command is not yet an
      // answered one.
      changed_.notify_all();
      if (observer) observer(c);
      if (!write_reply(ssl, answer(c))) break;
    }
  }
  if (ssl) {
    SSL_shutdown(ssl);
    // SSL_set_fd leaves the socket with the caller, so this does not close it.
    SSL_free(ssl);
  }
  ERR_clear_error();
  // Closing and unlisting happen under one lock; otherwise the destructor could shut down a
  // descriptor number already reused elsewhere.
  std::lock_guard lock(mu_);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
}

}  // namespace ovel::testkit
