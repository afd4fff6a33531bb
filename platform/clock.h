// The monotonic clock by which the audio devices keep time: the system's steady clock, or in
// tests one that the test moves on itself, so that "a second of playing" is exact.
#pragma once

#include <chrono>

namespace platform {

using ClockTime = std::chrono::steady_clock::time_point;

// Now, by the clock in use. Any thread.
ClockTime ClockNow();

// Makes `now` the clock in use; nullptr makes it the system's again. For tests.
void UseClock(ClockTime (*now)());

}  // namespace platform
