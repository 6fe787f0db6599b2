// Waiting on a socket within an Io.
#include "ingest/imap/io.h"


namespace ovel::ingest::imap {

std::optional<Clock::duration> Io::left() const {
  if (!deadline_) return std::nullopt;
  auto now = Clock::now();
  // Clamped at zero, so a passed deadline never gives a negative duration; wait_for tests for
  // exactly zero.
  return now >= *deadline_ ? Clock::duration::zero() : *deadline_ - now;
}

Ready wait_for(int fd, short events, const Io& io) {
  // Checked before the deadline: when both apply, the step counts as stopped, not timed out.
  if (io.stop().stop_requested()) {
    io.mark_stopped();
    return Ready::failed;
  }
  auto left = io.left();
  if (left && *left == Clock::duration::zero()) {
    io.mark_timed_out();
    return Ready::failed;
  }
  // Stays empty without a deadline; then only readiness or a stop is expected to end the wait.
  std::optional<std::chrono::nanoseconds> limit;
  if (left) limit = std::chrono::duration_cast<std::chrono::nanoseconds>(*left);
  switch (rt::wait_fd(fd, events, io.stop_fd(), limit)) {
    case rt::FdWait::ready: return Ready::yes;
    case rt::FdWait::stopped: io.mark_stopped(); return Ready::failed;
    case rt::FdWait::timed_out: io.mark_timed_out(); return Ready::failed;
  }
  return Ready::failed;
}

}  // namespace ovel::ingest::imap
