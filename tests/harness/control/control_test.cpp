// The run registry: registrations and their guards, steering, parked
// questions and the cancel that wakes them, and all of it raced from many
// threads (this binary also runs under the thread sanitizer).
#include "harness/control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace ovel::harness::control {
namespace {

using namespace std::chrono_literals;

TEST(Registry, ANewerRunTakesTheIdAndTheFirstGuardStillRemovesIt) {
  EXPECT_EQ(handle("never"), nullptr);
  std::optional<Registration> first(register_run("r"));
  EXPECT_EQ(handle("r"), first->handle);

  std::optional<Registration> second(register_run("r"));
  ASSERT_NE(second->handle, first->handle);
  EXPECT_EQ(handle("r"), second->handle);
  handle("r")->cancel();
  EXPECT_TRUE(second->handle->cancelled());
  EXPECT_FALSE(first->handle->cancelled());

  first.reset();  // the older turn ends: the id goes, whichever run holds it
  EXPECT_EQ(handle("r"), nullptr);
  second.reset();  // nothing left to remove
  EXPECT_EQ(handle("r"), nullptr);

  // A handle found just before the guard went still takes steers, harmlessly.
  auto [run, guard] = register_run("late");
  auto found = handle("late");
  { Guard gone = std::move(guard); }
  EXPECT_EQ(handle("late"), nullptr);
  found->steer("nobody reads this");
  EXPECT_TRUE(run->has_steer());
}

TEST(Steering, OneDrainTakesEverythingInOrder) {
  RunHandle run;
  EXPECT_FALSE(run.has_steer());
  EXPECT_TRUE(run.drain_steer().empty());
  run.steer("shorter, please");
  run.steer("and in French");
  EXPECT_TRUE(run.has_steer());
  EXPECT_EQ(run.drain_steer(), (std::vector<std::string>{"shorter, please", "and in French"}));
  EXPECT_FALSE(run.has_steer());
  EXPECT_TRUE(run.drain_steer().empty());
}

TEST(Approvals, AnsweredOnceAndUnknownIdsDoNothing) {
  RunHandle run;
  Approval yes = run.park_approval("a");
  Approval no = run.park_approval("b");
  run.resolve_approval("unknown", true);
  run.resolve_approval("a", true);
  run.resolve_approval("a", false);  // already answered: nothing
  run.resolve_approval("b", false);
  EXPECT_EQ(yes.wait(0ms), Reply::approved);
  EXPECT_EQ(no.wait(0ms), Reply::declined);
  EXPECT_EQ(yes.wait(0ms), Reply::approved);  // the answer stays read

  Approval waiting = run.park_approval("c");
  EXPECT_EQ(waiting.wait(20ms), Reply::timed_out);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(waiting.wait(10s, stop.get_token()), Reply::stopped);

  // An answer for a waiter that went is dropped without harm.
  { Approval gone = run.park_approval("d"); }
  run.resolve_approval("d", true);
}

// Waiters wake, without an answer, when their question is replaced, when the
// handle goes with the question still parked, and when the run is cancelled.
TEST(Approvals, WaitersWakeOnReplacementDropAndCancel) {
  auto run = std::make_shared<RunHandle>();
  Approval older = run->park_approval("q");
  auto replaced = std::async(std::launch::async, [&] { return older.wait(10s); });
  std::this_thread::sleep_for(20ms);
  Approval newer = run->park_approval("q");
  EXPECT_EQ(replaced.get(), Reply::closed);

  auto dropped = std::async(std::launch::async, [&] { return newer.wait(10s); });
  std::this_thread::sleep_for(20ms);
  run.reset();
  EXPECT_EQ(dropped.get(), Reply::closed);

  RunHandle cancelled;
  Approval a = cancelled.park_approval("x");
  auto woken = std::async(std::launch::async, [&] { return a.wait(10s); });
  std::this_thread::sleep_for(20ms);
  cancelled.cancel();
  EXPECT_EQ(woken.get(), Reply::cancelled);
  EXPECT_TRUE(cancelled.cancelled());
  // A question parked after the cancel, or answered after it, is cancelled too.
  Approval late = cancelled.park_approval("y");
  cancelled.resolve_approval("y", true);
  EXPECT_EQ(late.wait(10s), Reply::cancelled);
  EXPECT_TRUE(cancelled.cancel_token().stop_requested());
}

// Commands and turns on many threads at once over a few ids: no steer is
// lost or duplicated, every waiter wakes, and the registry ends empty.
TEST(Registry, RacedFromManyThreads) {
  constexpr int kIds = 3;
  constexpr int kRounds = 200;
  std::atomic<bool> go{false};
  std::atomic<int> sent{0};
  std::atomic<int> read{0};
  std::mutex ended_mu;
  std::vector<std::shared_ptr<RunHandle>> ended;  // a command may steer one after its turn's last look
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {  // turns: register, read, wait, end
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        auto [run, guard] = register_run("run-" + std::to_string((t + i) % kIds));
        Approval a = run->park_approval("call");
        (void)a.wait(std::chrono::milliseconds(i % 2));
        read += static_cast<int>(run->drain_steer().size());
        if (run->cancelled()) (void)run->park_approval("after").wait(0ms);
        { Guard done = std::move(guard); }
        std::lock_guard lock(ended_mu);
        ended.push_back(run);
      }
    });
  }
  for (int t = 0; t < 4; ++t) {  // commands: look up and act
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kRounds * 4; ++i) {
        if (auto run = handle("run-" + std::to_string((t + i) % kIds))) {
          switch (i % 4) {
            case 0:
              run->steer("s");
              ++sent;
              break;
            case 1: run->resolve_approval("call", i % 8 == 1); break;
            case 2: (void)run->has_steer(); break;
            case 3:
              if (i % 16 == 3) run->cancel();
              break;
          }
        }
      }
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  for (auto& run : ended) read += static_cast<int>(run->drain_steer().size());
  EXPECT_EQ(read.load(), sent.load());
  for (int id = 0; id < kIds; ++id) EXPECT_EQ(handle("run-" + std::to_string(id)), nullptr);
}

}  // namespace
}  // namespace ovel::harness::control
