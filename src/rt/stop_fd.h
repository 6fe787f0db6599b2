// Waiting on a descriptor and on a stop token at once.
//
// A StopFd is an eventfd that a std::stop_callback makes readable when the
// token is stopped, so a poll() over a socket, a pipe or a child's pidfd can
// include it and wake on stop. Sockets, IMAP, the process runner and anything
// else that blocks in poll use it; nothing needs a signal or a polling loop.
#pragma once

#include <poll.h>

#include <chrono>
#include <optional>
#include <stop_token>

#include "rt/fd.h"

namespace ovel::rt {

class StopFd {
 public:
  explicit StopFd(std::stop_token token);
  StopFd(const StopFd&) = delete;
  StopFd& operator=(const StopFd&) = delete;
  ~StopFd();

  // Readable (POLLIN) once stop is requested; -1 when the token can never be
  // stopped (poll ignores negative descriptors, so it can go in a pollfd
  // array as is). Never read it: it stays readable.
  int fd() const { return fd_.get(); }
  bool stop_requested() const { return token_.stop_requested(); }

  // The poll time-out to use for a wait of `timeout_ms` (-1: none). When the
  // eventfd could not be made (out of descriptors) a stoppable wait is cut
  // into short slices so that a stop is still seen within them.
  int poll_timeout(int timeout_ms) const;

 private:
  struct Signal {
    int fd;
    void operator()() const noexcept;
  };

  std::stop_token token_;
  UniqueFd fd_;
  // After fd_: destroyed first, and its destructor waits for a callback that
  // is running on another thread, so the callback never writes to a closed fd.
  std::optional<std::stop_callback<Signal>> callback_;
};

enum class FdWait { ready, stopped, timed_out };

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT), stop is
// requested, or `limit` passes (nullopt: no limit). An error or hang-up
// pending on `fd` counts as ready, so the next read or write reports it.
// EINTR is retried with the time left.
FdWait wait_fd(int fd, short events, const StopFd& stop,
               std::optional<std::chrono::nanoseconds> limit = std::nullopt);
FdWait wait_fd(int fd, short events, std::stop_token token,
               std::optional<std::chrono::nanoseconds> limit = std::nullopt);

// Milliseconds for poll() until `deadline`, rounded up so that a wait never
// wakes just before it and spins; 0 once it has passed, -1 for none.
int poll_ms_until(std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace ovel::rt
