// Tasks: a function run on its own thread, with a handle to wait on it, to
// ask it to stop, and to collect what it returned.
//
// A task is `fn(std::stop_token)`. The token is the task's own; asking the
// task to stop (request_stop, a time-out, the parent token given to spawn, or
// dropping the handle) only sets it, so a task stops at its next check: a
// sleep_for, a Channel::receive, a poll on a StopFd, a child process, an HTTP
// transfer. An exception that leaves `fn` is caught on the task's thread and
// becomes a failure holding its what(); it never takes the process down and
// never reads as a time-out.
//
// The handle owns the thread the way std::jthread does: dropping a handle
// whose task is still running asks it to stop and waits for it. detach()
// lets it run on unwatched; its result is then dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <concepts>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "rt/sleep.h"

namespace ovel::rt {

// Why a task gave no value.
struct TaskError {
  enum class Kind { failed, timed_out };
  Kind kind = Kind::failed;
  // The exception's what() when failed; "timed out after N ms" when timed out.
  std::string what;

  bool failed() const { return kind == Kind::failed; }
  bool timed_out() const { return kind == Kind::timed_out; }
  friend bool operator==(const TaskError&, const TaskError&) = default;
};

// What a task came to: its value, or why there is none.
template <class T>
using Outcome = std::expected<T, TaskError>;

template <class T>
class Task;

namespace detail {

TaskError failure_of(std::exception_ptr e);
TaskError timed_out_after(std::chrono::nanoseconds limit);

// The count of detached tasks that have not returned yet.
void unwatched_started();
void unwatched_returned();

// Forwards a stop of the parent's token to the task's own.
struct StopForward {
  std::stop_source target;
  void operator()() const noexcept { target.request_stop(); }
};

template <class T>
struct TaskState {
  // The task's own stop source. It is made before the thread starts so that
  // a stop forwarded from the parent is in place before the task first looks.
  std::stop_source source;
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Outcome<T>> outcome;
  std::optional<std::stop_callback<StopForward>> forward;
  bool unwatched = false;  // detached before it returned

  void finish(Outcome<T> o) {
    bool counted;
    {
      std::lock_guard lock(mu);
      outcome.emplace(std::move(o));
      counted = unwatched;
    }
    cv.notify_all();
    if (counted) unwatched_returned();
  }
};

// The one way to make a non-empty handle.
struct TaskMaker {
  template <class T>
  static Task<T> make(std::shared_ptr<TaskState<T>> state, std::jthread thread) {
    return Task<T>(std::move(state), std::move(thread));
  }
};

template <class T, class F>
void run_into(TaskState<T>& state, F& fn, std::stop_token token) {
  try {
    if constexpr (std::is_void_v<T>) {
      fn(std::move(token));
      state.finish(Outcome<T>{});
    } else {
      state.finish(Outcome<T>(fn(std::move(token))));
    }
  } catch (...) {
    state.finish(std::unexpected(failure_of(std::current_exception())));
  }
}

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  // An empty handle (valid() is false).
  Task() = default;
  Task(Task&&) noexcept = default;
  // Assigning over a running task asks it to stop and waits for it first.
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      stop_and_join();
      state_ = std::move(o.state_);
      thread_ = std::move(o.thread_);
    }
    return *this;
  }
  ~Task() { stop_and_join(); }

  // False for an empty, moved-from or detached handle; every other call
  // below needs a valid handle.
  bool valid() const { return state_ != nullptr; }

  // True once the task has returned or thrown.
  bool done() const {
    std::lock_guard lock(state_->mu);
    return state_->outcome.has_value();
  }

  // Waits for the task and returns its outcome, which stays in the handle.
  Outcome<T>& wait() {
    std::unique_lock lock(state_->mu);
    state_->cv.wait(lock, [&] { return state_->outcome.has_value(); });
    return *state_->outcome;
  }

  // Waits up to `limit`; true when the task is done.
  bool wait_for(std::chrono::nanoseconds limit) { return wait_until(deadline_after(limit)); }
  bool wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mu);
    return state_->cv.wait_until(lock, deadline, [&] { return state_->outcome.has_value(); });
  }

  // Waits for the task and moves its outcome out of the handle; call once.
  Outcome<T> get() {
    Outcome<T> o = std::move(wait());
    return o;
  }

  // Asks the task to stop; it ends at its next check. False when it had
  // already been asked.
  bool request_stop() { return state_->source.request_stop(); }

  // Lets the task run on without the handle; its result is dropped. The
  // handle becomes empty.
  void detach() {
    if (thread_.joinable()) {
      std::lock_guard lock(state_->mu);
      if (!state_->outcome) {
        state_->unwatched = true;
        detail::unwatched_started();
      }
      thread_.detach();
    }
    state_.reset();
  }

 private:
  friend struct detail::TaskMaker;

  Task(std::shared_ptr<detail::TaskState<T>> state, std::jthread thread)
      : state_(std::move(state)), thread_(std::move(thread)) {}

  void stop_and_join() noexcept {
    if (thread_.joinable()) {
      state_->source.request_stop();
      thread_.join();
    }
  }

  std::shared_ptr<detail::TaskState<T>> state_;
  std::jthread thread_;
};

