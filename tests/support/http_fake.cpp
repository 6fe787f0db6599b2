// The loopback HTTP fake: routing, the request and connection logs, and the
// misbehaving routes.
//
// cpp-httplib hands every accepted socket to a task queue as one closure that
// serves the connection and closes it. The fake's own queue runs each closure
// on a thread of its own (so hung routes never starve the others) and records
// when the closure returns: that is when the fake was done with the
// connection, which is how a test learns that a client hung up.
#include "support/http_fake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "text/codec.h"

namespace ovel::testkit {

namespace {

// The connection being served on this thread (each has a thread of its own).
thread_local std::size_t current_connection = static_cast<std::size_t>(-1);

int port_of(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  return -1;
}

// True when `fd` is the fake's end of the connection from `peer_port`.
bool is_server_end(int fd, int local_port, int peer_port) {
  sockaddr_storage local{}, peer{};
  socklen_t n = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0) return false;
  n = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) != 0) return false;
  return port_of(local) == local_port && port_of(peer) == peer_port;
}

// cpp-httplib does not tell a handler its socket; find it among our own
// descriptors by its two ports.
int find_server_end(int local_port, int peer_port) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (...) {
      continue;
    }
    if (is_server_end(fd, local_port, peer_port)) return fd;
  }
  return -1;
}

// "api.ovel.localhost:8080" gives "api.ovel.localhost"; a bracketed IPv6
// literal keeps its brackets.
std::string host_name(const std::string& host_header) {
  if (host_header.starts_with('[')) return host_header.substr(0, host_header.find(']') + 1);
  return host_header.substr(0, host_header.find(':'));
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

bool RecordedRequest::has_header(const std::string& name) const {
  return headers.find(name) != headers.end();
}

std::string RecordedRequest::param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

class HttpFake::ConnectionQueue final : public httplib::TaskQueue {
 public:
  explicit ConnectionQueue(HttpFake& fake) : fake_(fake) {}

  void enqueue(std::function<void()> fn) override {
    std::size_t id = fake_.open_connection();
    std::lock_guard lock(mu_);
    threads_.emplace_back([this, id, fn = std::move(fn)] {
      current_connection = id;
      fn();
      fake_.close_connection(id);
    });
  }

  void shutdown() override {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

 private:
  HttpFake& fake_;
  std::mutex mu_;
  std::vector<std::thread> threads_;
};

namespace {

// The kernel's range for port-0 binds, from which every other fake in this
// run takes its port.
std::pair<int, int> ephemeral_range() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 32768, high = 60999;
  if (!(in >> low >> high) || low > high) return {32768, 60999};
  return {low, high};
}

bool binds_on_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("cannot make a socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      out.emplace_back(text::percent_decode(piece.substr(0, eq), true),
                       eq == std::string_view::npos ? "" : text::percent_decode(piece.substr(eq + 1), true));
    }
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return out;
}

int free_loopback_port() {
  // A port released by a port-0 bind is the one the kernel tends to hand the
  // next port-0 bind, which another test's fake makes at any moment. So the
  // port comes from outside that range, at random, and is checked free.
  const auto [low, high] = ephemeral_range();
  const bool below = low - 10000 >= 65535 - high;
  const int first = below ? 10000 : high + 1;
  const int last = below ? low - 1 : 65535;
  if (first > last) throw std::runtime_error("cannot find a free loopback port");
  static thread_local std::mt19937 pick{std::random_device{}()};
  std::uniform_int_distribution<int> in_range(first, last);
  for (int tries = 0; tries < 500; ++tries) {
    const int port = in_range(pick);
    if (binds_on_loopback(port)) return port;
  }
  throw std::runtime_error("cannot find a free loopback port");
}

HttpFake::HttpFake() : HttpFake(0) {}

HttpFake::HttpFake(int port) : HttpFake(port, nullptr) {}

