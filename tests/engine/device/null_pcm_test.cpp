// The player on ALSA's "null" PCM, which takes data as fast as it is written and never says
// that any is queued: the song still plays in real time, its time and position moving on as
// with a sound card; and on its "file" PCM, which keeps what was played. Skipped where
// alsa-lib lacks these plugins.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/audio_device.h"
#include "engine/device/music.h"
#include "engine/device/player.h"
#include "engine/playable_module.h"
#include "support/block_render.h"
#include "engine/device/play_by_clock.h"
#include "support/manual_clock.h"

namespace player {
namespace {

// A second by the clock is a second of song: the device neither stands still nor races through
// the song.
TEST(NullPcmTest, PlaysByTheClock) {
  if (platform::OpenAlsaDevice("null", kDeviceFormat) == nullptr)
    GTEST_SKIP() << "ALSA's null PCM cannot be opened here";
  test_support::ManualClock clock;
  setenv("XMCUE_AUDIO_DEVICE", "null", 1);
  const std::vector<std::uint8_t> song = test::PlayableBytes(16, {0, 1});
  ASSERT_NE(MusicPlay(song.data(), song.size(), MusicFromMemory), nullptr);
  const std::uint32_t played = test::PlayOneSecond(clock);
  const std::uint32_t position = MusicGetPosition();
  MusicStop();
  unsetenv("XMCUE_AUDIO_DEVICE");
  test::ExpectASecondOfSong(played);
  EXPECT_NE(position, 0u) << "still at order 0, row 0";
}

// Plays `song` without loop on `device` until the player ends it by itself, and returns what
// the device was given, read from `capture`; empty when the song did not end.
std::vector<char> CaptureWithoutLoop(const std::vector<std::uint8_t>& song, const std::string& device,
                                     const std::filesystem::path& capture) {
  std::filesystem::remove(capture);
  setenv("XMCUE_AUDIO_DEVICE", device.c_str(), 1);
  const bool played = MusicPlay(song.data(), song.size(), MusicFromMemory | MusicNoLoop) != nullptr;
  for (int i = 0; i < 500 && MusicThreadRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool ended = played && !MusicThreadRunning();
  MusicStop();
  unsetenv("XMCUE_AUDIO_DEVICE");
  std::ifstream in(capture, std::ios::binary);
  std::vector<char> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::filesystem::remove(capture);
  if (!ended) written.clear();
  return written;
}

// Through ALSA's "file" PCM, which writes what it is given to a file as it plays: a song played
// without loop is written whole, every frame of its pass, before the player lets the device go.
// The file PCM plays in real time, and a player thread kept from running for a ring's length
// (on a loaded machine) makes it start over from a block it had: such a run is tried again.
TEST(NullPcmTest, ASongWithoutLoopIsHeardToItsLastFrame) {
  const std::filesystem::path capture =
      std::filesystem::temp_directory_path() / ("xmcue-capture-" + std::to_string(getpid()) + ".raw");
  const std::string device = "file:FILE=" + capture.string() + ",FORMAT=raw";
  if (platform::OpenAlsaDevice(device.c_str(), kDeviceFormat) == nullptr)
    GTEST_SKIP() << "ALSA's file PCM cannot be opened here";
  // 15 rows of 3 ticks of 960 frames, less than a second, ending inside a block.
  const std::vector<std::uint8_t> song = test::PlayableBytes(15, {0}, 3, 125);
  constexpr std::uint64_t kPass = 15 * 3 * 960;
  std::vector<std::int16_t> expected(2 * kPass);
  {
    ::test::BlockRender render;
    ASSERT_TRUE(render.Load(song.data(), song.size(), MusicFromMemory | MusicNoLoop));
    ASSERT_EQ(render.Renderer().Render(expected), kPass);
  }
  MusicSetVolume(25);  // kept across songs: another test may have left it lower
  std::string outcome;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::vector<char> written = CaptureWithoutLoop(song, device, capture);
    if (written.empty()) {
      outcome = "the song did not end by itself";
    } else if (written.size() < kPass * kFrameBytes) {
      outcome = "the device was given " + std::to_string(written.size() / kFrameBytes) + " frames of " +
                std::to_string(kPass);
    } else if (std::memcmp(written.data(), expected.data(), kPass * kFrameBytes) != 0) {
      outcome = "the device was given other frames than the song's";
    } else if (!std::all_of(written.begin() + static_cast<std::ptrdiff_t>(kPass * kFrameBytes), written.end(),
                            [](char b) { return b == 0; })) {
      outcome = "sound after the song's end";
    } else {
      return;
    }
  }
  ADD_FAILURE() << outcome;
}

}  // namespace
}  // namespace player
