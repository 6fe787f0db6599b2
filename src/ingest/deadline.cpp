// A stop that comes at a moment (deadline.h).
#include "ingest/deadline.h"

#include "rt/sleep.h"

namespace ovel::ingest {

Until share_of(const Until& until, int part, int whole) {
  if (!until) return std::nullopt;
  const auto now = SteadyClock::now();
  if (*until <= now) return now;
  return now + (*until - now) * part / whole;
}

Until short_of(const Until& until, int part, int whole) {
  if (!until) return std::nullopt;
  const auto now = SteadyClock::now();
  if (*until <= now) return now;
  return *until - (*until - now) * part / whole;
}

StopAt::StopAt(std::stop_token outer, Until at) : outer_(std::move(outer)) {
  forward_.emplace(outer_, std::function<void()>([this] { source_.request_stop(); }));
  if (!at) return;
  timer_ = std::jthread([this, at = *at](std::stop_token done) {
    if (!rt::sleep_until(at, done)) return;
    if (!outer_.stop_requested()) reached_ = true;
    source_.request_stop();
  });
}

StopAt::~StopAt() {
  if (timer_.joinable()) {
    timer_.request_stop();
    timer_.join();
  }
  forward_.reset();
}

bool StopAt::reached() const { return reached_; }

}  // namespace ovel::ingest
