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
// What one client can make the program hold is bounded. A connection is
// read one request at a time and no further than that request's framing
// says it goes. A request that announces a body has its head checked first
// (the token, by the server's HeadCheck), so a client the check refuses
// costs at most one head. A client that sends requests and does not read
// the answers is not read while its unsent answers pass a small cap, and is
// closed once it has taken none of them for the idle time, however much it
// goes on sending.
//
// What all of them hold together is bounded too, for clients that pass the
// check: the requests read and not yet answered, an allowance for each one
// a worker is answering (its parsed form and its answer as they are built),
// and the answers waiting to be sent share one budget. Past it no
// connection is read, no body is begun and no request goes to a worker;
// they wait, and while they wait, a connection whose answers have lain
// untaken for the stall time is closed to give its share back. Memory the
// budget gave up is handed back to the system as it goes.
//
// The framing is HTTP/1.1's: a request line and header fields up to a blank
// line, then a body of its Content-Length or in chunks. A body larger than
// the cap is refused with 413 and the connection closed, a head larger than
// its cap with 431, a framing that cannot be read with 400 (white space
// before a field's colon among it); keep-alive and pipelined requests are
// answered in order, one at a time per connection. A client that announces
// "Expect: 100-continue" is told to go on, once its head has passed the
// check; the handler's answer must not tell it again.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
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
// Runs on the reading thread with the head of each request that announces a
// body (the request line and the fields, as sent), once the head is whole
// and before any more of the body is read: an answer refuses the request,
// which is sent that answer and closed without its body being read; none
// lets it go on. Must be quick: every connection waits on it.
using HeadCheck = std::function<std::optional<Handled>(std::string_view head)>;

class Connections {
 public:
  struct Options {
    std::size_t max_body = 2'097'152;
    std::size_t max_head = 64 * 1024;
    std::size_t max_connections = 256;
    // From a request's first byte to its last.
    std::chrono::milliseconds request_time{30'000};
    // A kept-alive connection with nothing under way, and one whose answers
    // wait unsent with none of them taken.
    std::chrono::milliseconds idle_time{60'000};
    std::size_t workers = 16;
    // Answers waiting to be sent past which a connection is not read and no
    // request of it is begun.
    std::size_t max_unsent = 64 * 1024;
    // What every connection together may hold (see above), and the most a
    // request is taken to cost, besides its own bytes, while a worker
    // answers it: its parsed form, and its answer as it is built (a
    // message's text of up to 8 MiB and its copies). A connection's first
    // request is taken to cost that most, a later one four times its own
    // bytes or three times the last answer the connection was made,
    // whichever is more (at least 1 MiB).
    std::size_t max_held = std::size_t{64} << 20;
    std::size_t per_request = std::size_t{16} << 20;
    // Past the budget, how long a connection's answers may lie untaken
    // before it is closed to give its share back.
    std::chrono::milliseconds stall_time{5'000};
  };

  // Serves `listener` (bound and listening) on a thread of its own until
  // destroyed; the destructor closes every connection and waits for the
  // requests under way.
  Connections(rt::UniqueFd listener, Options options, RequestHandler handler, HeadCheck check = {});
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
    // Once the head is whole: its length, and whether a body follows it (a
    // Content-Length above zero, or chunks) and, by its length, how long
    // the whole request is (none for chunks, whose end only they tell).
    std::size_t head_length = 0;
    bool has_body = false;
    std::optional<std::size_t> whole_length;
  };
  static Framing frame(std::string_view bytes, std::size_t max_head, std::size_t max_body);

  // The value of the first field named `name` (in any case) of a head, its
  // surrounding white space removed; none when the head has no such field.
  static std::optional<std::string_view> field(std::string_view head, std::string_view name);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ovel::mcp
