// The MCP endpoint's connections: one thread reads every connection without
// blocking, and a request goes to a worker only once it has arrived whole.
//
// A worker that read its own connection would be held for as long as the
// client took to send its request, so a handful of connections that open
// and never finish their headers (or their body) would hold every worker
// and leave a real request unanswered. Here no worker ever waits on a
// client: the reading thread keeps each connection's bytes until a request
// is complete, hands that request to the bounded pool of workers, and
// writes the answer back as the client takes it. A connection that stays
// incomplete for too long is closed; past the most connections at once, the
// one that has waited longest for the rest of its request goes.
//
// The framing is HTTP/1.1's: a request line and header fields up to a blank
// line, then a body of its Content-Length or in chunks. A body larger than
// the cap is refused with 413 and the connection closed, a head larger than
// its cap with 431, a framing that cannot be read with 400; keep-alive and
// pipelined requests are answered in order, one at a time per connection.
// A client that announces "Expect: 100-continue" is told to go on.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "rt/fd.h"

namespace ovel::mcp {

// What one whole request came to: the response's bytes and whether the
// connection closes after them.
struct Handled {
  std::string response;
  bool close = false;
};
// Runs on a worker with the request's bytes (head and body as sent) and the
// client's port.
using RequestHandler = std::function<Handled(std::string_view request, int remote_port)>;

class Connections {
 public:
  struct Options {
    std::size_t max_body = 2'097'152;
    std::size_t max_head = 64 * 1024;
    std::size_t max_connections = 256;
    // From a request's first byte to its last.
    std::chrono::milliseconds request_time{30'000};
    // A kept-alive connection with nothing under way.
    std::chrono::milliseconds idle_time{60'000};
    std::size_t workers = 16;
  };

  // Serves `listener` (bound and listening) on a thread of its own until
  // destroyed; the destructor closes every connection and waits for the
  // requests under way.
  Connections(rt::UniqueFd listener, Options options, RequestHandler handler);
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // How a buffer of received bytes begins: with a whole request (its length
  // in bytes), with one not yet whole, or with one that is refused.
  struct Framing {
    enum class Kind { incomplete, complete, body_too_large, head_too_large, unreadable };
    Kind kind = Kind::incomplete;
    std::size_t length = 0;        // of the whole request, when complete
    bool expects_continue = false;  // its head asked for "100 Continue" before the body
  };
  static Framing frame(std::string_view bytes, std::size_t max_head, std::size_t max_body);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ovel::mcp
