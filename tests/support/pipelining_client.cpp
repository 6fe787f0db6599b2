// The client that sends and never reads (pipelining_client.h).
#include "support/pipelining_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace ovel::testkit {

int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

Pipelined pipeline_without_reading(int fd, std::string_view request, std::uint64_t most, Millis patience) {
  Pipelined out;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::size_t at = 0;  // where in `request` the next byte comes from
  while (out.sent < most) {
    const ssize_t n = ::send(fd, request.data() + at, request.size() - at, MSG_NOSIGNAL);
    if (n > 0) {
      out.sent += static_cast<std::uint64_t>(n);
      at = (at + static_cast<std::size_t>(n)) % request.size();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(patience.count()));
      if (ready == 0) {
        out.stalled = true;
        return out;
      }
      if (ready > 0 && (p.revents & (POLLERR | POLLHUP))) {
        out.closed = true;
        return out;
      }
      continue;
    }
    out.closed = true;  // EPIPE, ECONNRESET: the server is gone
    return out;
  }
  return out;
}

bool wait_closed_unread(int fd, Millis limit) {
  // The server's FIN (or its reset, when it closed with our requests
  // unread) shows without reading what it sent before.
  pollfd p{fd, POLLRDHUP, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(limit.count()));
  return ready > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace ovel::testkit
