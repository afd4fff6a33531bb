// RenderBlock: the 16-bit conversion and levels, chunks that end at tick boundaries, elapsed
// time, paused blocks and the end of a song played without loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "player/block_conversion.h"
#include "player/offline_render.h"
#include "player/player.h"
#include "playable_module.h"

namespace player {
namespace {

// A mixed sum, the gain applied to it, and the 16-bit magnitude expected.
struct ConversionCase {
  std::int32_t sum;
  std::uint32_t gain;
  std::uint32_t magnitude;
};

// At unity gain 16320 sum units make one output step, and a half rounds up: 8159 gives 0 and 8160
// gives 1, with either sign. Sums beyond the range stop at 32767 for both signs, and a gain of 1
// brings 100 steps down to 0.
TEST(SampleMagnitudeTest, RoundsLimitsAndScales) {
  const ConversionCase cases[] = {
      {8159, kUnityGain, 0},         {8160, kUnityGain, 1},          {-8160, kUnityGain, 1},
      {16320 * 100, kUnityGain, 100}, {-16320 * 100, kUnityGain, 100}, {16320 * 100, 1, 0},
      {INT_MAX, kUnityGain, 32767},   {INT_MIN, kUnityGain, 32767},   {16320 * 40000, 16384, 16383},
      {16320 * 1000, 26029, 794},
  };
  for (const auto& c : cases) EXPECT_EQ(SampleMagnitude(c.sum, c.gain), c.magnitude) << c.sum << " at " << c.gain;
}

// The i-th 16-bit sample of a block, low byte first; even indexes belong to the first channel.
std::int16_t SampleAt(std::span<const std::uint8_t> block, std::size_t i) {
  return static_cast<std::int16_t>(block[2 * i] | block[2 * i + 1] << 8);
}

class RenderBlockTest : public ::testing::Test {
 protected:
  void Load(const std::vector<std::uint8_t>& bytes, std::uint32_t flags = MusicFromMemory) {
    bytes_ = bytes;
    ASSERT_TRUE(render.Load(bytes_.data(), bytes_.size(), flags));
  }
  RenderState& State() { return render.State(); }
  std::vector<std::uint8_t> bytes_;
  OfflineRender render;
};

// With 1024-frame blocks, each channel's mean magnitude is its sum / 1024: the first channel goes
// in the upper 16 bits, the second in the lower. Block b writes record b + 1, and no sample may
// reach -32768.
TEST_F(RenderBlockTest, LevelsAreTheMeanMagnitudesAndGoToTheNextRecord) {
  Load(test::PlayableBytes());
  for (std::uint32_t block = 0; block < 3; ++block) {
    const auto out = render.NextBlock();
    std::uint64_t sums[2] = {0, 0};
    for (std::size_t i = 0; i < 2 * kBlockFrames; ++i) {
      const std::int16_t v = SampleAt(out, i);
      EXPECT_NE(v, -32768);
      sums[i & 1] += static_cast<std::uint64_t>(v < 0 ? -v : v);
    }
    EXPECT_GT(sums[0] + sums[1], 0u);
    const std::uint32_t levels = State().StatsRing[block + 1].BlockLevels;
    EXPECT_EQ(levels >> 16, sums[0] / 1024) << block;
    EXPECT_EQ(levels & 0xFFFF, sums[1] / 1024) << block;
    EXPECT_EQ(State().RenderIndex, block + 1);
  }
}

// The fourth argument of Load is the gain; at 1 every byte and every level is zero.
TEST_F(RenderBlockTest, GainOneSilencesEverything) {
  bytes_ = test::PlayableBytes();
  ASSERT_TRUE(render.Load(bytes_.data(), bytes_.size(), MusicFromMemory, 1));
  for (int b = 0; b < 4; ++b) {
    const auto block = render.NextBlock();
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::uint8_t x) { return x == 0; }));
  }
  EXPECT_EQ(State().StatsRing[4].BlockLevels, 0u);
}

TEST_F(RenderBlockTest, ChunksEndAtTickBoundaries) {
  Load(test::PlayableBytes(16, {0}, 6, 125));  // 960 frames a tick
  render.NextBlock();
  // At 960 frames a tick, 64 frames are 1.33 ms, and only the whole millisecond counts; Tick
  // counts from 1, so the second tick is 2.
  EXPECT_EQ(State().ElapsedTime, 20u + 1u);  // one whole tick, then 64 frames of the next
  EXPECT_EQ(State().song.TickFramesLeft, 960u - 64u);
  EXPECT_EQ(State().song.Tick, 2);
}

