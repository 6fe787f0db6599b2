// A client of a loopback HTTP server that sends and never reads: one request
// written again and again, back to back on one connection (pipelined), as
// fast as the server takes the bytes, with none of the answers read.
//
// A server that answers each request and keeps what it cannot send would
// hold more for every request; one that stops reading such a client, and
// closes it once it has taken nothing for a while, holds little. The client
// tells which: how much the server took, and whether it closed the
// connection or stopped taking bytes.
//
//   const int fd = testkit::connect_loopback(port);
//   auto sent = testkit::pipeline_without_reading(fd, "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 64 << 20, 30s);
//   EXPECT_TRUE(sent.closed);
#pragma once

#include <cstdint>
#include <string_view>

#include "support/http_fake.h"

namespace ovel::testkit {

// A blocking TCP connection to 127.0.0.1:`port`; -1 when it cannot be made.
int connect_loopback(std::uint16_t port);

struct Pipelined {
  std::uint64_t sent = 0;  // bytes the server's side took
  bool closed = false;     // the server closed or reset the connection
  bool stalled = false;    // the server took nothing for the patience given
};

// Writes `request` on `fd` over and over, reading nothing, until the server
// closes the connection, `most` bytes have been taken, or the server takes
// nothing for `patience`. Leaves `fd` open and non-blocking.
Pipelined pipeline_without_reading(int fd, std::string_view request, std::uint64_t most, Millis patience);

// Waits, still reading nothing, until the server has closed or reset the
// connection `fd`; false when it has not within `limit`.
bool wait_closed_unread(int fd, Millis limit);

}  // namespace ovel::testkit
