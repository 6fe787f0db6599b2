// The process clock and the two clocks behind it.
//
// The process clock is one atomic pointer so that reading it from any thread
// is free of locks; a test swaps it before the code under test starts and
// restores it after (ScopedClock), which is the only ordering it relies on.
#include "rt/clock.h"

#include <atomic>
#include <date/tz.h>

namespace ovel::rt {
namespace {

std::atomic<const Clock*> g_clock{nullptr};

const SystemClock& system_clock_instance() {
  static const SystemClock c;
  return c;
}

const date::time_zone& utc_zone() {
  static const date::time_zone* z = text::find_zone("UTC");
  return *z;
}

}  // namespace

Instant SystemClock::now() const {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

// Read once: the zone is looked up in files, and a process sees one zone
// for its life (a change of the system's zone shows at the next start).
const date::time_zone& SystemClock::zone() const {
  static const date::time_zone& z = text::system_zone();
  return z;
}

Monotonic SystemClock::monotonic() const { return std::chrono::steady_clock::now(); }

FakeClock::FakeClock(Instant start, const date::time_zone* zone)
    : now_(start), mono_(std::chrono::steady_clock::now()), zone_(zone != nullptr ? zone : &utc_zone()) {}

Instant FakeClock::now() const {
  std::lock_guard lock(mu_);
  return now_;
}

const date::time_zone& FakeClock::zone() const {
  std::lock_guard lock(mu_);
  return *zone_;
}

Monotonic FakeClock::monotonic() const {
  std::lock_guard lock(mu_);
  return mono_;
}

// Setting the wall clock back is allowed (tests of clock changes do it); the
// monotonic clock only follows it forward.
void FakeClock::set(Instant t) {
  std::lock_guard lock(mu_);
  if (t > now_) mono_ += t - now_;
  now_ = t;
}

void FakeClock::advance(std::chrono::nanoseconds d) {
  std::lock_guard lock(mu_);
  now_ += d;
  if (d > std::chrono::nanoseconds::zero()) mono_ += d;
}

void FakeClock::set_zone(const date::time_zone& zone) {
  std::lock_guard lock(mu_);
  zone_ = &zone;
}

const Clock& clock() {
  const Clock* c = g_clock.load(std::memory_order_acquire);
  return c != nullptr ? *c : system_clock_instance();
}

void set_clock(const Clock* c) { g_clock.store(c, std::memory_order_release); }

ScopedClock::ScopedClock(const Clock& c) : previous_(g_clock.exchange(&c, std::memory_order_acq_rel)) {}

ScopedClock::~ScopedClock() { set_clock(previous_); }

}  // namespace ovel::rt
