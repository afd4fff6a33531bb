// The device player on a virtual sound card, with a song that rings out after one pass: the card
// hears the renderer's frames and then silence, the heard frame follows the card and stands
// still while paused, and the song is finished once its last frame has been heard.
#include "engine/device/device_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/audio_device.h"
#include "engine/playable_module.h"
#include "support/virtual_audio_device.h"

namespace player {
namespace {

test_support::VirtualAudioDevice* virtual_device = nullptr;
std::unique_ptr<platform::AudioDevice> OpenVirtual() { return virtual_device->Open(); }

class DevicePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    virtual_device = &device;
    platform::UseAudioDevices(OpenVirtual);
    options.Ending = SongEnding::kRingOut;
    ASSERT_TRUE(Load(renderer));
  }
  void TearDown() override {
    player.Stop();
    platform::UseAudioDevices(nullptr);
  }
  bool Load(Renderer& into) { return into.Load(song.data(), song.size(), kFromMemory, options); }
  // Plays `blocks` blocks on the card, one at a time.
  void PlayBlocks(int blocks) {
    for (int i = 0; i < blocks; ++i) device.Advance(kBlockFrames);
  }

  std::vector<std::uint8_t> song = test::PlayableBytes(32, {0}, 1, 125);  // 30 blocks, then its last notes
  RenderOptions options;
  Renderer renderer;
  test_support::VirtualAudioDevice device;
  DevicePlayer player;
};

TEST_F(DevicePlayerTest, TheCardHearsTheRenderersFramesThenSilenceUntilTheSongIsFinished) {
  Renderer reference;
  ASSERT_TRUE(Load(reference));
  std::vector<std::int16_t> expected(2 * kBlockFrames * 400);
  expected.resize(2 * reference.Render(std::span(expected)));
  const std::uint64_t last = expected.size() / 2;
  ASSERT_GT(last, 30u * kBlockFrames);

  player.OpenDevice();
  ASSERT_TRUE(player.Start(renderer, false));
  EXPECT_STREQ(player.Title(), "writer test");
  EXPECT_EQ(player.HeardFrame(), 0u);
  std::uint64_t blocks = 0;
  for (; blocks < 400 && !player.Finished(); ++blocks) {
    EXPECT_EQ(player.HeardFrame(), std::min(blocks * kBlockFrames, last)) << blocks;
    PlayBlocks(1);
  }
  EXPECT_TRUE(player.Finished());
  EXPECT_EQ(blocks, (last + kBlockFrames - 1) / kBlockFrames);
  const std::vector<std::uint8_t> heard = device.Heard();
  ASSERT_GE(heard.size(), expected.size() * 2);
  EXPECT_EQ(std::memcmp(heard.data(), expected.data(), expected.size() * 2), 0);
  EXPECT_TRUE(std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(expected.size() * 2), heard.end(),
                          [](std::uint8_t b) { return b == 0; }));
}

TEST_F(DevicePlayerTest, TheHeardFrameStandsStillWhilePausedOnceTheQueuedBlocksHavePlayed) {
  player.OpenDevice();
  ASSERT_TRUE(player.Start(renderer, false));
  PlayBlocks(2);
  player.Pause();
  PlayBlocks(kRingBlocks + 1);
  const std::uint64_t paused_at = player.HeardFrame();
  EXPECT_EQ(paused_at, std::uint64_t{kRingBlocks + 2} * kBlockFrames);
  PlayBlocks(4);
  EXPECT_EQ(player.HeardFrame(), paused_at);
  EXPECT_FALSE(player.Finished());
  player.Resume();
  PlayBlocks(kRingBlocks + 2);
  EXPECT_GT(player.HeardFrame(), paused_at);
}

TEST_F(DevicePlayerTest, WithoutADeviceNothingStarts) {
  device.refuse_start = true;
  player.OpenDevice();
  EXPECT_FALSE(player.Start(renderer, false));
  EXPECT_FALSE(player.ThreadRunning());
  EXPECT_STREQ(player.Title(), "");
}

}  // namespace
}  // namespace player
