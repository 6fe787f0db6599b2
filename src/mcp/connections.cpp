// The MCP endpoint's connections (connections.h): the framing of one
// request, and the reading thread that keeps every connection's bytes until
// a request is whole.
#include "mcp/connections.h"

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "rt/pool.h"

namespace ovel::mcp {
namespace {

using Clock = std::chrono::steady_clock;
using Framing = Connections::Framing;
using Kind = Framing::Kind;

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// A chunk-size line is a hex number and perhaps extensions: never long.
constexpr std::size_t kMaxChunkLine = 1024;
constexpr std::size_t kReadPiece = 64 * 1024;
// The most of a refused request read and dropped before its connection is
// closed all the same.
constexpr std::size_t kMaxDrained = std::size_t{64} << 20;
// Out of descriptors, how long the listener is left before it is tried again.
constexpr std::chrono::milliseconds kAcceptPause{250};
// How much the budget's holdings must have fallen since they last stood
// highest before the freed memory is handed back to the system, and how
// often at most: the allocator keeps what the workers freed in arenas of
// their own, where a burst would otherwise stay resident.
constexpr std::size_t kTrimAfter = std::size_t{16} << 20;
constexpr std::chrono::milliseconds kTrimEvery{1'000};
// The least a request is taken to cost while a worker answers it.
constexpr std::size_t kLeastAllowance = std::size_t{1} << 20;

std::string refusal(int status, std::string_view reason) {
  return fmt::format("HTTP/1.1 {} {}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", status, reason);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_words(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The line that begins at `at`, without its line break, and where the next
// begins; none when its line break has not come.
std::optional<std::pair<std::string_view, std::size_t>> line_at(std::string_view b, std::size_t at) {
  const std::size_t nl = b.find('\n', at);
  if (nl == std::string_view::npos) return std::nullopt;
  std::string_view line = b.substr(at, nl - at);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::pair{line, nl + 1};
}

std::optional<std::uint64_t> decimal(std::string_view s) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

std::optional<std::uint64_t> hex(std::string_view s) {
  if (s.empty() || s.size() > 15) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    const char l = lower(c);
    int d = 0;
    if (l >= '0' && l <= '9') d = l - '0';
    else if (l >= 'a' && l <= 'f') d = l - 'a' + 10;
    else return std::nullopt;
    n = n * 16 + static_cast<std::uint64_t>(d);
  }
  return n;
}

Framing with(Kind kind, std::size_t length = 0, bool expects = false) { return Framing{kind, length, expects}; }

// A chunked body from `at` on: complete once the last chunk and the
// trailer's blank line are in.
Framing chunked_from(std::string_view b, std::size_t at, std::size_t max_head, std::size_t max_body, bool expects) {
  std::uint64_t total = 0;
  for (;;) {
    auto size_line = line_at(b, at);
    if (!size_line) return with(b.size() - at > kMaxChunkLine ? Kind::unreadable : Kind::incomplete, 0, expects);
    const std::string_view text = size_line->first;
    auto size = hex(trimmed(text.substr(0, text.find(';'))));
    if (!size) return with(Kind::unreadable);
    at = size_line->second;
    if (*size == 0) {
      const std::size_t trailer_start = at;
      for (;;) {
        auto trailer = line_at(b, at);
        if (!trailer) return with(b.size() - trailer_start > max_head ? Kind::head_too_large : Kind::incomplete);
        at = trailer->second;
        if (trailer->first.empty()) return with(Kind::complete, at);
      }
    }
    total += *size;
    if (total > max_body) return with(Kind::body_too_large);
    if (b.size() - at < *size) return with(Kind::incomplete, 0, expects);
    at += static_cast<std::size_t>(*size);
    auto end = line_at(b, at);
    if (!end) return with(b.size() - at > 2 ? Kind::unreadable : Kind::incomplete, 0, expects);
    if (!end->first.empty()) return with(Kind::unreadable);
    at = end->second;
  }
}

// A field name is a token (RFC 9110 5.1): no white space in it or before
// its colon, which a server must refuse (RFC 9112 5.1).
bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

}  // namespace

Framing Connections::frame(std::string_view b, std::size_t max_head, std::size_t max_body) {
  // The head: the request line, then fields until a blank line.
  auto first = line_at(b, 0);
  if (!first) return with(b.size() > max_head ? Kind::head_too_large : Kind::incomplete);
  std::size_t at = first->second;
  std::optional<std::uint64_t> length;
  bool chunked = false;
  bool other_coding = false;
  bool expects = false;
  for (;;) {
    auto field = line_at(b, at);
    if (!field) return with(b.size() > max_head ? Kind::head_too_large : Kind::incomplete);
    at = field->second;
    if (at > max_head) return with(Kind::head_too_large);
    const std::string_view line = field->first;
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return with(Kind::unreadable);
    const std::string_view name = line.substr(0, colon);
    if (!is_token(name)) return with(Kind::unreadable);
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (same_words(name, "content-length")) {
      auto n = decimal(value);
      if (!n || (length && *length != *n)) return with(Kind::unreadable);
      length = n;
    } else if (same_words(name, "transfer-encoding")) {
      const std::size_t comma = value.rfind(',');
      const std::string_view last = trimmed(comma == std::string_view::npos ? value : value.substr(comma + 1));
      if (same_words(last, "chunked")) chunked = true;
      else other_coding = true;
    } else if (same_words(name, "expect")) {
      expects = same_words(value, "100-continue");
    }
  }
  // A length beside a coding is how requests are smuggled past one reader
  // into another; neither is guessed at.
  if (other_coding || (chunked && length)) return with(Kind::unreadable);
  const auto headed = [&](Framing f) {
    f.head_length = at;
    f.has_body = chunked || (length && *length > 0);
    if (length && *length <= max_body) f.whole_length = at + static_cast<std::size_t>(*length);
    return f;
  };
  if (chunked) return headed(chunked_from(b, at, max_head, max_body, expects));
  if (!length) return headed(with(Kind::complete, at));
  if (*length > max_body) return headed(with(Kind::body_too_large));
  if (b.size() - at < *length) return headed(with(Kind::incomplete, 0, expects));
  return headed(with(Kind::complete, at + static_cast<std::size_t>(*length)));
}

std::optional<std::string_view> Connections::field(std::string_view head, std::string_view name) {
  auto first = line_at(head, 0);
  if (!first) return std::nullopt;
  for (std::size_t at = first->second;;) {
    auto line = line_at(head, at);
    if (!line || line->first.empty()) return std::nullopt;
    at = line->second;
    const std::size_t colon = line->first.find(':');
    if (colon != std::string_view::npos && same_words(line->first.substr(0, colon), name))
      return trimmed(line->first.substr(colon + 1));
  }
}

struct Connections::State {
  struct Conn {
    rt::UniqueFd fd;
    int port = -1;
    std::string in;
    std::string out;
    bool busy = false;       // a request of it is with a worker
    bool closing = false;    // close once `out` is written
    bool peer_done = false;  // the client closed its side
    bool continued = false;  // "100 Continue" went out for the request under way
    bool checked = false;    // the head of the request under way passed the check
    // Refused: what the client still sends is read and dropped until it
    // closes, so that it reads the refusal rather than a reset.
    bool draining = false;
    bool shut = false;  // our side is shut down for writing
    std::size_t drained = 0;
    // The whole length of the request under way, taken from the budget once
    // its body may be read (none before): a body begun can always be read
    // to its end.
    std::size_t reserved = 0;
    // What this connection holds of the budget: its bytes read, or its
    // reservation, and its answers unsent.
    std::size_t charged = 0;
    // The size of the last answer a worker made for it; none before one.
    std::optional<std::size_t> last_answer;
    Clock::time_point last;  // the last byte in or out
    // Since when the answers in `out` have waited with none of their bytes
    // taken by the client.
    Clock::time_point unsent_since;
    std::optional<Clock::time_point> started;  // the first byte of the request under way
  };

  Options options;
  RequestHandler handler;
  HeadCheck check;
  rt::UniqueFd listener;
  rt::UniqueFd wake;
  std::unique_ptr<rt::Pool> pool;
  std::thread thread;

  std::mutex mu;  // guards done and ending
  std::vector<std::pair<std::uint64_t, Handled>> done;
  bool ending = false;

  // The reading thread's own.
  std::map<std::uint64_t, Conn> conns;
  std::uint64_t next_id = 1;
  // The shared budget (connections.h): what the connections are charged,
  // and each request with a worker, by its connection's id, until its
  // answer is back (also when its connection went meanwhile).
  std::size_t held = 0;
  std::map<std::uint64_t, std::size_t> handling;
  // Something waited for the budget in this round of the loop or the last.
  bool starving = false;
  bool starved_before = false;
  bool retry = false;
  // The most held since memory was last handed back, and when that was.
  std::size_t high = 0;
  Clock::time_point trimmed;
  // Out of descriptors: the listener is not polled before then (or before
  // a connection of ours closes), for the connection waiting in its backlog
  // would wake the poll again at once.
  std::optional<Clock::time_point> accept_from;

  void signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake.get(), &one, sizeof one);
  }

