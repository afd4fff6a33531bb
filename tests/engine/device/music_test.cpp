// The player interface with its thread, on a virtual sound card the test drives: volume,
// jumps, getters, stops and failures, paused starts, the end of a song without loop, and what
// was heard against the renderer's blocks. Also ALSA's "null" PCM and the silent device for real.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/audio_device.h"
#include "platform/resource_table.h"
#include "support/block_render.h"
#include "engine/device/play_by_clock.h"
#include "support/manual_clock.h"
#include "support/virtual_audio_device.h"
#include "engine/device/music.h"
#include "engine/device/player.h"
#include "engine/playable_module.h"

namespace player {
namespace {

// OpenVirtual is a plain function handed to UseAudioDevices, so it reaches the fixture's virtual
// card through this pointer, which SetUp sets before any play.
test_support::VirtualAudioDevice* virtual_device = nullptr;
std::unique_ptr<platform::AudioDevice> OpenVirtual() { return virtual_device->Open(); }

class MusicTest : public ::testing::Test {
 protected:
  // The song's orders are 0, 1, 0, three positions, which the jump test relies on when order 3
  // falls past the end.
  void SetUp() override {
    virtual_device = &device;
    platform::UseAudioDevices(OpenVirtual);
    song = test::PlayableBytes(16, {0, 1, 0});
  }
  // Stopping first means the player thread is done with the device before the opener is removed.
  // The volume level carries over between plays, so it goes back to 25, which gives unity gain,
  // 32768.
  void TearDown() override {
    MusicStop();
    platform::UseAudioDevices(nullptr);
    MusicSetVolume(25);
  }
  void* Play(std::uint32_t flags = MusicFromMemory) { return MusicPlay(song.data(), song.size(), flags); }
  // The card moves one block of kBlockFrames at a time, so the player sees its position advance
  // block by block.
  void PlayBlocks(int blocks) {
    for (int i = 0; i < blocks; ++i) device.Advance(kBlockFrames);
  }
  static DevicePlayer& Device() { return MusicDevicePlayer(); }
  // True when every byte of the device player's ring is zero.
  static bool RingIsSilent() {
    const auto ring = Device().Ring();
    return std::all_of(ring.begin(), ring.end(), [](auto b) { return b == 0; });
  }

  test_support::VirtualAudioDevice device;
  std::vector<std::uint8_t> song;
};

// Levels from 25 up, including 128 and 0xFFFFFFFF, all give 32768. Level 0 gives 1 rather than 0,
// and the levels between rise toward unity: 1 → 130, 15 → 3277, 24 → 26029.
TEST_F(MusicTest, VolumeLevelsGiveTheirGains) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{25, 32768}, {128, 32768}, {0xFFFFFFFF, 32768}, {0, 1},
                                                           {1, 130},    {15, 3277},   {24, 26029}};
  for (const auto& [level, gain] : cases) {
    MusicSetVolume(level);
    EXPECT_EQ(Device().Gain(), gain) << level;
  }
}

// After level 0 the next play keeps gain 1, and the ring it fills at that gain is all zeros.
TEST_F(MusicTest, FirstPlayIsAtUnityAndLevelZeroSurvivesTheNextPlay) {
  ASSERT_NE(Play(), nullptr);
  EXPECT_EQ(Device().Gain(), 32768u);
  MusicSetVolume(0);
  ASSERT_NE(Play(), nullptr);
  EXPECT_EQ(Device().Gain(), 1u);
  EXPECT_TRUE(RingIsSilent());
}

// Each round first sets the pending position to {-1, 7}, so what is read back comes from the jump
// alone, with its row always 0. 3 and 0xFFFF are past the three orders and give 0, while 65536 + 2
// keeps its low 16 bits, 2.
TEST_F(MusicTest, JumpTakesTheLow16BitsAndFallsBackToOrderZero) {
  ASSERT_NE(Play(), nullptr);  // the device does not move, so nothing takes the jump up
  const std::pair<std::uint32_t, std::int32_t> cases[] = {{1, 1}, {3, 0}, {65536 + 2, 2}, {0xFFFF, 0}};
  for (const auto& [order, next] : cases) {
    MusicRenderer().SetPendingPosition({-1, 7});
    MusicJumpToOrder(order);
    EXPECT_EQ(PendingOf(MusicRenderer().song()), (PendingPosition{next, 0})) << order;
  }
}

// Twenty blocks are more than the ring holds, so the blocks rendered after the jump have reached
// what the card plays.
TEST_F(MusicTest, JumpIsHeardAfterTheRingHasPlayed) {
  ASSERT_NE(Play(), nullptr);
  MusicJumpToOrder(1);
  PlayBlocks(20);
  EXPECT_EQ(MusicGetPosition() >> 16, 1u);
}

