// A condition variable that nothing but the stop token ever notifies: the
// wait ends at the deadline or at the stop, and spurious wake-ups go round
// the predicate loop inside wait_until.
#include "rt/sleep.h"

#include <condition_variable>
#include <mutex>

namespace ovel::rt {

bool sleep_until(std::chrono::steady_clock::time_point t, std::stop_token token) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait_until(lock, token, t, [] { return false; });
  return !token.stop_requested();
}

std::chrono::steady_clock::time_point deadline_after(std::chrono::nanoseconds d) {
  using Steady = std::chrono::steady_clock;
  const auto now = Steady::now();
  const auto room = std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::time_point::max() - now);
  return d >= room ? Steady::time_point::max() : now + std::chrono::duration_cast<Steady::duration>(d);
}

bool sleep_for(std::chrono::nanoseconds d, std::stop_token token) {
  if (d <= std::chrono::nanoseconds::zero()) return !token.stop_requested();
  return sleep_until(deadline_after(d), std::move(token));
}

}  // namespace ovel::rt
