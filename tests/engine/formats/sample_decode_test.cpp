// Sample decoding against frames worked out by hand, loop normalisation and loop-end guards.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/formats/sample_decode.h"

namespace player {
namespace {

// Frames of a sample with `length` frames: Length + 3 slots, zero to start with.
std::vector<std::int16_t> Slots(std::uint32_t length) { return std::vector<std::int16_t>(length + 3, 0); }

TEST(SampleDecode, EightBitDeltasAreWidenedThenSummedWithWrapAround) {
  const std::uint8_t deltas[] = {0x10, 0xF0, 0x7F, 0x7F, 0x80};
  std::vector<std::int16_t> frames = Slots(5);
  std::memcpy(frames.data(), deltas, sizeof deltas);
  WidenBytes(frames.data(), 5);
  SumDeltas(frames.data(), 5);
  // Byte sums 16, 0, 127, 254 (-2), 126 (after -128 wraps), each times 256.
  EXPECT_EQ(frames, (std::vector<std::int16_t>{4096, 0, 32512, -512, 32256, 0, 0, 0}));
}

TEST(SampleDecode, SixteenBitDeltasAreSummedWithWrapAround) {
  std::vector<std::int16_t> frames = Slots(5);
  const std::int16_t deltas[] = {1000, -2000, 32767, 2000, -32768};
  std::memcpy(frames.data(), deltas, sizeof deltas);
  SumDeltas(frames.data(), 5);
  EXPECT_EQ(frames, (std::vector<std::int16_t>{1000, -1000, 31767, -31769, 999, 0, 0, 0}));
}

TEST(SampleDecode, DeltaTableOfOddLengthDecodesInPlaceWithOneFrameMore) {
  const std::int8_t table[16] = {0, 1, 2, 4, 8, 16, 32, 64, -1, -2, -4, -8, -16, -32, -64, -128};
  // Nibbles 3, 7 | 7, 15 | 6, 1: the running byte is 4, 68, 132 (-124), 4, 36, then 37 from
  // the last byte's high nibble, which lands in the slot after the five frames.
  const std::uint8_t packed[] = {0x73, 0xF7, 0x16};
  std::vector<std::int16_t> frames = Slots(5);
  std::memcpy(reinterpret_cast<std::uint8_t*>(frames.data()) + 3 * 3, packed, sizeof packed);
  DecodeDeltaTable(frames.data(), 5, table);
  EXPECT_EQ(frames, (std::vector<std::int16_t>{1024, 17408, -31744, 1024, 9216, 9472, 0, 0}));
}

TEST(SampleDecode, DeltaTableOfLongSampleMatchesADecodeIntoAFreshBuffer) {
  const std::int8_t table[16] = {-7, 3, 100, -100, 5, 9, -1, 0, 127, -128, 2, 2, 60, -60, 13, -13};
  constexpr std::uint32_t kLength = 1001;
  std::vector<std::uint8_t> packed((kLength + 1) / 2);
  for (std::size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<std::uint8_t>(i * 37 + 11);
  std::vector<std::int16_t> expected;
  std::uint8_t value = 0;
  for (std::uint8_t byte : packed) {
    for (int nibble : {byte & 15, byte >> 4}) {
      value = static_cast<std::uint8_t>(value + table[nibble]);
      expected.push_back(static_cast<std::int16_t>(static_cast<std::int8_t>(value) * 256));
    }
  }
  expected.resize(kLength + 3, 0);
  std::vector<std::int16_t> frames = Slots(kLength);
  std::memcpy(reinterpret_cast<std::uint8_t*>(frames.data()) + 3 * packed.size(), packed.data(), packed.size());
  DecodeDeltaTable(frames.data(), kLength, table);
  EXPECT_EQ(frames, expected);
}

TEST(SampleDecode, LoopsAreNormalisedIntoTheSample) {
  struct Case {
    std::uint32_t length, loop_start, loop_length;  // as the file gives them, in bytes
    std::uint8_t type;
    std::uint32_t want_length, want_start, want_loop_length;
    std::uint8_t want_loop_type, want_16bit;
  };
  const Case cases[] = {
      {100, 10, 20, 1, 100, 10, 20, 1, 0},
      {100, 10, 20, 0x11, 50, 5, 10, 1, 1},          // 16-bit: byte counts halved
      {101, 11, 21, 0x12, 50, 5, 10, 2, 1},          // halved rounding down
      {100, 10, 20, 0, 100, 0, 100, 0, 0},           // no loop: the loop spans the sample
      {100, 10, 0, 1, 100, 0, 100, 0, 0},            // a loop of length 0 is no loop
      {100, 150, 20, 1, 100, 0, 100, 0, 0},          // starting past the end: length 0, no loop
      {100, 100, 5, 2, 100, 0, 100, 0, 0},           // starting at the end likewise
      {100, 90, 20, 1, 100, 90, 10, 1, 0},           // running past the end: cut at the end
      {100, 10, 0xFFFFFFF0u, 2, 100, 10, 90, 2, 0},  // no 32-bit wrap-around in the test
      {100, 10, 20, 3, 100, 10, 20, 3, 0},           // type 3 stays as read
      {100, 10, 20, 0xEC, 100, 0, 100, 0, 0},        // other type bits are ignored
      {0, 0, 0, 1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Sample sample{};
    sample.Length = c.length;
    sample.LoopStart = c.loop_start;
    sample.LoopLength = c.loop_length;
    NormaliseSample(sample, c.type);
    EXPECT_EQ(sample.Length, c.want_length) << c.length << "/" << c.loop_start << "/" << c.loop_length;
    EXPECT_EQ(sample.LoopStart, c.want_start) << c.length << "/" << c.loop_start << "/" << c.loop_length;
    EXPECT_EQ(sample.LoopLength, c.want_loop_length) << c.length << "/" << c.loop_start << "/" << c.loop_length;
    EXPECT_EQ(sample.LoopType, c.want_loop_type) << c.length << "/" << c.loop_start << "/" << c.loop_length;
    EXPECT_EQ(sample.Is16Bit, c.want_16bit) << c.length << "/" << c.loop_start << "/" << c.loop_length;
  }
}

TEST(SampleDecode, TheLoopEndGuardRepeatsTheFrameThatInterpolationNeeds) {
  struct Case {
    std::uint8_t loop_type;
    std::uint32_t loop_start, loop_length;
    std::vector<std::int16_t> want;
  };
  const Case cases[] = {
      {kForwardLoop, 1, 2, {10, 20, 30, 20, 50, 0, 0, 0}},   // slot 3 = first loop frame
      {kPingPongLoop, 1, 2, {10, 20, 30, 30, 50, 0, 0, 0}},  // slot 3 = last loop frame
      {kForwardLoop, 2, 3, {10, 20, 30, 40, 50, 30, 0, 0}},  // a loop to the end guards slot 5
      {kPingPongLoop, 0, 5, {10, 20, 30, 40, 50, 50, 0, 0}},
      {3, 1, 2, {10, 20, 30, 40, 50, 0, 0, 0}},  // other types leave it alone
      {kNoLoop, 0, 5, {10, 20, 30, 40, 50, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::int16_t> frames = {10, 20, 30, 40, 50, 0, 0, 0};
    Sample sample{};
    sample.Length = 5;
    sample.LoopType = c.loop_type;
    sample.LoopStart = c.loop_start;
    sample.LoopLength = c.loop_length;
    PlaceLoopGuard(frames.data(), sample);
    EXPECT_EQ(frames, c.want) << int{c.loop_type} << " " << c.loop_start << "+" << c.loop_length;
  }
}

}  // namespace
}  // namespace player
