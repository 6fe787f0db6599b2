/*
 * Checks work started by spawn() and what its handle can do: give the result, pass on a stop, join
 * when dropped, or let go. Exceptions and time-outs reach the caller as an Outcome error. Promises
 * and shared futures hold tasks at known points, and tests that call detach() wait for the
 * unwatched tasks to end before they finish.
 */
#include "rt/task.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "rt/sleep.h"

namespace ovel::rt {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

TEST(Task, ReturnsItsValueVoidOrMoveOnly) {
  auto t = spawn([](std::stop_token) { return 42; });
  ASSERT_TRUE(t.wait().has_value());
  // wait() leaves the value in the task, so it can be read again; get() hands it out, which the
  // unique_ptr below needs done by move.
  EXPECT_EQ(*t.wait(), 42);
  EXPECT_TRUE(t.done());

  auto v = spawn([](std::stop_token) {});
  EXPECT_TRUE(v.get().has_value());

  auto m = spawn([](std::stop_token) { return std::make_unique<std::string>("moved"); });
  Outcome<std::unique_ptr<std::string>> o = m.get();
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(**o, "moved");
}

TEST(Task, AnExceptionIsAFailureWithItsText) {
  auto t = spawn([](std::stop_token) -> int { throw std::runtime_error("the index is locked"); });
  Outcome<int> o = t.get();
  ASSERT_FALSE(o.has_value());
  EXPECT_TRUE(o.error().failed());
  EXPECT_FALSE(o.error().timed_out());
  EXPECT_EQ(o.error().what, "the index is locked");

  // An int carries no text, so a fixed message stands in for it.
  auto u = spawn([](std::stop_token) { throw 7; });
  EXPECT_EQ(u.get().error().what, "unknown error");
}

TEST(Task, WaitForAndRequestStop) {
  std::promise<void> release;
  auto gate = release.get_future().share();
  auto t = spawn([gate](std::stop_token token) {
    // The task ignores its token here, so the 1 ms wait must run out. Once released it ends as
    // "stopped" whether the request comes before or during the sleep.
    gate.wait();
    return sleep_for(1h, token) ? "slept" : "stopped";
  });
  EXPECT_FALSE(t.wait_for(1ms));
  EXPECT_FALSE(t.done());
  release.set_value();
  EXPECT_TRUE(t.request_stop());
  EXPECT_FALSE(t.request_stop());
  // Both results are string literals; without std::string the pointers would be compared, not the
  // text.
  EXPECT_EQ(std::string(*t.wait()), "stopped");
  EXPECT_TRUE(t.wait_for(0ms));
}

TEST(Task, DroppingTheHandleStopsAndJoins) {
  bool saw_stop = false;  // written by the task, read after the join
  {
    auto t = spawn([&saw_stop](std::stop_token token) { saw_stop = !sleep_for(1h, token); });
  }
  EXPECT_TRUE(saw_stop);

  // Assigning over a running task does the same to the old one.
  bool first_stopped = false;
  auto t = spawn([&first_stopped](std::stop_token token) { first_stopped = !sleep_for(1h, token); });
  // The new task is spawned before the assignment stops and joins the old one, so both may run for
  // a moment.
  t = spawn([](std::stop_token) {});
  EXPECT_TRUE(first_stopped);
  EXPECT_TRUE(t.get().has_value());
}

TEST(Task, ParentStopReachesTheTask) {
  std::stop_source parent;
  auto t = spawn([](std::stop_token token) { return sleep_for(1h, token); }, parent.get_token());
  parent.request_stop();
  EXPECT_EQ(t.get(), Outcome<bool>(false));

  // A parent already stopped stops the task from the start.
  auto u = spawn([](std::stop_token token) { return token.stop_requested(); }, parent.get_token());
  EXPECT_EQ(u.get(), Outcome<bool>(true));
}

TEST(Task, DetachedTaskRunsOn) {
  std::promise<void> release;
  auto gate = release.get_future().share();
  // The promise is shared because the task runs on after its handle has let go, and its return
  // value can no longer be read there.
  auto done = std::make_shared<std::promise<int>>();
  auto finished = done->get_future();
  auto t = spawn([gate, done](std::stop_token token) {
    gate.wait();
    // Gives -1 if detaching had also requested a stop, 5 if the task was left alone.
    done->set_value(token.stop_requested() ? -1 : 5);
    return 1;
  });
  t.detach();
  EXPECT_FALSE(t.valid());
  // It counts as unwatched until it returns; one detached after it returned
  // never counts.
  EXPECT_FALSE(unwatched_tasks_end_within(20ms));
  auto quick = spawn([](std::stop_token) { return 2; });
  // It must have returned before detach(), or it would test the counted case instead.
  ASSERT_TRUE(quick.wait_for(5s));
  quick.detach();
  release.set_value();
  EXPECT_EQ(finished.get(), 5);
  // The promise is set shortly before the task returns, so the count may still include it and
  // needs a time limit.
  EXPECT_TRUE(unwatched_tasks_end_within(5s));
}

TEST(DetachedGroup, CountsItsOwnTasksUntilEachReturnsHoweverItReturns) {
  DetachedGroup group;
  EXPECT_TRUE(group.ended_within(0ms)) << "an empty group has ended";
  std::promise<void> release;
  auto gate = release.get_future().share();
  group.spawn([gate](std::stop_token) { gate.wait(); });
  group.spawn([gate](std::stop_token) {
    gate.wait();
    throw std::runtime_error("boom");
  });
  // A task of no group is not waited for.
  auto other = spawn([gate](std::stop_token) { gate.wait(); });
  other.detach();
  EXPECT_FALSE(group.ended_within(20ms));
  release.set_value();
  // If a throw left the count raised, this would run out its 5 s and fail.
  EXPECT_TRUE(group.ended_within(5s));
  EXPECT_TRUE(unwatched_tasks_end_within(5s));
}

TEST(WithTimeout, ReportsTheTimeOutAtOnceAndTheTaskStopsAtItsNextCheck) {
  auto stopped = std::make_shared<std::promise<bool>>();
  auto task_saw = stopped->get_future();
  auto start = Steady::now();
  // The call can return while the task still runs, so the promise is shared rather than captured
  // by reference.
  Outcome<int> o = with_timeout(50ms, [stopped](std::stop_token token) {
    bool slept = sleep_for(5s, token);
    stopped->set_value(!slept);
    return 1;
  });
  auto elapsed = Steady::now() - start;
  ASSERT_FALSE(o.has_value());
  EXPECT_TRUE(o.error().timed_out());
  EXPECT_EQ(o.error().what, "timed out after 50 ms");
  EXPECT_GE(elapsed, 50ms);
  // Well under the 5 s sleep: the caller does not wait for the sleep to run its length.
  EXPECT_LT(elapsed, 100ms);
  ASSERT_EQ(task_saw.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(task_saw.get());
}

TEST(WithTimeout, AnEarlyThrowIsAFailureNotATimeOut) {
  auto start = Steady::now();
  Outcome<int> o = with_timeout(2s, [](std::stop_token token) -> int {
    sleep_for(10ms, token);
    throw std::runtime_error("model server refused");
  });
  auto elapsed = Steady::now() - start;
  ASSERT_FALSE(o.has_value());
  EXPECT_TRUE(o.error().failed());
  EXPECT_EQ(o.error().what, "model server refused");
  EXPECT_GE(elapsed, 10ms);
  // A failure is passed on when it happens, about 10 ms in, without waiting out the 2 s limit.
  EXPECT_LT(elapsed, 1s);
}

TEST(WithTimeout, ValueWithinTheLimitAndParentStop) {
  EXPECT_EQ(with_timeout(5s, [](std::stop_token) { return std::string("ok"); }), Outcome<std::string>("ok"));

  std::stop_source parent;
  parent.request_stop();
  auto start = Steady::now();
  Outcome<bool> o = with_timeout(5s, [](std::stop_token token) { return sleep_for(1h, token); }, parent.get_token());
  // A parent stop is no error in itself: the sleep returns false and that becomes the value.
  EXPECT_EQ(o, Outcome<bool>(false));
  EXPECT_LT(Steady::now() - start, 1s);
}

}  // namespace
}  // namespace ovel::rt
