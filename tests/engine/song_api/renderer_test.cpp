// The renderer's frames: the 16-bit conversion and levels, stretches that end at tick
// boundaries, milliseconds at every rate, the position, and the end of a song played without
// loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "engine/mix/block_conversion.h"
#include "engine/device/player.h"
#include "engine/song_api/renderer.h"
#include "engine/playable_module.h"
#include "support/block_render.h"
#include "tools/xm_writer.h"

namespace player {
namespace {

struct ConversionCase {
  std::int32_t sum;
  std::uint32_t gain;
  std::uint32_t magnitude;
};

TEST(SampleMagnitudeTest, RoundsLimitsAndScales) {
  const ConversionCase cases[] = {
      {8159, kUnityGain, 0},          {8160, kUnityGain, 1},           {-8160, kUnityGain, 1},
      {16320 * 100, kUnityGain, 100}, {-16320 * 100, kUnityGain, 100}, {16320 * 100, 1, 0},
      {INT_MAX, kUnityGain, 32767},   {INT_MIN, kUnityGain, 32767},    {16320 * 40000, 16384, 16383},
      {16320 * 1000, 26029, 794},
  };
  for (const auto& c : cases) EXPECT_EQ(SampleMagnitude(c.sum, c.gain), c.magnitude) << c.sum << " at " << c.gain;
}

class RendererTest : public ::testing::Test {
 protected:
  void Load(const std::vector<std::uint8_t>& bytes, std::uint32_t flags = MusicFromMemory,
            std::uint32_t level = kFullVolume, std::uint32_t rate = kOutputRate) {
    bytes_ = bytes;
    ASSERT_TRUE(render.Load(bytes_.data(), bytes_.size(), flags, level, rate));
  }
  Renderer& R() { return render.Renderer(); }
  const Song& S() { return render.Song(); }
  std::vector<std::uint8_t> bytes_;
  ::test::BlockRender render;
};

TEST_F(RendererTest, LevelsAreTheMeanMagnitudesOfTheLastFramesRendered) {
  Load(test::PlayableBytes());
  for (const std::size_t frames : {std::size_t{1024}, std::size_t{1024}, std::size_t{300}}) {
    std::vector<std::int16_t> out(2 * frames);
    ASSERT_EQ(R().Render(out), frames);
    std::uint64_t sums[2] = {0, 0};
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_NE(out[i], -32768);
      sums[i & 1] += static_cast<std::uint64_t>(std::abs(out[i]));
    }
    EXPECT_GT(sums[0] + sums[1], 0u);
    EXPECT_EQ(R().LevelLeft(), sums[0] / frames) << frames;
    EXPECT_EQ(R().LevelRight(), sums[1] / frames) << frames;
  }
}

TEST_F(RendererTest, VolumeZeroSilencesEverything) {
  Load(test::PlayableBytes(), MusicFromMemory, 0);
  for (int b = 0; b < 4; ++b) {
    const auto block = render.NextBlock();
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::uint8_t x) { return x == 0; }));
  }
  EXPECT_EQ(R().LevelLeft() + R().LevelRight(), 0u);
}

TEST_F(RendererTest, StretchesEndAtTickBoundaries) {
  Load(test::PlayableBytes(16, {0}, 6, 125));  // 960 frames a tick
  render.NextBlock();
  EXPECT_EQ(R().MixedMilliseconds(), 20u + 1u);  // one whole tick, then 64 frames of the next
  EXPECT_EQ(S().TickFramesLeft, 960u - 64u);
  EXPECT_EQ(S().Tick, 2);
}

TEST_F(RendererTest, TicksAndMillisecondsFollowTheOutputRate) {
  // Speed 6, tempo 125: ticks of rate / 50 frames; each stretch adds its whole milliseconds.
  struct RateCase {
    std::uint32_t rate;
    std::uint32_t elapsed_ms;
    std::uint32_t tick_frames_left;
    std::int32_t row;
    std::int32_t tick;
  };
  const RateCase cases[] = {
      {44100, 20 + 3, 882 - 142, 0, 2},    // a tick of 882 frames, then 142 frames of the next
      {96000, 10, 1920 - 1024, 0, 1},      // 1024 frames of a 1920-frame tick: 10.67 ms
      {8000, 6 * 20 + 8, 160 - 64, 1, 1},  // six ticks of 160 frames, then 64 frames of row 1
      {192000, 5, 3840 - 1024, 0, 1},
  };
  for (const RateCase& c : cases) {
    Load(test::PlayableBytes(16, {0}, 6, 125), MusicFromMemory, kFullVolume, c.rate);
    render.NextBlock();
    EXPECT_EQ(R().MixedMilliseconds(), c.elapsed_ms) << c.rate;
    EXPECT_EQ(S().TickFramesLeft, c.tick_frames_left) << c.rate;
    EXPECT_EQ(S().Row, c.row) << c.rate;
    EXPECT_EQ(S().Tick, c.tick) << c.rate;
  }
}

TEST_F(RendererTest, TempoZeroTickSpansMoreThan117Blocks) {
  auto module = test::PlayableModule(16, {0}, 1, 125);
  module.Tempo = 0;
  Load(tools::WriteXm(module).Bytes);
  for (int b = 0; b < 117; ++b) render.NextBlock();
  EXPECT_EQ(S().TickFramesLeft, 120000u - 117u * 1024u);
  EXPECT_EQ(S().Row, 0);
  render.NextBlock();
  EXPECT_EQ(S().Row, 1);
}

TEST_F(RendererTest, ThePositionIsWhereTheLastFrameLeftTheSong) {
  Load(test::PlayableBytes(16, {0, 1}, 1, 125));  // a row a tick: 960 frames
  for (int b = 0; b < 16; ++b) render.NextBlock();
  // 16 blocks are 16384 frames: rows 0..17 have started, the last at frame 16320.
  EXPECT_EQ(R().Position().Order, 1);
  EXPECT_EQ(R().Position().Row, 1);
}

TEST_F(RendererTest, ASongWithoutLoopPlaysItsLastRowToItsEnd) {
  Load(test::PlayableBytes(4, {0}, 1, 125), MusicFromMemory | MusicNoLoop);  // 4 ticks of 960
  std::vector<std::int16_t> out(2 * 5000);
  EXPECT_EQ(R().Render(out), 4u * 960u);
  EXPECT_TRUE(R().Ended());
  EXPECT_EQ(R().Render(out), 0u);
}

}  // namespace
}  // namespace player
