// The player on ALSA's "null" PCM, which takes data as fast as it is written and never says
// that any is queued: the song still plays in real time, its time and position moving on as
// with a sound card. Skipped where alsa-lib has no null plugin.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/audio_device.h"
#include "player/player.h"
#include "playable_module.h"

namespace player {
namespace {

TEST(NullPcmTest, PlaysInRealTime) {
  if (platform::OpenAlsaDevice("null") == nullptr) GTEST_SKIP() << "ALSA's null PCM cannot be opened here";
  setenv("XMCUE_AUDIO_DEVICE", "null", 1);
  const std::vector<std::uint8_t> song = test::PlayableBytes(16, {0, 1});
  ASSERT_NE(MusicPlay(song.data(), song.size(), MusicFromMemory), nullptr);
  const std::uint32_t start = MusicGetTime();  // the pre-rendered ring
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::uint32_t played = MusicGetTime() - start;
  const std::uint32_t position = MusicGetPosition();
  MusicStop();
  unsetenv("XMCUE_AUDIO_DEVICE");
  EXPECT_GT(played, 700u);   // not standing still
  EXPECT_LT(played, 1500u);  // nor racing through the song
  EXPECT_NE(position, 0u) << "still at order 0, row 0";
}

}  // namespace
}  // namespace player
