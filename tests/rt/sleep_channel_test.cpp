/*
 * Checks sleeps that a stop token can cut short, and a closable queue shared between threads.
 * Everything runs on the real steady clock, so a full wait is checked by a lower bound and an
 * early end by a loose upper one. The channel is declared before the tasks that hold it by
 * reference, so it outlives them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "rt/channel.h"
#include "rt/sleep.h"
#include "rt/task.h"

namespace ovel::rt {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

TEST(SleepFor, FullTimeOrEarlyOnStop) {
  auto start = Steady::now();
  EXPECT_TRUE(sleep_for(20ms, {}));
  EXPECT_GE(Steady::now() - start, 20ms);
  // A zero or negative time counts as slept in full, yet an earlier stop turns even the zero case
  // into false.
  EXPECT_TRUE(sleep_for(0ms, {}));
  EXPECT_TRUE(sleep_for(-5ms, {}));

  std::stop_source stopped;
  stopped.request_stop();
  start = Steady::now();
  EXPECT_FALSE(sleep_for(1h, stopped.get_token()));
  EXPECT_FALSE(sleep_for(0ms, stopped.get_token()));
  EXPECT_FALSE(sleep_until(Steady::now() + 1h, stopped.get_token()));
  EXPECT_LT(Steady::now() - start, 1s);

  // nanoseconds::max() is "no end", not an overflow.
  auto t = spawn([](std::stop_token token) { return sleep_for(std::chrono::nanoseconds::max(), token); });
  // Were the deadline to overflow into the past, the sleep would end at once and this short wait
  // would probably find the task done.
  EXPECT_FALSE(t.wait_for(std::chrono::milliseconds(1)));
  t.request_stop();
  EXPECT_TRUE(t.wait_for(std::chrono::nanoseconds::max()));
  EXPECT_EQ(t.get(), Outcome<bool>(false));
  EXPECT_EQ(deadline_after(std::chrono::nanoseconds::max()), Steady::time_point::max());
}

TEST(Channel, KeepsOrderAndDrainsBeforeTheEnd) {
  Channel<std::string> ch;
  EXPECT_TRUE(ch.send("a"));
  EXPECT_TRUE(ch.send("b"));
  EXPECT_TRUE(ch.send("c"));
  EXPECT_EQ(ch.size(), 3u);
  EXPECT_EQ(ch.receive(), "a");
  ch.close();
  EXPECT_TRUE(ch.closed());
  // Closing refuses new values but keeps queued ones: "b" and "c" still come out before the
  // nullopt.
  EXPECT_FALSE(ch.send("d"));
  EXPECT_EQ(ch.receive(), "b");
  EXPECT_EQ(ch.try_receive(), "c");
  EXPECT_EQ(ch.receive(), std::nullopt);
  EXPECT_EQ(ch.try_receive(), std::nullopt);
  ch.close();
}

TEST(Channel, ReceiveEndsOnStopCloseOrLimit) {
  Channel<int> ch;
  EXPECT_EQ(ch.try_receive(), std::nullopt);
  auto start = Steady::now();
  EXPECT_EQ(ch.receive_for(20ms), std::nullopt);
  EXPECT_GE(Steady::now() - start, 20ms);

  auto waiting = spawn([&ch](std::stop_token token) { return ch.receive(token); });
  waiting.request_stop();
  EXPECT_EQ(waiting.get(), Outcome<std::optional<int>>(std::nullopt));

  // A stop wins over queued values.
  EXPECT_TRUE(ch.send(1));
  std::stop_source s;
  s.request_stop();
  EXPECT_EQ(ch.receive(s.get_token()), std::nullopt);
  EXPECT_EQ(ch.size(), 1u);
  EXPECT_EQ(ch.receive_for(std::chrono::nanoseconds::max()), 1);

  // The token is not passed on, so only close() can end this receive.
  auto closing = spawn([&ch](std::stop_token) { return ch.receive(); });
  ch.close();
  EXPECT_EQ(closing.get(), Outcome<std::optional<int>>(std::nullopt));
}

TEST(Channel, ManyProducersManyConsumersEachValueOnceInProducerOrder) {
  constexpr int kProducers = 4, kPerProducer = 2000, kConsumers = 3;
  Channel<std::pair<int, int>> ch;
  std::vector<Task<std::vector<std::pair<int, int>>>> consumers;
  for (int c = 0; c < kConsumers; ++c) {
    consumers.push_back(spawn([&ch](std::stop_token) {
      std::vector<std::pair<int, int>> got;
      while (auto v = ch.receive()) got.push_back(*v);
      return got;
    }));
  }
  {
    // The jthreads join at the end of this block, so all 8000 sends are over before close(); a
    // later send would return false.
    std::vector<std::jthread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&ch, p] {
        for (int i = 0; i < kPerProducer; ++i) EXPECT_TRUE(ch.send({p, i}));
      });
    }
  }
  ch.close();
  std::vector<std::vector<int>> seen(kProducers);
  for (auto& c : consumers) {
    auto got = c.get();
    ASSERT_TRUE(got.has_value());
    // Each consumer sees every producer's values in the order they were sent.
    std::vector<int> last(kProducers, -1);
    for (auto [p, i] : *got) {
      // Gaps are fine, since consumers share the values: 0, 3, 7 passes, 3 then 0 fails. Starting
      // from -1 lets 0 through.
      EXPECT_GT(i, last[p]);
      last[p] = i;
      seen[p].push_back(i);
    }
  }
  for (auto& s : seen) {
    std::sort(s.begin(), s.end());
    // Together with the sorted values 0 to 1999, the exact size rules out both loss and
    // duplicates.
    ASSERT_EQ(s.size(), static_cast<std::size_t>(kPerProducer));
    for (int i = 0; i < kPerProducer; ++i) EXPECT_EQ(s[i], i);
  }
}

}  // namespace
}  // namespace ovel::rt
