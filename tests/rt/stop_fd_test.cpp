/*
 * Checks a descriptor that turns readable on a stop request, and a wait that ends on readiness,
 * stop or time limit. Real pipes supply the ready, idle and hung-up cases.
 */
#include "rt/stop_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "rt/signals.h"
#include "rt/task.h"

namespace ovel::rt {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Owns both ends separately, so a test can close one and watch what the other reports.
struct Pipe {
  UniqueFd r, w;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    r.reset(fds[0]);
    w.reset(fds[1]);
  }
};

TEST(StopFd, ReadableOnlyOnceStoppedAndCloseOnExec) {
  EXPECT_EQ(StopFd(std::stop_token{}).fd(), -1);

  std::stop_source s;
  StopFd stop(s.get_token());
  ASSERT_GE(stop.fd(), 0);
  EXPECT_NE(::fcntl(stop.fd(), F_GETFD) & FD_CLOEXEC, 0);
  pollfd p{stop.fd(), POLLIN, 0};
  // A zero timeout makes poll() report the present state without blocking.
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  s.request_stop();
  EXPECT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_TRUE(stop.stop_requested());

  // Made for a token that is already stopped: readable from the start.
  StopFd late(s.get_token());
  pollfd q{late.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&q, 1, 0), 1);
}

TEST(WaitFd, ReadyStoppedOrTimedOut) {
  Pipe pipe;
  EXPECT_EQ(wait_fd(pipe.r.get(), POLLIN, std::stop_token{}, 10ms), FdWait::timed_out);
  EXPECT_EQ(wait_fd(pipe.w.get(), POLLOUT, std::stop_token{}), FdWait::ready);

  auto reader = spawn([&pipe](std::stop_token token) { return wait_fd(pipe.r.get(), POLLIN, token); });
  // The write may land before or during the wait; the unread byte keeps the pipe readable, so both
  // give ready.
  ASSERT_EQ(::write(pipe.w.get(), "x", 1), 1);
  EXPECT_EQ(reader.get(), Outcome<FdWait>(FdWait::ready));

  Pipe idle;
  auto blocked = spawn([&idle](std::stop_token token) { return wait_fd(idle.r.get(), POLLIN, token, 1h); });
  blocked.request_stop();
  EXPECT_EQ(blocked.get(), Outcome<FdWait>(FdWait::stopped));

  // A hang-up is ready: the read that follows sees the end.
  Pipe closed;
  closed.w.reset();
  EXPECT_EQ(wait_fd(closed.r.get(), POLLIN, std::stop_token{}, 1h), FdWait::ready);
}

TEST(PollMsUntil, RoundsUpAndClamps) {
  EXPECT_EQ(poll_ms_until(std::nullopt), -1);
  EXPECT_EQ(poll_ms_until(Steady::now() - 1s), 0);
  // Rounding 1500 us down would end a poll before its deadline, so 2 is expected; 1 is allowed
  // because time passes between the two clock reads.
  int ms = poll_ms_until(Steady::now() + 1500us);
  EXPECT_GE(ms, 1);
  EXPECT_LE(ms, 2);
}

TEST(IgnoreSigpipe, AWriteToAClosedPipeReportsEpipe) {
  // By default SIGPIPE would end the process at the write below. The second call shows that
  // repeating it does no harm.
  ignore_sigpipe();
  ignore_sigpipe();
  Pipe pipe;
  pipe.r.reset();
  errno = 0;
  EXPECT_EQ(::write(pipe.w.get(), "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
}

}  // namespace
}  // namespace ovel::rt