  void finished(std::uint64_t id, Handled h) {
    {
      std::lock_guard lock(mu);
      done.emplace_back(id, std::move(h));
    }
    signal();
  }

  // The most of one connection's bytes held: enough for the largest request
  // that may be answered, and a little more to see that one is larger.
  std::size_t read_most() const { return options.max_head + options.max_body + kReadPiece; }

  // How many more bytes the request under way may be read for: up to the
  // head's cap until its head is whole; none while that head waits for its
  // check; then up to the end its length gives (for chunks, up to the most
  // held). None once it is whole or refused: dispatch() takes it from there.
  std::size_t room(const Conn& c) const {
    const Framing f = frame(c.in, options.max_head, options.max_body);
    if (f.kind != Kind::incomplete) return 0;
    if (f.head_length == 0) return options.max_head + 1 - std::min(c.in.size(), options.max_head + 1);
    if (f.has_body && check && !c.checked) return 0;
    if (f.has_body && c.reserved == 0) return 0;
    if (f.whole_length) return *f.whole_length - std::min(c.in.size(), *f.whole_length);
    return read_most() - std::min(c.in.size(), read_most());
  }

  // What reading and beginning bodies may take of the budget: all of it but
  // one request's allowance, so that a request read whole can always go to
  // a worker once the answers under way are back.
  std::size_t read_limit() const { return options.max_held - std::min(options.max_held, options.per_request); }
  // How many more bytes may be read for `c` now, within its room and the
  // budget's: a body once reserved needs none of the budget's.
  std::size_t readable(const Conn& c) const {
    const std::size_t r = room(c);
    if (c.reserved > 0) return r;
    return std::min(r, read_limit() - std::min(read_limit(), held));
  }

