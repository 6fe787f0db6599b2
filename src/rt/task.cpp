// The non-template half of tasks: turning what a task threw into a failure.
#include "rt/task.h"

#include <fmt/format.h>

namespace ovel::rt {
namespace {

struct Unwatched {
  std::mutex mu;
  std::condition_variable cv;
  long running = 0;
};

// Never destroyed: a detached task may return while the process exits.
Unwatched& unwatched() {
  static Unwatched* u = new Unwatched;
  return *u;
}

}  // namespace

bool unwatched_tasks_end_within(std::chrono::nanoseconds limit) {
  Unwatched& u = unwatched();
  std::unique_lock lock(u.mu);
  return u.cv.wait_for(lock, limit, [&] { return u.running == 0; });
}

bool DetachedGroup::ended_within(std::chrono::nanoseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return running_ == 0; });
}

void DetachedGroup::started() {
  std::lock_guard lock(mu_);
  ++running_;
}

// Notified under the lock: a waiter that sees the count reach zero may
// destroy the group, so nothing of it is touched once the lock is let go.
void DetachedGroup::returned() {
  std::lock_guard lock(mu_);
  --running_;
  cv_.notify_all();
}

namespace detail {

void unwatched_started() {
  std::lock_guard lock(unwatched().mu);
  ++unwatched().running;
}

void unwatched_returned() {
  Unwatched& u = unwatched();
  {
    std::lock_guard lock(u.mu);
    --u.running;
  }
  u.cv.notify_all();
}

TaskError failure_of(std::exception_ptr e) {
  try {
    std::rethrow_exception(std::move(e));
  } catch (const std::exception& x) {
    return TaskError{TaskError::Kind::failed, x.what()};
  } catch (...) {
    return TaskError{TaskError::Kind::failed, "unknown error"};
  }
}

TaskError timed_out_after(std::chrono::nanoseconds limit) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  return TaskError{TaskError::Kind::timed_out, fmt::format("timed out after {} ms", ms)};
}

}  // namespace detail
}  // namespace ovel::rt