// Three played blocks make the time nonzero; after the stop the device has been reset and every
// getter reads zero or empty.
TEST_F(MusicTest, GettersReadZeroAndTitleEmptyAfterStop) {
  ASSERT_NE(Play(), nullptr);
  PlayBlocks(3);
  EXPECT_NE(MusicGetTime(), 0u);
  EXPECT_STREQ(MusicGetTitle(), "writer test");
  MusicStop();
  EXPECT_FALSE(MusicThreadRunning());
  EXPECT_TRUE(device.reset);
  EXPECT_EQ(MusicGetTime(), 0u);
  EXPECT_EQ(MusicGetLevels(), 0u);
  EXPECT_EQ(MusicGetPosition(), 0u);
  EXPECT_STREQ(MusicGetTitle(), "");
}

// A rejected module still ends the song that was playing, with the device reset and the title
// cleared.
TEST_F(MusicTest, RejectedModuleStopsThePlayingSong) {
  ASSERT_NE(Play(), nullptr);
  const std::vector<std::uint8_t> garbage(400, 0x55);
  EXPECT_EQ(MusicPlay(garbage.data(), garbage.size(), MusicFromMemory), nullptr);
  EXPECT_FALSE(MusicThreadRunning());
  EXPECT_TRUE(device.reset);
  EXPECT_STREQ(MusicGetTitle(), "");
}

// The table maps id 7 to the song's bytes and is unregistered at the end so later tests do not see
// it; id 8 has no entry, so that play returns null.
TEST_F(MusicTest, FlagsChooseTheSource) {
  const platform::ResourceEntry entries[] = {{nullptr, 7, song.data(), static_cast<std::uint32_t>(song.size())}};
  const platform::ResourceTable table{entries};
  platform::RegisterProgramResources(&table);
  EXPECT_NE(MusicPlay(platform::ResourceId(7), 0, 4), nullptr);  // bit 2 plays no part: a resource
  EXPECT_NE(MusicPlay(song.data(), song.size(), 3), nullptr);    // memory before file
  EXPECT_EQ(MusicPlay(platform::ResourceId(8), 0, MusicFromResource), nullptr);
  platform::RegisterProgramResources(nullptr);
}

TEST_F(MusicTest, DeviceThatRefusesMakesPlayFail) {
  device.refuse_start = true;
  EXPECT_EQ(Play(), nullptr);
  EXPECT_FALSE(MusicThreadRunning());
}

// A paused start queues only silence; while paused the time stays at 0 across four played blocks,
// and it moves only after the resume.
TEST_F(MusicTest, StartPausedFillsTheRingWithSilenceUntilResumed) {
  ASSERT_NE(Play(MusicFromMemory | MusicStartPaused), nullptr);
  EXPECT_TRUE(RingIsSilent());
  EXPECT_EQ(MusicGetTime(), 0u);
  PlayBlocks(4);
  EXPECT_EQ(MusicGetTime(), 0u);
  MusicResume();
  PlayBlocks(4);
  EXPECT_GT(MusicGetTime(), 0u);
}

