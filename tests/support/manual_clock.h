// A clock for tests that moves only when the test moves it: the platform's clock while it
// lives, so that the audio devices play exactly as long as the test says.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/clock.h"

namespace test_support {

class ManualClock {
 public:
  ManualClock() { platform::UseClock(&Now); }
  ~ManualClock() { platform::UseClock(nullptr); }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  void Advance(std::chrono::nanoseconds time) { now_.fetch_add(time.count()); }

 private:
  static platform::ClockTime Now() { return platform::ClockTime(std::chrono::nanoseconds(now_.load())); }
  // An hour in, so that the devices' start lies after the clock's zero.
  static inline std::atomic<std::int64_t> now_{3'600'000'000'000};
};

}  // namespace test_support
