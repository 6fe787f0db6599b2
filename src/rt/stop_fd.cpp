// The eventfd behind StopFd, and the poll wait built on it.
#include "rt/stop_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "rt/signals.h"
#include "rt/sleep.h"

namespace ovel::rt {
namespace {

constexpr int kSliceMs = 50;

}  // namespace

void StopFd::Signal::operator()() const noexcept {
  std::uint64_t one = 1;
  // EAGAIN only when the counter is near overflow: it is readable then anyway.
  [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

// Whoever polls a StopFd is about to read or write a socket or a pipe.
StopFd::StopFd(std::stop_token token) : token_(std::move(token)) {
  ignore_sigpipe();
  if (!token_.stop_possible()) return;
  fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (fd_) callback_.emplace(token_, Signal{fd_.get()});
}

StopFd::~StopFd() { callback_.reset(); }

int StopFd::poll_timeout(int timeout_ms) const {
  if (fd_ || !token_.stop_possible()) return timeout_ms;
  return timeout_ms < 0 ? kSliceMs : std::min(timeout_ms, kSliceMs);
}

int poll_ms_until(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = *deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000));
}

FdWait wait_fd(int fd, short events, const StopFd& stop, std::optional<std::chrono::nanoseconds> limit) {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (limit) deadline = deadline_after(*limit);
  for (;;) {
    if (stop.stop_requested()) return FdWait::stopped;
    pollfd fds[2] = {{fd, events, 0}, {stop.fd(), POLLIN, 0}};
    int timeout = stop.poll_timeout(poll_ms_until(deadline));
    int n = ::poll(fds, 2, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FdWait::ready;  // the caller's read or write reports the fault
    }
    if (stop.stop_requested()) return FdWait::stopped;
    if (fds[0].revents != 0) return FdWait::ready;
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return FdWait::timed_out;
  }
}

FdWait wait_fd(int fd, short events, std::stop_token token, std::optional<std::chrono::nanoseconds> limit) {
  StopFd stop(std::move(token));
  return wait_fd(fd, events, stop, limit);
}

}  // namespace ovel::rt