// Runs `fn(std::stop_token)` on a new thread. A stop of `parent` reaches the
// task's token (for a task that must end with the work that started it).
// A thread that cannot be started is a task that failed at once.
template <class F>
auto spawn(F&& fn, std::stop_token parent = {}) {
  using Fn = std::decay_t<F>;
  static_assert(std::invocable<Fn&, std::stop_token>, "a task is called with its std::stop_token");
  using T = std::invoke_result_t<Fn&, std::stop_token>;
  static_assert(!std::is_reference_v<T>, "a task returns a value, not a reference");

  auto state = std::make_shared<detail::TaskState<T>>();
  if (parent.stop_possible()) state->forward.emplace(parent, detail::StopForward{state->source});
  std::jthread thread;
  try {
    thread = std::jthread([state, fn = Fn(std::forward<F>(fn))]() mutable {
      detail::run_into(*state, fn, state->source.get_token());
    });
  } catch (...) {
    state->finish(std::unexpected(detail::failure_of(std::current_exception())));
  }
  return detail::TaskMaker::make(std::move(state), std::move(thread));
}

// True once every task let run on by detach() has returned (at once when
// none is left), false when some still run after `limit`. For a caller that
// is about to end what such a task may still be using: the process's exit,
// a test's fixtures.
bool unwatched_tasks_end_within(std::chrono::nanoseconds limit);

// Tasks of one kind let run on unwatched (a background download, a set-up),
// counted so that a caller can wait until all of them have returned without
// waiting for every other detached task of the program. A task counts from
// before its thread starts until it returns, however it returns, or until
// its thread fails to start. A task may still be running when the process
// exits, so a group must outlive it: make it once and never destroy it.
class DetachedGroup {
 public:
  template <class F>
  void spawn(F&& fn) {
    static_assert(std::invocable<std::decay_t<F>&, std::stop_token>, "a task is called with its std::stop_token");
    started();
    rt::spawn([count = Count(this), fn = std::decay_t<F>(std::forward<F>(fn))](std::stop_token stop) mutable {
      (void)count;  // held for its destructor
      fn(stop);
    }).detach();
  }

  // True once no task of the group runs (at once when none does), false
  // when some still run after `limit`.
  bool ended_within(std::chrono::nanoseconds limit);

 private:
  // Held by the task's own function: the count goes down when the function
  // goes, after it returns on the task's thread or with a thread that never
  // started.
  class Count {
   public:
    explicit Count(DetachedGroup* group) : group_(group) {}
    Count(Count&& other) noexcept : group_(std::exchange(other.group_, nullptr)) {}
    Count& operator=(Count&&) = delete;
    ~Count() {
      if (group_) group_->returned();
    }

   private:
    DetachedGroup* group_;
  };

  void started();
  void returned();

  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t running_ = 0;
};

// Runs `fn` as a task and waits up to `limit` for it. Past the limit it asks
// the task to stop and reports the time-out at once, without waiting for the
// task to end; whatever the task returns later is dropped, so `fn` must own
// everything it touches (capture by value or shared_ptr). A stop of `parent`
// reaches the task, which then usually ends early with its own outcome.
template <class F>
auto with_timeout(std::chrono::nanoseconds limit, F&& fn, std::stop_token parent = {}) {
  auto task = spawn(std::forward<F>(fn), std::move(parent));
  using O = decltype(task.get());
  if (task.wait_for(limit)) return task.get();
  task.request_stop();
  task.detach();
  return O(std::unexpected(detail::timed_out_after(limit)));
}

}  // namespace ovel::rt
