// A loopback HTTP server that tests script route by route.
//
// HttpFake listens on 127.0.0.1 on a port the kernel picks and answers each
// request by its method and exact path (the query does not take part), else
// by the longest path prefix given with route_under (for paths that carry an
// id or a date), and,
// for routes given through for_host(), by the name in its Host header (names
// under .localhost reach loopback, so one fake can stand in for several
// services: api.ovel.localhost and identity.ovel.localhost). A
// route is a canned reply, a handler of the test's own, or one of the
// misbehaviours that clients must survive: a body written in pieces with
// delays, a request that is never answered, a body cut off mid-stream, and a
// Content-Length that promises more than is sent. A request with no route gets
// 404 and is logged like any other.
//
// Every request is recorded (method, path, headers, body) as soon as it has
// been read, before its route runs, so a test can read what a hung request
// carried. Every TCP connection is recorded with the time it was accepted and
// the time the fake was done with it: the fake notices a client that went
// away at its next write (streams) or read (idle keep-alive connections).
//
// Destroying the fake wakes hung and stalled routes and joins every thread it
// started; a client still waiting on it then sees the connection close.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <httplib.h>

namespace ovel::testkit {

using Millis = std::chrono::milliseconds;
using SteadyTime = std::chrono::steady_clock::time_point;

// One request as the fake received it.
struct RecordedRequest {
  std::string method;
  std::string host;    // the Host header's name, without the port
  std::string path;    // percent-decoded, without the query
  std::string target;  // as sent on the request line: path and query
  httplib::Headers headers;  // names compare case-insensitively
  std::string body;
  int remote_port = -1;  // the client's port: equal ports mean one reused connection

  // The first value of a header, "" when absent.
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
  // A query parameter, percent-decoded; "" when absent.
  std::string param(const std::string& name) const;

  httplib::Params params;
};

// A fixed answer.
struct CannedReply {
  int status = 200;
  std::string body;
  std::string content_type = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;
};

// One write of a streamed body, made `delay` after the previous one. An empty
// `bytes` is a pause only (an empty chunk would end a chunked body).
struct Piece {
  Millis delay{0};
  std::string bytes;
};

// How a streamed body ends after its last piece.
enum class StreamEnd {
  finish,  // the terminating chunk: a complete body
  cut,     // the connection is closed without it: an abrupt close mid-body
  stall,   // nothing more is sent and the connection stays open
};

// A connection the fake accepted.
struct ConnectionRecord {
  SteadyTime opened;
  std::optional<SteadyTime> closed;
  int peer_port = -1;  // the client's port, once a request came
  int fd = -1;         // the fake's socket while open (for the tear-down)
};

class HttpFake;

// What a stand-in that writes a body until its client goes away counts, for
// a test to show that the client stopped near its cap instead of holding
// everything it was sent (hostile_model.h, endless_body.h). Shared between
// the stand-in and its routes' handlers.
struct SentCounts {
  std::atomic<std::uint64_t> sent{0};      // body bytes written, over every request
  std::atomic<std::uint64_t> requests{0};  // requests answered
  std::atomic<std::uint64_t> gone{0};      // clients that went before the end (a write failed)

  // Waits until a client went away; false on time-out.
  bool wait_gone(Millis limit) const;
};

// A loopback port that was free a moment ago, for a server that must be told
// its port before it listens (a program's OLLAMA_HOST, a fake that listens
// later). It lies outside the kernel's range for port-0 binds, so no fake that
// lets the kernel pick can take it meanwhile; use port 0 wherever the server
// may pick.
int free_loopback_port();

// The name=value pairs of a query string or a form body, in order, each
// percent-decoded with '+' as a space; a repeated name stays repeated.
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view text);

// The routes of one host name, or of any host. Routes of a named host come
// before the routes for any host.
class HostRoutes {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // A later call for the same method and path replaces the route. A HEAD
  // request uses the HEAD route, else the GET route.
  void route(const std::string& method, const std::string& path, Handler handler);
  void reply(const std::string& method, const std::string& path, CannedReply reply);
  // A handler for every path that starts with `prefix` ("/v1/items/") and has
  // no route of its own; the longest such prefix wins. The handler reads the
  // rest of the path from the request.
  void route_under(const std::string& method, const std::string& prefix, Handler handler);
  // Status and headers at once, then the pieces as chunks of a chunked body.
  void stream(const std::string& method, const std::string& path, std::vector<Piece> pieces,
              StreamEnd end = StreamEnd::finish, int status = 200,
              std::string content_type = "text/plain");
  // Reads the request and never answers.
  void hang(const std::string& method, const std::string& path);
  // Announces `declared_length` bytes, sends `body` (shorter), then closes.
  void short_body(const std::string& method, const std::string& path,
                  std::size_t declared_length, std::string body, int status = 200);
  // Pieces of streamed bodies written so far on this route (all requests).
  std::size_t pieces_sent(const std::string& method, const std::string& path) const;

