// Where the program reads the time from.
//
// Everything that asks "what time is it" (stamps in the store, cut-offs,
// schedules, windows, time-outs that are measured rather than waited) asks
// rt::clock(), so a test can pin the clock and run a day of schedule in
// milliseconds. The system clock is the default; set_clock swaps in another
// for the life of a test (ScopedClock restores the old one).
#pragma once

#include <chrono>
#include <mutex>

#include "text/time.h"

namespace date {
class time_zone;
}

namespace ovel::rt {

using Instant = text::Instant;
using Monotonic = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  // The current instant in UTC.
  virtual Instant now() const = 0;
  // The founder's local zone.
  virtual const date::time_zone& zone() const = 0;
  // A clock that never goes back, for measuring durations.
  virtual Monotonic monotonic() const = 0;
};

// The real clocks and the system's zone.
class SystemClock final : public Clock {
 public:
  Instant now() const override;
  const date::time_zone& zone() const override;
  Monotonic monotonic() const override;
};

// A clock that moves only when told. Thread-safe. The zone is UTC unless one
// is given. Its monotonic reading moves with advance() and with set() forward,
// never back.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(Instant start, const date::time_zone* zone = nullptr);
  Instant now() const override;
  const date::time_zone& zone() const override;
  Monotonic monotonic() const override;
  void set(Instant t);
  void advance(std::chrono::nanoseconds d);
  void set_zone(const date::time_zone& zone);

 private:
  mutable std::mutex mu_;
  Instant now_;
  Monotonic mono_;
  const date::time_zone* zone_;
};

// The process clock (the SystemClock unless a test set another).
const Clock& clock();
// Replaces the process clock; nullptr restores the system clock. The clock
// must outlive its use.
void set_clock(const Clock* c);

class ScopedClock {
 public:
  explicit ScopedClock(const Clock& c);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  const Clock* previous_;
};

}  // namespace ovel::rt
