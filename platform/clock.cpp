// The clock in use: the system's steady clock unless a test chose another.
#include "platform/clock.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<ClockTime (*)()> chosen_clock{nullptr};

}  // namespace

ClockTime ClockNow() {
  ClockTime (*now)() = chosen_clock.load(std::memory_order_acquire);
  return now != nullptr ? now() : std::chrono::steady_clock::now();
}

void UseClock(ClockTime (*now)()) { chosen_clock.store(now, std::memory_order_release); }

}  // namespace platform