  // What a request of `bytes` on `c` is taken to cost while a worker
  // answers it, besides the bytes themselves: four times them (the copies
  // it is read and parsed into) or three times the last answer its
  // connection was made (an answer is built in about as many), whichever
  // is more, between kLeastAllowance and the most a request may take; that
  // most for a connection's first. A client asks for what it asked before,
  // and one stuck in a loop always does.
  std::size_t allowance_for(const Conn& c, std::size_t bytes) const {
    if (!c.last_answer) return options.per_request;
    return std::clamp(std::max(*c.last_answer * 3, bytes * 4), std::min(kLeastAllowance, options.per_request),
                      options.per_request);
  }

  // Whether the reading thread should read `c` now.
  bool wants_bytes(const Conn& c) const {
    if (c.peer_done) return false;
    if (c.draining) return c.drained < kMaxDrained;
    return !c.busy && !c.closing && c.out.size() <= options.max_unsent && readable(c) > 0;
  }

  // Whether `c` would be read now but for the budget.
  bool held_up(const Conn& c) const {
    return !c.peer_done && !c.draining && !c.busy && !c.closing && c.out.size() <= options.max_unsent &&
           room(c) > 0 && readable(c) == 0;
  }

  // Gives back most of a buffer that was large and is mostly spent: a
  // string keeps its largest size after the front is sent or taken away.
  static void fit(std::string& s) {
    if (s.capacity() > kReadPiece && s.size() < s.capacity() / 4) s.shrink_to_fit();
  }
  // Brings the budget in line with what `c` holds now: its buffers as
  // allocated, which is what the memory pays.
  void recharge(Conn& c) {
    fit(c.in);
    fit(c.out);
    const std::size_t now_held = std::max(c.in.capacity(), c.reserved) + c.out.capacity();
    held = held - c.charged + now_held;
    c.charged = now_held;
    high = std::max(high, held);
  }
  void queue(Conn& c, std::string_view bytes, Clock::time_point now) {
    if (c.out.empty()) c.unsent_since = now;
    c.out += bytes;
    recharge(c);
  }
  // The same, taking an answer over rather than copying it.
  void queue(Conn& c, std::string&& bytes, Clock::time_point now) {
    if (!c.out.empty()) return queue(c, std::string_view(bytes), now);
    c.unsent_since = now;
    c.out = std::move(bytes);
    recharge(c);
  }
  // Closes a connection and gives its share back; the next one.
  std::map<std::uint64_t, Conn>::iterator drop(std::map<std::uint64_t, Conn>::iterator it) {
    held -= it->second.charged;
    return conns.erase(it);
  }
  // Hands freed memory back to the system once enough has been let go.
  void trim(Clock::time_point now) {
    if (high - std::min(high, held) < kTrimAfter || now - trimmed < kTrimEvery) return;
    ::malloc_trim(0);
    high = held;
    trimmed = now;
  }