// A song without loop is heard to its last frame, the queued blocks included, and then the
// player lets the device and the song go by itself; a song shorter than the ring too.
TEST_F(MusicTest, NoLoopSongPlaysOutAndThenStopsEverything) {
  struct Case {
    const char* name;
    std::uint16_t rows;
    std::uint8_t speed;
  };
  for (const Case& c :
       {Case{"longer than the ring", 32, 1}, Case{"mid-block end", 20, 2}, Case{"shorter than the ring", 5, 1}}) {
    SCOPED_TRACE(c.name);
    song = test::PlayableBytes(c.rows, {0}, c.speed, 125);
    // Earlier cases' bytes remain in the card's record, so this case compares from this offset on.
    const std::size_t before = device.Heard().size();
    ASSERT_NE(Play(MusicFromMemory | MusicNoLoop), nullptr);
    // One pass is rows × speed ticks of 960 frames each, e.g. 32 × 1 × 960 = 30720 frames for the
    // first case.
    const std::uint64_t pass = std::uint64_t{c.rows} * c.speed * 960;
    std::vector<std::int16_t> expected(2 * pass);
    {
      ::test::BlockRender offline;
      ASSERT_TRUE(offline.Load(song.data(), song.size(), MusicFromMemory | MusicNoLoop));
      // Without loop, the offline render must stop after exactly one pass.
      ASSERT_EQ(offline.Renderer().Render(expected), pass);
    }
    // At most 200 blocks are played, stopping once the player has reset the card by itself at the
    // song's end.
    for (int i = 0; i < 200 && !device.reset; ++i) device.Advance(kBlockFrames);
    EXPECT_TRUE(device.reset);
    const std::vector<std::uint8_t> heard = device.Heard();
    ASSERT_GE(heard.size(), before + pass * kFrameBytes);
    EXPECT_TRUE(std::memcmp(heard.data() + before, expected.data(), pass * kFrameBytes) == 0);
    // The thread ends shortly after the reset, so this polls for up to a second before checking.
    for (int i = 0; i < 200 && MusicThreadRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(MusicThreadRunning());
    EXPECT_EQ(MusicGetTime(), 0u);
    EXPECT_EQ(MusicGetLevels(), 0u);
    EXPECT_STREQ(MusicGetTitle(), "");
  }
}

// The first 40 blocks the card heard must equal, byte for byte and in length, the first 40 blocks
// an offline BlockRender makes from the same song.
TEST_F(MusicTest, WhatIsHeardIsTheRenderersBlocks) {
  ASSERT_NE(Play(), nullptr);
  constexpr int kBlocks = 40;
  PlayBlocks(kBlocks);
  ::test::BlockRender offline;
  ASSERT_TRUE(offline.Load(song.data(), song.size(), MusicFromMemory));
  std::vector<std::uint8_t> expected;
  for (int i = 0; i < kBlocks; ++i) {
    const auto block = offline.NextBlock();
    expected.insert(expected.end(), block.begin(), block.end());
  }
  const std::vector<std::uint8_t> heard = device.Heard();
  ASSERT_EQ(heard.size(), expected.size());
  EXPECT_TRUE(heard == expected);
}

// After two blocks the pause comes; of 32 more blocks the last 15 are silent, while the first 16
// still hold sound that was queued before the pause.
TEST_F(MusicTest, PauseIsHeardAfterTheQueuedBlocks) {
  ASSERT_NE(Play(), nullptr);
  PlayBlocks(2);
  MusicPause();
  PlayBlocks(32);
  const std::vector<std::uint8_t> heard = device.Heard();
  // The last ring's worth is silent; what was queued before the pause still played.
  const auto tail = heard.end() - 15 * kBlockBytes;
  EXPECT_TRUE(std::all_of(tail, heard.end(), [](auto b) { return b == 0; }));
  EXPECT_FALSE(std::all_of(heard.begin(), heard.begin() + 16 * kBlockBytes, [](auto b) { return b == 0; }));
}

// Here no opener is installed; XMCUE_AUDIO_DEVICE chooses the device and is unset afterwards so
// later tests are unaffected.
class RealDeviceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    MusicStop();
    unsetenv("XMCUE_AUDIO_DEVICE");
  }
  std::vector<std::uint8_t> song = test::PlayableBytes(16, {0, 1});
};

// ALSA's "null" PCM takes the frames and discards them, so the thread is expected to still be
// running 100 ms later.
TEST_F(RealDeviceTest, PlaysThroughAlsaNullPcm) {
  setenv("XMCUE_AUDIO_DEVICE", "null", 1);
  ASSERT_NE(MusicPlay(song.data(), song.size(), MusicFromMemory), nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(MusicThreadRunning());
  MusicStop();
  EXPECT_FALSE(MusicThreadRunning());
}

// Skipped when the default ALSA device opens; otherwise play must fail quietly, with nothing
// written to stderr.
TEST_F(RealDeviceTest, NoSoundCardMeansNullWithNothingPrinted) {
  if (platform::OpenAlsaDevice("default", kDeviceFormat) != nullptr) GTEST_SKIP() << "this machine has a sound card";
  testing::internal::CaptureStderr();
  EXPECT_EQ(MusicPlay(song.data(), song.size(), MusicFromMemory), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(MusicThreadRunning());
}

// A second by the clock is a second of song.
TEST_F(RealDeviceTest, SilentDevicePlaysByTheClock) {
  test_support::ManualClock clock;
  setenv("XMCUE_AUDIO_DEVICE", "silent", 1);
  ASSERT_NE(MusicPlay(song.data(), song.size(), MusicFromMemory), nullptr);
  test::ExpectASecondOfSong(test::PlayOneSecond(clock));
  MusicStop();
}

// The same concurrent calls as the fault tests, on the silent device, across five 60 ms plays.
TEST_F(RealDeviceTest, CallsFromTwoThreadsWhileSongsStartAndStop) {
  setenv("XMCUE_AUDIO_DEVICE", "silent", 1);
  std::atomic<bool> done{false};
  auto hammer = [&](std::uint32_t seed) {
    for (std::uint32_t i = seed; !done; ++i) {
      MusicSetVolume(i % 30);
      MusicJumpToOrder(i % 3);
      if (i % 7 == 0) MusicPause();
      if (i % 7 == 3) MusicResume();
      (void)MusicGetLevels();
      (void)MusicGetPosition();
      (void)MusicGetTime();
      (void)MusicGetTitle();
    }
  };
  std::thread first(hammer, 0);
  std::thread second(hammer, 1000);
  for (int round = 0; round < 5; ++round) {
    MusicPlay(song.data(), song.size(), MusicFromMemory);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    MusicStop();
  }
  done = true;
  first.join();
  second.join();
  EXPECT_FALSE(MusicThreadRunning());
}

}  // namespace
}  // namespace player
