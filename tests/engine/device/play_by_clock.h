// The Music operations played by a clock the test moves: a second of it, step by step, each
// step waited for until the player thread has taken it up.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "engine/device/music.h"
#include "engine/device/player.h"
#include "support/manual_clock.h"

namespace player::test {

// Moves `clock` on by a second in steps of 10 ms, each waited for until the device's played
// frames are as the clock says, and returns the milliseconds of song rendered meanwhile.
inline std::uint32_t PlayOneSecond(test_support::ManualClock& clock) {
  const std::uint32_t start = MusicGetTime();
  const std::uint64_t first = MusicDevicePlayer().HeardFrame();
  for (std::uint64_t step = 1; step <= 100; ++step) {
    clock.Advance(std::chrono::milliseconds(10));
    const std::uint64_t frames = first + step * kOutputRate / 100;
    for (int wait = 0; wait < 400 && MusicDevicePlayer().HeardFrame() + kBlockFrames < frames; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The thread renders the blocks the device has left at its next poll, 5 ms on.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  return MusicGetTime() - start;
}

// What a second of playing renders: a second of song, to a block (21 ms) at either end, less
// the fraction of a millisecond that the count drops at each stretch of mixing (a tick or the
// rest of a block; at most two a block here).
inline void ExpectASecondOfSong(std::uint32_t milliseconds) {
  EXPECT_GE(milliseconds, 1000u - 22u - 2u * 47u);
  EXPECT_LE(milliseconds, 1000u + 22u);
}

}  // namespace player::test