  void run();
  void accept_all(Clock::time_point now);
  void read_from(std::uint64_t id, Conn& c, Clock::time_point now);
  bool write_to(Conn& c, Clock::time_point now);
  void dispatch(std::uint64_t id, Conn& c, Clock::time_point now);
  // Makes room for one more connection; false when every one is busy.
  bool make_room();
};

void Connections::State::accept_all(Clock::time_point now) {
  for (;;) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors or of the kernel's memory: the rest wait in the
      // backlog until a little later, or until a connection of ours closes.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) accept_from = now + kAcceptPause;
      return;  // EAGAIN: none waiting
    }
    rt::UniqueFd owned(fd);
    if (conns.size() >= options.max_connections && !make_room()) continue;  // closed at once
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Conn c;
    c.fd = std::move(owned);
    c.port = ntohs(peer.sin_port);
    c.last = now;
    conns.emplace(next_id++, std::move(c));
  }
}

bool Connections::State::make_room() {
  // The connection that has waited longest for the rest of its request, or
  // else the one idle longest.
  auto oldest = conns.end();
  const auto since = [](const Conn& c) { return c.started.value_or(c.last); };
  for (auto it = conns.begin(); it != conns.end(); ++it) {
    if (it->second.busy) continue;
    if (oldest == conns.end() || since(it->second) < since(oldest->second)) oldest = it;
  }
  if (oldest == conns.end()) return false;
  drop(oldest);
  return true;
}

void Connections::State::read_from(std::uint64_t id, Conn& c, Clock::time_point now) {
  char buf[kReadPiece];
  while (wants_bytes(c)) {
    const std::size_t want = c.draining ? sizeof buf : std::min(sizeof buf, readable(c));
    const ssize_t n = ::recv(c.fd.get(), buf, want, 0);
    if (n > 0) {
      if (c.draining) c.drained += static_cast<std::size_t>(n);
      else c.in.append(buf, static_cast<std::size_t>(n));
      c.last = now;
      recharge(c);
      continue;
    }
    if (n == 0) {
      c.peer_done = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) c.peer_done = true;
    break;
  }
  dispatch(id, c, now);
}

