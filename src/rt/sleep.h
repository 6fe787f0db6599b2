// Sleeps that end early when the caller is asked to stop.
#pragma once

#include <chrono>
#include <stop_token>

namespace ovel::rt {

// The point of the steady clock `d` from now, held at the clock's end for a
// `d` too large to add (nanoseconds::max() reads as "no end").
std::chrono::steady_clock::time_point deadline_after(std::chrono::nanoseconds d);

// Sleeps for `d`; true when the whole time passed, false as soon as stop is
// requested (at once when it already was). Never sleep with
// std::this_thread::sleep_for in code that a stop must be able to end.
bool sleep_for(std::chrono::nanoseconds d, std::stop_token token);
// The same up to a point of the steady clock.
bool sleep_until(std::chrono::steady_clock::time_point t, std::stop_token token);

}  // namespace ovel::rt