HttpFake::HttpFake(int port, const std::function<void(HttpFake&)>& routes) {
  // The program ignores SIGPIPE process-wide; a test binary must too, or a
  // write to a client that hung up kills it.
  std::signal(SIGPIPE, SIG_IGN);

  server_.new_task_queue = [this] { return new ConnectionQueue(*this); };
  // cpp-httplib closes a connection after 5 requests by default; real
  // servers keep it, and tests of connection reuse count on that.
  server_.set_keep_alive_max_count(100000);
  // Headers and body go out in two writes; without this the second waits for
  // the client's delayed acknowledgement (some 40 ms a request).
  server_.set_tcp_nodelay(true);
  auto dispatcher = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
  server_.Get(".*", dispatcher);
  server_.Post(".*", dispatcher);
  server_.Put(".*", dispatcher);
  server_.Patch(".*", dispatcher);
  server_.Delete(".*", dispatcher);
  server_.Options(".*", dispatcher);

  if (port == 0) {
    port_ = server_.bind_to_any_port("127.0.0.1");
  } else {
    // Without SO_REUSEPORT (cpp-httplib's default), so that a port another
    // server holds fails here instead of being shared with it.
    server_.set_socket_options([](int sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (server_.bind_to_port("127.0.0.1", port)) port_ = port;
  }
  if (port_ <= 0) throw std::runtime_error(fmt::format("the HTTP fake cannot bind loopback port {}", port));
  if (routes) routes(*this);
  // The socket is listening already; connections made before the accept loop
  // runs wait in the backlog.
  listener_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() does nothing to a server whose accept loop has not started yet,
  // and the loop would then run forever: wait for it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

HttpFake::~HttpFake() {
  release();
  server_.stop();
  // A connection idling between requests would keep its thread in
  // cpp-httplib's keep-alive wait for seconds; shutting its socket down ends
  // the wait at once.
  {
    std::lock_guard lock(mu_);
    for (const auto& c : connections_) {
      if (!c.closed && c.fd >= 0 && is_server_end(c.fd, port_, c.peer_port)) ::shutdown(c.fd, SHUT_RDWR);
    }
  }
  if (listener_.joinable()) listener_.join();
}

std::string HttpFake::base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

std::string HttpFake::url(std::string_view path) const { return base_url() + std::string(path); }

std::shared_ptr<HttpFake::RouteState> HttpFake::add_route(const RouteKey& key, Handler handler) {
  auto state = std::make_shared<RouteState>();
  state->handler = std::move(handler);
  std::lock_guard lock(mu_);
  routes_[key] = state;
  return state;
}

std::shared_ptr<HttpFake::RouteState> HttpFake::find(const std::string& host, const std::string& method,
                                                     const std::string& path) const {
  std::lock_guard lock(mu_);
  for (const std::string& h : {host, std::string()}) {
    auto it = routes_.find({h, method, path});
    if (it == routes_.end() && method == "HEAD") it = routes_.find({h, "GET", path});
    if (it != routes_.end()) return it->second;
    std::shared_ptr<RouteState> longest;
    std::size_t longest_size = 0;
    for (const auto& [key, state] : prefix_routes_) {
      const auto& [route_host, route_method, prefix] = key;
      if (route_host == h && route_method == method && path.starts_with(prefix) && prefix.size() >= longest_size) {
        longest = state;
        longest_size = prefix.size();
      }
    }
    if (longest) return longest;
  }
  return nullptr;
}

void HttpFake::route(const std::string& method, const std::string& path, Handler handler) {
  for_host("").route(method, path, std::move(handler));
}

void HttpFake::reply(const std::string& method, const std::string& path, CannedReply reply) {
  for_host("").reply(method, path, std::move(reply));
}

void HttpFake::stream(const std::string& method, const std::string& path, std::vector<Piece> pieces,
                      StreamEnd end, int status, std::string content_type) {
  for_host("").stream(method, path, std::move(pieces), end, status, std::move(content_type));
}

void HttpFake::hang(const std::string& method, const std::string& path) { for_host("").hang(method, path); }

void HttpFake::short_body(const std::string& method, const std::string& path, std::size_t declared_length,
                          std::string body, int status) {
  for_host("").short_body(method, path, declared_length, std::move(body), status);
}

void HttpFake::observe(std::function<void(const RecordedRequest&)> observer) {
  std::lock_guard lock(mu_);
  observer_ = std::move(observer);
}

void HostRoutes::route(const std::string& method, const std::string& path, Handler handler) {
  fake_->add_route({host_, method, path}, std::move(handler));
}

void HostRoutes::route_under(const std::string& method, const std::string& prefix, Handler handler) {
  auto state = std::make_shared<HttpFake::RouteState>();
  state->handler = std::move(handler);
  std::lock_guard lock(fake_->mu_);
  fake_->prefix_routes_[{host_, method, prefix}] = std::move(state);
}

void HostRoutes::reply(const std::string& method, const std::string& path, CannedReply reply) {
  route(method, path, [reply = std::move(reply)](const httplib::Request&, httplib::Response& res) {
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    res.set_content(reply.body, reply.content_type);
  });
}

void HostRoutes::stream(const std::string& method, const std::string& path, std::vector<Piece> pieces,
                        StreamEnd end, int status, std::string content_type) {
  // The route state is created first so the provider can count into it; the
  // handler holds it weakly to avoid a cycle.
  HttpFake* fake = fake_;
  auto state = fake->add_route({host_, method, path}, nullptr);
  std::weak_ptr<HttpFake::RouteState> weak = state;
  auto shared_pieces = std::make_shared<const std::vector<Piece>>(std::move(pieces));
  Handler handler = [fake, weak, shared_pieces, end, status, content_type](const httplib::Request&,
                                                                          httplib::Response& res) {
    res.status = status;
    auto next = std::make_shared<std::size_t>(0);
    res.set_chunked_content_provider(
        content_type, [fake, weak, shared_pieces, end, next](std::size_t, httplib::DataSink& sink) {
          if (*next < shared_pieces->size()) {
            const Piece& piece = (*shared_pieces)[(*next)++];
            if (!fake->pause(piece.delay)) return false;
            if (piece.bytes.empty()) return true;
            if (!sink.write(piece.bytes.data(), piece.bytes.size())) return false;
            if (auto s = weak.lock()) {
              std::lock_guard lock(fake->mu_);
              ++s->pieces_sent;
            }
            fake->changed_.notify_all();
            return true;
          }
          switch (end) {
            case StreamEnd::finish:
              sink.done();
              return true;
            case StreamEnd::cut:
              return false;
            case StreamEnd::stall:
              fake->wait_released();
              return false;
          }
          return false;
        });
  };
  std::lock_guard lock(fake->mu_);
  state->handler = std::move(handler);
}

void HostRoutes::hang(const std::string& method, const std::string& path) {
  HttpFake* fake = fake_;
  route(method, path, [fake](const httplib::Request&, httplib::Response& res) {
    fake->wait_released();
    res.status = 503;
  });
}

void HostRoutes::short_body(const std::string& method, const std::string& path, std::size_t declared_length,
                            std::string body, int status) {
  if (body.size() >= declared_length) throw std::invalid_argument("short_body: the body must be shorter than declared");
  route(method, path, [declared_length, body = std::move(body), status](const httplib::Request&,
                                                                       httplib::Response& res) {
    res.status = status;
    res.set_content_provider(declared_length, "text/plain",
                             [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;  // close the connection, short
                               return sink.write(body.data(), body.size());
                             });
  });
}

std::size_t HostRoutes::pieces_sent(const std::string& method, const std::string& path) const {
  std::lock_guard lock(fake_->mu_);
  auto it = fake_->routes_.find({host_, method, path});
  return it == fake_->routes_.end() ? 0 : it->second->pieces_sent;
}

void HttpFake::dispatch(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest rec;
  rec.method = req.method;
  rec.host = host_name(req.get_header_value("Host"));
  rec.path = req.path;
  rec.target = req.target;
  rec.headers = req.headers;
  rec.body = req.body;
  rec.remote_port = req.remote_port;
  rec.params = req.params;
  const std::string host = rec.host;
  {
    std::lock_guard lock(mu_);
    if (observer_) observer_(rec);
    log_.push_back(std::move(rec));
    if (current_connection < connections_.size()) {
      auto& c = connections_[current_connection];
      if (c.peer_port != req.remote_port) {
        c.peer_port = req.remote_port;
        c.fd = find_server_end(port_, req.remote_port);
      }
    }
  }
  changed_.notify_all();

  auto state = find(host, req.method, req.path);
  Handler handler;
  if (state) {
    std::lock_guard lock(mu_);
    handler = state->handler;
  }
  if (!handler) {
    res.status = 404;
    res.set_content(fmt::format("no route for {} {}", req.method, req.path), "text/plain");
    return;
  }
  handler(req, res);
}

std::vector<RecordedRequest> HttpFake::requests() const {
  std::lock_guard lock(mu_);
  return log_;
}

std::size_t HttpFake::request_count() const {
  std::lock_guard lock(mu_);
  return log_.size();
}

std::optional<RecordedRequest> HttpFake::last_request() const {
  std::lock_guard lock(mu_);
  if (log_.empty()) return std::nullopt;
  return log_.back();
}

bool HttpFake::wait_for_requests(std::size_t n, Millis limit) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit, [&] { return log_.size() >= n; });
}

std::size_t HttpFake::pieces_sent(const std::string& method, const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = routes_.find({std::string(), method, path});
  return it == routes_.end() ? 0 : it->second->pieces_sent;
}

std::vector<ConnectionRecord> HttpFake::connections() const {
  std::lock_guard lock(mu_);
  return connections_;
}

std::size_t HttpFake::open_connections() const {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (const auto& c : connections_) n += c.closed ? 0 : 1;
  return n;
}

bool HttpFake::wait_for_closed(std::size_t n, Millis limit) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit, [&] {
    std::size_t closed = 0;
    for (const auto& c : connections_) closed += c.closed ? 1 : 0;
    return closed >= n;
  });
}

bool SentCounts::wait_gone(Millis limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (gone.load() == 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(Millis{5});
  }
  return true;
}

bool HttpFake::pause(Millis d) const {
  std::unique_lock lock(mu_);
  return !changed_.wait_for(lock, d, [&] { return released_; });
}

void HttpFake::wait_released() const {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return released_; });
}

void HttpFake::release() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  changed_.notify_all();
}

std::size_t HttpFake::open_connection() {
  std::lock_guard lock(mu_);
  connections_.push_back({std::chrono::steady_clock::now(), std::nullopt, -1, -1});
  return connections_.size() - 1;
}

void HttpFake::close_connection(std::size_t id) {
  {
    std::lock_guard lock(mu_);
    connections_[id].closed = std::chrono::steady_clock::now();
    connections_[id].fd = -1;
  }
  changed_.notify_all();
}

}  // namespace ovel::testkit
