// The bounded keychain wait: the value in time, no value past the wait or
// from a job that failed, and a job that runs on after the wait ended.
#include "auth/keychain_wait.h"

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace ovel::auth {
namespace {

using namespace std::chrono_literals;

TEST(KeychainWait, AnswersTheValueOrThatNoneCame) {
  auto value = blocking_with_keychain_timeout([] { return std::string("token"); }, 5s);
  EXPECT_EQ(value, KeychainOutcome<std::string>("token"));

  auto failed = blocking_with_keychain_timeout([]() -> int { throw std::runtime_error("keyring crashed"); }, 5s);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().timed_out);
  EXPECT_EQ(failed.error().what, "keyring crashed");
}

TEST(KeychainWait, AbandonsTheWaitButNotTheJob) {
  auto go = std::make_shared<std::promise<void>>();
  auto finished = std::make_shared<std::promise<int>>();
  std::shared_future<void> released = go->get_future().share();
  std::future<int> ran = finished->get_future();

  const auto start = std::chrono::steady_clock::now();
  auto outcome = blocking_with_keychain_timeout(
      [released, finished] {
        released.wait();
        finished->set_value(7);
        return 7;
      },
      100ms);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().timed_out);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);

  // The job was not stopped: let it go and it runs to its end.
  go->set_value();
  ASSERT_EQ(ran.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(ran.get(), 7);
}

}  // namespace
}  // namespace ovel::auth