 private:
  friend class HttpFake;
  HostRoutes(HttpFake& fake, std::string host) : fake_(&fake), host_(std::move(host)) {}
  HttpFake* fake_;
  std::string host_;  // empty: any host
};

class HttpFake {
 public:
  using Handler = HostRoutes::Handler;

  HttpFake();
  // Listens on 127.0.0.1 at `port` (0: one the kernel picks); throws when
  // the port is taken.
  explicit HttpFake(int port);
  // As above, with `routes` run once the port is bound and before the first
  // request is answered, so no early request meets a fake without its routes.
  HttpFake(int port, const std::function<void(HttpFake&)>& routes);
  ~HttpFake();
  HttpFake(const HttpFake&) = delete;
  HttpFake& operator=(const HttpFake&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  // base_url() followed by `path` ("/v1/chat?x=1").
  std::string url(std::string_view path) const;

  // Routes for any host (see HostRoutes).
  void route(const std::string& method, const std::string& path, Handler handler);
  void reply(const std::string& method, const std::string& path, CannedReply reply);
  void stream(const std::string& method, const std::string& path, std::vector<Piece> pieces,
              StreamEnd end = StreamEnd::finish, int status = 200,
              std::string content_type = "text/plain");
  void hang(const std::string& method, const std::string& path);
  void short_body(const std::string& method, const std::string& path,
                  std::size_t declared_length, std::string body, int status = 200);
  // Routes for requests whose Host header names `host` ("api.ovel.localhost",
  // any port); an empty name is any host.
  HostRoutes for_host(std::string host) { return HostRoutes(*this, std::move(host)); }

  // Called with each request as it is recorded, before its route runs, on
  // the connection's thread and under the fake's lock (so calls come one at
  // a time, in the log's order): it must not call the fake.
  void observe(std::function<void(const RecordedRequest&)> observer);

  // The request log, oldest first.
  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // The newest request; nullopt when none came.
  std::optional<RecordedRequest> last_request() const;
  // Waits until at least `n` requests have been recorded; false on time-out.
  bool wait_for_requests(std::size_t n, Millis limit) const;

  // Pieces of streamed bodies written so far on this route (all requests).
  std::size_t pieces_sent(const std::string& method, const std::string& path) const;

  // The connection log, in order of acceptance.
  std::vector<ConnectionRecord> connections() const;
  std::size_t open_connections() const;
  // Waits until at least `n` connections have been closed; false on time-out.
  bool wait_for_closed(std::size_t n, Millis limit) const;

  // For handlers of the test's own: waits `d`, or less when the fake is being
  // torn down (then false). Handlers that block must use it.
  bool pause(Millis d) const;
  // Starts the tear-down early: hung and stalled routes end with their
  // connection closed, pauses are cut short, and later streams end at once.
  void release();

 private:
  friend class HostRoutes;
  class ConnectionQueue;
  struct RouteState {
    Handler handler;
    std::size_t pieces_sent = 0;
  };
  // Host name ("" for any), method, path.
  using RouteKey = std::tuple<std::string, std::string, std::string>;

  void dispatch(const httplib::Request& req, httplib::Response& res);
  void wait_released() const;
  std::shared_ptr<RouteState> find(const std::string& host, const std::string& method,
                                   const std::string& path) const;
  std::shared_ptr<RouteState> add_route(const RouteKey& key, Handler handler);
  std::size_t open_connection();
  void close_connection(std::size_t id);

  httplib::Server server_;
  int port_ = 0;
  std::thread listener_;

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  bool released_ = false;
  std::map<RouteKey, std::shared_ptr<RouteState>> routes_;
  std::map<RouteKey, std::shared_ptr<RouteState>> prefix_routes_;  // the path is a prefix
  std::function<void(const RecordedRequest&)> observer_;
  std::vector<RecordedRequest> log_;
  std::vector<ConnectionRecord> connections_;
};

}  // namespace ovel::testkit
