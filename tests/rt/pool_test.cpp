// The bounded pool: never more workers than its bound, arrival order, the
// limit on long jobs that keeps short ones moving, and the end that runs what
// is queued.
#include "rt/pool.h"

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ovel::rt {
namespace {

using namespace std::chrono_literals;

TEST(Pool, ABurstRunsOnTheBoundedWorkers) {
  Pool pool({.workers = 3, .long_jobs = 1});
  std::latch started(3);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::mutex mu;
  std::set<std::thread::id> threads;
  std::vector<int> order;
  for (int i = 0; i < 3; ++i)
    pool.submit([&] {
      started.count_down();
      gate.wait();
    });
  for (int i = 0; i < 50; ++i)
    pool.submit([&, i] {
      std::lock_guard lock(mu);
      threads.insert(std::this_thread::get_id());
      order.push_back(i);
    });
  started.wait();
  const Pool::Load busy = pool.load();
  EXPECT_EQ(busy.workers, 3u);
  EXPECT_EQ(busy.running, 3u);
  EXPECT_EQ(busy.queued, 50u);

  release.set_value();
  ASSERT_TRUE(pool.wait_idle(10s));
  EXPECT_EQ(pool.load().workers, 3u);
  EXPECT_LE(threads.size(), 3u);
  EXPECT_EQ(order.size(), 50u);
}

// Long jobs beyond their limit wait in the queue; short jobs queued after
// them still run at once on the workers left.
TEST(Pool, ShortJobsPassLongOnesWaitingForTheirLimit) {
  Pool pool({.workers = 4, .long_jobs = 2});
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::latch long_started(2);
  std::atomic<int> long_ran{0};
  for (int i = 0; i < 4; ++i)
    pool.submit(
        [&] {
          long_started.count_down();
          gate.wait();
          ++long_ran;
        },
        Pool::Long);
  long_started.wait();

  std::vector<std::future<void>> shorts;
  for (int i = 0; i < 6; ++i) {
    auto done = std::make_shared<std::promise<void>>();
    shorts.push_back(done->get_future());
    pool.submit([done] { done->set_value(); });
  }
  for (auto& s : shorts) EXPECT_EQ(s.wait_for(10s), std::future_status::ready);
  const Pool::Load load = pool.load();
  EXPECT_EQ(load.running_long, 2u);
  EXPECT_EQ(load.queued, 2u) << "the two long jobs over the limit";
  EXPECT_LE(load.workers, 4u);

  release.set_value();
  ASSERT_TRUE(pool.wait_idle(10s));
  EXPECT_EQ(long_ran.load(), 4);
}

// Dropping the pool runs what is still queued, in arrival order, past a job
// that threw.
TEST(Pool, TheEndRunsWhatIsQueuedInOrderAndAThrowingJobStopsNothing) {
  std::vector<int> order;  // one worker: no lock needed
  std::promise<void> release;
  {
    Pool pool({.workers = 1});
    pool.submit([gate = release.get_future().share()] { gate.wait(); });
    pool.submit([] { throw std::runtime_error("a job's own failure"); });
    for (int i = 0; i < 5; ++i) pool.submit([&order, i] { order.push_back(i); });
    EXPECT_FALSE(pool.wait_idle(1ms));
    release.set_value();
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace ovel::rt