bool Connections::State::write_to(Conn& c, Clock::time_point now) {
  while (!c.out.empty()) {
    const ssize_t n = ::send(c.fd.get(), c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      c.out.erase(0, static_cast<std::size_t>(n));
      c.last = now;
      c.unsent_since = now;
      recharge(c);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // the client is gone
  }
  return true;
}

void Connections::State::dispatch(std::uint64_t id, Conn& c, Clock::time_point now) {
  if (c.busy || c.closing) return;
  // Taken up again as the client takes its answers.
  if (c.out.size() > options.max_unsent) return;
  if (c.in.empty()) {
    if (c.peer_done && c.out.empty()) c.closing = true;
    return;
  }
  if (!c.started) c.started = now;
  const Framing f = frame(c.in, options.max_head, options.max_body);
  const auto refuse_with = [&](std::string_view answer) {
    c.in.clear();
    c.reserved = 0;
    queue(c, answer, now);
    c.closing = true;
    c.draining = true;
  };
  const auto refuse = [&](int status, std::string_view reason) { refuse_with(refusal(status, reason)); };
  const bool headed = f.kind == Kind::incomplete || f.kind == Kind::complete;
  if (headed && f.head_length > 0 && f.has_body && check && !c.checked) {
    if (auto refused = check(std::string_view(c.in).substr(0, f.head_length))) return refuse_with(refused->response);
    c.checked = true;
  }
  switch (f.kind) {
    case Kind::incomplete:
      if (c.in.size() >= read_most()) return refuse(413, "Payload Too Large");  // framing dearer than its body
      if (c.peer_done) {
        c.in.clear();
        c.reserved = 0;
        recharge(c);
        c.closing = true;  // it will never be whole
        return;
      }
      if (f.has_body && c.reserved == 0) {
        // The body is begun only once all of it fits the budget; until
        // then the client waits, told nothing.
        const std::size_t whole = f.whole_length.value_or(read_most());
        if (held - c.charged + std::max(whole, c.in.capacity()) + c.out.capacity() > read_limit()) {
          starving = true;
          return;
        }
        c.reserved = whole;
        recharge(c);
      }
      if (f.expects_continue && !c.continued) {
        queue(c, kContinue, now);
        c.continued = true;
      }
      return;
    case Kind::body_too_large: return refuse(413, "Payload Too Large");
    case Kind::head_too_large: return refuse(431, "Request Header Fields Too Large");
    case Kind::unreadable: return refuse(400, "Bad Request");
    case Kind::complete: break;
  }
  // A worker's answer is built in memory: it goes only with its allowance.
  const std::size_t allowance = allowance_for(c, f.length);
  if (held + allowance > options.max_held) {
    starving = true;
    return;
  }
  std::string request;
  if (f.length == c.in.size()) {
    request = std::exchange(c.in, std::string());
  } else {
    request = c.in.substr(0, f.length);
    c.in.erase(0, f.length);
  }
  c.reserved = 0;
  recharge(c);
  handling[id] = request.size() + allowance;
  held += handling[id];
  high = std::max(high, held);
  c.busy = true;
  c.continued = false;
  c.checked = false;
  c.started.reset();
  pool->submit([this, id, port = c.port, request = std::move(request)] {
    Handled h;
    try {
      h = handler(request, port);
    } catch (...) {
      h = Handled{refusal(500, "Internal Server Error"), true};
    }
    finished(id, std::move(h));
  });
}

void Connections::State::run() {
  std::vector<pollfd> fds;
  std::vector<std::uint64_t> ids;
  for (;;) {
    fds.clear();
    ids.clear();
    const Clock::time_point before = Clock::now();
    if (accept_from && before >= *accept_from) accept_from.reset();
    fds.push_back({wake.get(), POLLIN, 0});
    fds.push_back({listener.get(), static_cast<short>(accept_from ? 0 : POLLIN), 0});
    for (auto& [id, c] : conns) {
      short events = 0;
      if (wants_bytes(c)) events |= POLLIN;
      else if (held_up(c)) starving = true;
      if (!c.out.empty()) events |= POLLOUT;
      fds.push_back({c.fd.get(), events, 0});
      ids.push_back(id);
    }
    // Time-outs are tens of seconds; a second's slack on them is nothing.
    // Something that waited for the budget is tried again at once once the
    // budget gave some back.
    int wait_ms = retry ? 0 : 1000;
    retry = false;
    if (accept_from)
      wait_ms = static_cast<int>(std::min<long long>(
          wait_ms, std::max<long long>(std::chrono::ceil<std::chrono::milliseconds>(*accept_from - before).count(), 1)));
    const int ready = ::poll(fds.data(), fds.size(), wait_ms);
    if (ready < 0 && errno != EINTR) return;
    const Clock::time_point now = Clock::now();
    std::size_t closed = 0;

    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] auto n = ::read(wake.get(), &count, sizeof count);
    }
    std::vector<std::pair<std::uint64_t, Handled>> answers;
    {
      std::lock_guard lock(mu);
      if (ending) return;
      answers.swap(done);
    }
    starved_before = std::exchange(starving, false);
    const std::size_t held_before = held;
    for (auto& [id, h] : answers) {
      if (auto charge = handling.find(id); charge != handling.end()) {
        held -= charge->second;
        handling.erase(charge);
      }
      auto it = conns.find(id);
      if (it == conns.end()) continue;  // gone while its request ran
      Conn& c = it->second;
      c.busy = false;
      c.last_answer = h.response.size();
      queue(c, std::move(h.response), now);
      if (h.close || c.peer_done) c.closing = true;
      dispatch(id, c, now);  // a request sent behind it may be whole already
    }

    for (std::size_t i = 0; i < ids.size(); ++i) {
      auto it = conns.find(ids[i]);
      if (it == conns.end()) continue;
      Conn& c = it->second;
      const short revents = fds[i + 2].revents;
      if (revents & POLLIN) read_from(ids[i], c, now);
      if ((revents & (POLLERR | POLLNVAL)) || ((revents & POLLHUP) && !(revents & POLLIN))) {
        drop(it);
        ++closed;
        continue;
      }
    }
    if (fds[1].revents & POLLIN) accept_all(now);

    // Write what is ready, take up what waited for the answers to go, and
    // close what is done or has waited too long.
    for (auto it = conns.begin(); it != conns.end();) {
      Conn& c = it->second;
      bool keep = write_to(c, now);
      if (keep) dispatch(it->first, c, now);
      if (keep && c.draining && c.out.empty() && !c.shut) {
        ::shutdown(c.fd.get(), SHUT_WR);
        c.shut = true;
      }
      if (keep && !c.busy) {
        const bool done_with = c.closing && c.out.empty() && (!c.draining || c.peer_done || c.drained >= kMaxDrained);
        const bool request_overdue = c.started && now - *c.started > options.request_time;
        const bool not_reading = !c.out.empty() && now - c.unsent_since > options.idle_time;
        // Past the budget, answers left lying are given up sooner.
        const bool stalled = (starving || starved_before) && !c.out.empty() &&
                             now - c.unsent_since > options.stall_time;
        const bool idle = !c.started && c.in.empty() && c.out.empty() && now - c.last > options.idle_time;
        keep = !done_with && !request_overdue && !not_reading && !stalled && !idle;
      }
      if (!keep) ++closed;
      it = keep ? std::next(it) : drop(it);
    }
    // A descriptor came free: the backlog may be taken again.
    if (closed > 0) accept_from.reset();
    retry = (starving || starved_before) && held < held_before;
    trim(now);
  }
}

Connections::Connections(rt::UniqueFd listener, Options options, RequestHandler handler, HeadCheck check)
    : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.options = options;
  s.handler = std::move(handler);
  s.check = std::move(check);
  s.listener = std::move(listener);
  s.wake = rt::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  s.pool = std::make_unique<rt::Pool>(rt::Pool::Options{.workers = std::max<std::size_t>(options.workers, 1)});
  s.thread = std::thread([state = state_.get()] { state->run(); });
}

Connections::~Connections() {
  {
    std::lock_guard lock(state_->mu);
    state_->ending = true;
  }
  state_->signal();
  state_->thread.join();
  state_->conns.clear();
  // Requests under way finish into nothing.
  state_->pool.reset();
}

}  // namespace ovel::mcp