TEST_F(RenderBlockTest, TicksAndElapsedTimeFollowTheOutputRate) {
  // Speed 6, tempo 125: ticks of rate / 50 frames; each chunk adds its whole milliseconds.
  struct RateCase {
    std::uint32_t rate;
    std::uint32_t elapsed_ms;
    std::uint32_t tick_frames_left;
    std::int32_t row;
    std::int32_t tick;
  };
  const RateCase cases[] = {
      {44100, 20 + 3, 882 - 142, 0, 2},  // a tick of 882 frames, then 142 frames of the next
      {96000, 10, 1920 - 1024, 0, 1},    // 1024 frames of a 1920-frame tick: 10.67 ms
      {8000, 6 * 20 + 8, 160 - 64, 1, 1},  // six ticks of 160 frames, then 64 frames of row 1
      {192000, 5, 3840 - 1024, 0, 1},
  };
  // At 8000 a tick is 160 frames, so 1024 frames are six ticks (a whole row at speed 6) plus 64
  // frames: row 1, tick 1, 6 x 20 + 8 ms. At 192000, 1024 of 3840 frames are 5.33 ms, counted as
  // 5.
  for (const RateCase& c : cases) {
    Load(test::PlayableBytes(16, {0}, 6, 125));
    ASSERT_TRUE(render.SetOutputRate(c.rate));
    render.NextBlock();
    EXPECT_EQ(State().ElapsedTime, c.elapsed_ms) << c.rate;
    EXPECT_EQ(State().song.TickFramesLeft, c.tick_frames_left) << c.rate;
    EXPECT_EQ(State().song.Row, c.row) << c.rate;
    EXPECT_EQ(State().song.Tick, c.tick) << c.rate;
  }
}

TEST_F(RenderBlockTest, TempoZeroTickSpansMoreThan117Blocks) {
  auto module = test::PlayableModule(16, {0}, 1, 125);
  module.Tempo = 0;
  Load(tools::WriteXm(module).Bytes);
  // A tempo of 0 gives a tick of 120000 frames; 117 blocks are 119808 frames, leaving 192, so the
  // 118th block crosses into row 1.
  for (int b = 0; b < 117; ++b) render.NextBlock();
  EXPECT_EQ(State().song.TickFramesLeft, 120000u - 117u * 1024u);
  EXPECT_EQ(State().song.Row, 0);
  render.NextBlock();
  EXPECT_EQ(State().song.Row, 1);
}

TEST_F(RenderBlockTest, PausedBlockIsSilentAndFreezesTheSong) {
  Load(test::PlayableBytes());
  render.NextBlock();
  render.NextBlock();
  RenderState& s = State();
  const std::uint32_t time = s.ElapsedTime;
  const std::uint32_t position = s.StatsRing[1].BlockPosition;
  const std::uint32_t frames_left = s.song.TickFramesLeft;
  // The third block, index 2, is paused: it writes neither its own position record nor the levels
  // in record 3, and the tick keeps its frames.
  s.Paused = 1;
  const auto block = render.NextBlock();
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::uint8_t x) { return x == 0; }));
  EXPECT_EQ(s.ElapsedTime, time);
  EXPECT_EQ(s.StatsRing[2].BlockPosition, 0u);  // not written
  EXPECT_EQ(s.StatsRing[1].BlockPosition, position);
  EXPECT_EQ(s.StatsRing[3].BlockLevels, 0u);
  EXPECT_EQ(s.song.TickFramesLeft, frames_left);
}

TEST_F(RenderBlockTest, PositionIsRecordedAfterTheBlocksLastFrame) {
  Load(test::PlayableBytes(16, {0, 1}, 1, 125));  // a row a tick: 960 frames
  // Rows start every 960 frames; 17 x 960 = 16320 falls within 16384, so row 17 (order 1, row 1 of
  // the 16-row patterns) is recorded in block 15's own record.
  for (int b = 0; b < 16; ++b) render.NextBlock();
  // 16 blocks are 16384 frames: rows 0..17 have started, the last at frame 16320.
  EXPECT_EQ(State().StatsRing[15].BlockPosition, (1u << 16) | 1u);
}

TEST_F(RenderBlockTest, NoLoopSongEndsWithoutWritingTheBlock) {
  Load(test::PlayableBytes(4, {0}, 1, 125), MusicFromMemory | MusicNoLoop);  // 4 ticks of 960
  ASSERT_FALSE(render.NextBlock().empty());
  ASSERT_FALSE(render.NextBlock().empty());
  // Without loop the song ends during the third block: NextBlock returns an empty span, and
  // RenderIndex and the ring bytes copied here must stay as they were.
  const std::uint32_t index = State().RenderIndex;
  const std::vector<std::uint8_t> ring(State().OutputRing.begin(), State().OutputRing.end());
  EXPECT_TRUE(render.NextBlock().empty());  // the last row starts at frame 2880, in the third block
  EXPECT_EQ(State().RenderIndex, index);
  EXPECT_TRUE(std::equal(ring.begin(), ring.end(), State().OutputRing.begin()));
}

}  // namespace
}  // namespace player
