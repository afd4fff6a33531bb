// The mixer: gain ramps, interpolation, loops and their edge cases, the minimum step, steps of
// 32 frames and more, long samples, and passes that must leave no seam, heard, moved on unmixed
// or muted, filtered or not.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "engine/mix/mixer.h"
#include "engine/model/resonant_filter.h"
#include "engine/model/song.h"

namespace player {
namespace {

constexpr std::uint32_t kHalf = 1u << 31;  // half a frame in a 32-bit fraction

// A sample laid out as the loader lays it: a zero slot before frame 0, the frames, three
// slots after them and the loop-end guard. The slots are exactly that many, so a read beyond
// them is caught by the address sanitizer.
struct TestSample {
  std::vector<std::int16_t> slots;
  Sample sample{};

  explicit TestSample(const std::vector<std::int16_t>& frames, std::uint8_t loop_type = kNoLoop,
                      std::uint32_t loop_start = 0, std::uint32_t loop_length = 0)
      : slots(frames.size() + 4, 0) {
    std::copy(frames.begin(), frames.end(), slots.begin() + 1);
    sample.Length = static_cast<std::uint32_t>(frames.size());
    sample.LoopType = loop_type;
    if (loop_type == kNoLoop) {
      sample.LoopStart = 0;
      sample.LoopLength = sample.Length;
    } else {
      sample.LoopStart = loop_start;
      sample.LoopLength = loop_length;
    }
    sample.Data = slots.data() + 1;
    const std::uint32_t end = sample.LoopStart + sample.LoopLength;
    if (loop_type == kForwardLoop) slots[1 + end] = slots[1 + sample.LoopStart];
    if (loop_type == kPingPongLoop) slots[end + 1] = slots[end];
  }
};

std::vector<std::int16_t> Constant(std::size_t length, std::int16_t value) {
  return std::vector<std::int16_t>(length, value);
}

// Frame k holds k x step: interpolation between frames is then exact.
std::vector<std::int16_t> Rising(std::size_t length, std::int16_t step) {
  std::vector<std::int16_t> frames(length);
  for (std::size_t k = 0; k < length; ++k) frames[k] = static_cast<std::int16_t>(k * step);
  return frames;
}

// A voice at the start of `sample`, with gains that either ramp up from 0 or already stand at
// the targets.
Voice Playing(TestSample& sample, std::uint32_t step_int, std::uint32_t step_frac, std::uint32_t left,
              std::uint32_t right, bool settled = true) {
  Voice voice{};
  voice.SampleRef = &sample.sample;
  voice.StepInt = step_int;
  voice.StepFrac = step_frac;
  voice.TargetLeft = left;
  voice.TargetRight = right;
  if (settled) {
    voice.CurrentLeft = static_cast<std::int32_t>(left * 128);
    voice.CurrentRight = static_cast<std::int32_t>(right * 128);
  }
  return voice;
}

// A one-channel module's song, its voices and a mix buffer.
struct MixRig {
  Module module{};
  std::unique_ptr<Song> song = std::make_unique<Song>();
  std::span<Voice> voices = song->Voices;
  std::array<std::int32_t, 2 * kBlockFrames> mix{};

  MixRig() {
    module.ChannelCount = 1;
    song->Module = &module;
  }
  Voice& voice() { return voices[0]; }
  void Mix(std::uint32_t first, std::uint32_t count) { MixVoices(*song, mix, first, count); }
  std::int32_t Left(std::size_t frame) const { return mix[2 * frame]; }
  std::int32_t Right(std::size_t frame) const { return mix[2 * frame + 1]; }
};

TEST(MixVoices, GainsRampUpAndDownOver128Frames) {
  TestSample sample(Constant(1000, 1000));
  MixRig rig;
  rig.voice() = Playing(sample, 1, 0, 127, 127, false);
  rig.Mix(0, 200);
  for (std::size_t i = 0; i < 200; ++i) {
    // 1000 x 64 x gain / 128 with the gain rising by 127 per frame to 127 x 128.
    const std::int32_t expected = 500 * 127 * static_cast<std::int32_t>(std::min<std::size_t>(i, 128));
    ASSERT_EQ(rig.Left(i), expected) << "frame " << i;
    ASSERT_EQ(rig.Right(i), expected) << "frame " << i;
  }
  EXPECT_EQ(rig.voice().CurrentLeft, 127 * 128);
  EXPECT_EQ(rig.voice().RampFrames, 0);
  EXPECT_EQ(rig.voice().RampStepLeft, 0);

  rig.voice().TargetLeft = 0;
  rig.voice().TargetRight = 0;
  rig.mix.fill(0);
  rig.Mix(0, 200);
  for (std::size_t i = 0; i < 200; ++i) {
    const std::int32_t expected = 500 * (127 * 128 - 127 * static_cast<std::int32_t>(std::min<std::size_t>(i, 128)));
    ASSERT_EQ(rig.Left(i), expected) << "frame " << i;
  }
  EXPECT_EQ(rig.voice().CurrentLeft, 0);
  EXPECT_EQ(rig.voice().RampFrames, 0);
}

TEST(MixVoices, AGainWithin127OfItsTargetStartsNoRamp) {
  TestSample sample(Constant(1000, 1000));
  MixRig rig;
  rig.voice() = Playing(sample, 1, 0, 100, 100);
  rig.voice().CurrentLeft = 100 * 128 - 127;
  rig.Mix(0, 10);
  EXPECT_EQ(rig.voice().RampFrames, 0);
  EXPECT_EQ(rig.voice().CurrentLeft, 100 * 128 - 127);

  rig.voice().CurrentLeft = 100 * 128 + 1;  // rounded down, the step is -1
  rig.Mix(0, 10);
  EXPECT_EQ(rig.voice().RampFrames, 118);
  rig.Mix(0, 200);
  EXPECT_EQ(rig.voice().RampFrames, 0);
  EXPECT_EQ(rig.voice().CurrentLeft, 100 * 128 - 127);
  EXPECT_EQ(rig.voice().CurrentRight, 100 * 128);
}

TEST(MixVoices, AChangedTargetRestartsTheRampFromTheGainReached) {
  TestSample sample(Constant(1000, 1000));
  MixRig rig;
  rig.voice() = Playing(sample, 1, 0, 127, 0, false);
  rig.Mix(0, 64);
  EXPECT_EQ(rig.voice().CurrentLeft, 64 * 127);
  rig.voice().TargetLeft = 0;
  rig.Mix(0, 1);
  EXPECT_EQ(rig.voice().RampFrames, 127);
  EXPECT_EQ(rig.voice().RampStepLeft, -64);  // (0 - 8128) / 128, rounded down
}

TEST(MixVoices, ScalesValueTimesGainIntoTheSums) {
  struct ScaleCase {
    std::int16_t value;
    std::int32_t gain;  // settled: within 127 below the target x 128
    std::uint32_t target;
    std::int32_t sum;
  };
  // value x 64 x gain, shifted down by 6 (a negative product then moved one up) and halved.
  const ScaleCase cases[] = {{1, 127, 1, 63},
                             {-1, 127, 1, -63},
                             {-3, 1, 1, -1},
                             {-1, 1, 1, 0},
                             {1, 1, 1, 0},
                             {-1000, 16256, 127, -8128000},
                             {32767, 16256, 127, 266330176},
                             {-32768, 16256, 127, -266338304}};
  for (const ScaleCase& c : cases) {
    TestSample sample(Constant(4, c.value));
    MixRig rig;
    rig.voice() = Playing(sample, 1, 0, c.target, 0);
    rig.voice().CurrentLeft = c.gain;
    rig.Mix(0, 1);
    EXPECT_EQ(rig.Left(0), c.sum) << c.value << " x " << c.gain;
    EXPECT_EQ(rig.voice().RampFrames, 0);
  }
}

TEST(MixVoices, StepZeroPlaysAtThe40HzStep) {
  TestSample sample(Constant(100, 1000));
  MixRig rig;
  rig.voice() = Playing(sample, 0, 0, 64, 64);
  rig.Mix(0, kBlockFrames);
  EXPECT_EQ(rig.voice().StepFrac, 3579136u);
  EXPECT_EQ(rig.voice().StepInt, 0u);
  EXPECT_EQ(rig.voice().Position, 0);
  EXPECT_EQ(rig.voice().PositionFrac, 1024u * 3579136u);
}

TEST(MixVoices, ASampleOfLength0StopsAtOnce) {
  TestSample sample({});
  std::fill(sample.slots.begin(), sample.slots.end(), std::int16_t{1000});  // would be heard
  MixRig rig;
  rig.voice() = Playing(sample, 1, 0, 127, 127);
  rig.Mix(0, 64);
  EXPECT_EQ(rig.voice().SampleRef, nullptr);
  EXPECT_EQ(rig.voice().Position, 0);
  EXPECT_EQ(rig.voice().PositionFrac, 0u);
  for (std::int32_t sum : rig.mix) ASSERT_EQ(sum, 0);
}

TEST(MixVoices, IdleVoicesAddNothing) {
  TestSample sample(Constant(100, 1000));
  MixRig rig;
  rig.voice() = Playing(sample, 1, 0, 127, 127);
  rig.voice().SampleRef = nullptr;
  rig.Mix(0, kBlockFrames);
  for (std::int32_t sum : rig.mix) ASSERT_EQ(sum, 0);
  EXPECT_EQ(rig.voice().Position, 0);
}

TEST(MixVoices, ForwardLoopGoesOnByTheDistancePastItsEnd) {
  // Loop of 32 frames from frame 2, step 3.5, from frame 30.
  TestSample sample(Rising(40, 128), kForwardLoop, 2, 32);
  MixRig rig;
  rig.voice() = Playing(sample, 3, kHalf, 127, 0);
  rig.voice().Position = 30;
  rig.Mix(0, 11);
  // 30, 33.5, then 37 is 3 past the end: 5, ..., 33, then 36.5 continues at 4.5.
  EXPECT_EQ(rig.voice().Position, 4);
  EXPECT_EQ(rig.voice().PositionFrac, kHalf);
  // A settled gain of 127 adds the frame's value x 64 x 127 (its 6 fractional bits, times the
  // gain's 127 x 128, over 128).
  EXPECT_EQ(rig.Left(0), 30 * 128 * 64 * 127);
  // Frame 33.5 interpolates towards the guard, a copy of frame 2: (33 x 128 + 2 x 128) / 2.
  EXPECT_EQ(rig.Left(1), (33 * 128 + 2 * 128) / 2 * 64 * 127);
  EXPECT_EQ(rig.Left(2), 5 * 128 * 64 * 127);
  EXPECT_EQ(rig.Left(10), 33 * 128 * 64 * 127);
}

TEST(MixVoices, PingPongLoopAtFrame0MirrorsBelowZeroBackUp) {
  TestSample sample(Constant(16, 1000), kPingPongLoop, 0, 8);
  MixRig rig;
  rig.voice() = Playing(sample, 0, 3006477107u, 127, 127);  // step 0.7
  rig.voice().Backward = 1;
  rig.voice().PositionFrac = 1717986918u;  // 0.4
  rig.Mix(0, 1);
  // 0.4 - 0.7 = -0.3, mirrored to +0.3, forwards.
  EXPECT_EQ(rig.voice().Position, 0);
  EXPECT_EQ(rig.voice().PositionFrac, 1288490189u);
  EXPECT_EQ(rig.voice().Backward, 0);
}

TEST(MixVoices, PingPongLoopAtFrame0CanReadTheSlotBeforeFrame0) {
  TestSample sample(Constant(16, 1000), kPingPongLoop, 0, 8);
  MixRig rig;
  // Backwards from 1 + 31/2^32 at half a frame per frame: the 27-bit frame count ends the pass
  // at 31/2^32, which mirrors to just below 0.
  rig.voice() = Playing(sample, 0, kHalf, 127, 0);
  rig.voice().Backward = 1;
  rig.voice().Position = 1;
  rig.voice().PositionFrac = 31;
  rig.Mix(0, 2);
  EXPECT_EQ(rig.voice().Position, -1);
  EXPECT_EQ(rig.voice().PositionFrac, 0u - 31u);
  EXPECT_EQ(rig.voice().Backward, 0);
  rig.mix.fill(0);
  rig.Mix(0, 1);
  // Between the zero slot and frame 0: 1000 x 64 less a trace, times 127 x 128, over 128.
  EXPECT_EQ(rig.Left(0), 8127873);
}

TEST(MixVoices, LoopType3PlaysToTheLoopEndAndStops) {
  TestSample sample(Constant(20, 1000), 3, 4, 8);
  MixRig rig;
  rig.voice() = Playing(sample, 1, 0, 127, 127);
  rig.Mix(0, 20);
  for (std::size_t i = 0; i < 20; ++i) ASSERT_EQ(rig.Left(i), i < 12 ? 500 * 127 * 128 : 0) << "frame " << i;
  EXPECT_EQ(rig.voice().SampleRef, nullptr);
}

TEST(MixVoices, APassThatARampCutsLeavesNoSeam) {
  // Frame k holds 16 k, the step is 1.25 frames: frame i mixes 1280 i x 64 / 64 exactly.
  TestSample sample(Rising(400, 16));
  MixRig rig;
  rig.voice() = Playing(sample, 1, 1u << 30, 127, 0, false);
  rig.Mix(0, 256);
  for (std::int32_t i = 0; i < 256; ++i) {
    ASSERT_EQ(rig.Left(i), 10 * i * 127 * std::min(i, 128)) << "frame " << i;
    ASSERT_EQ(rig.Right(i), 0) << "frame " << i;  // pan 0 adds nothing right
  }
  EXPECT_EQ(rig.voice().Position, 320);
  EXPECT_EQ(rig.voice().PositionFrac, 0u);
  EXPECT_EQ(rig.voice().CurrentLeft, 127 * 128);
}

TEST(MixVoices, MixesEveryVoiceIntoTheSpanOnly) {
  TestSample sample(Constant(2000, 1000));
  MixRig rig;
  rig.voices[0] = Playing(sample, 1, 0, 127, 0);
  rig.voices[1] = Playing(sample, 1, 0, 0, 127);
  rig.Mix(100, 50);
  for (std::size_t i = 0; i < kBlockFrames; ++i) {
    const bool inside = i >= 100 && i < 150;
    ASSERT_EQ(rig.Left(i), inside ? 500 * 127 * 128 : 0) << "frame " << i;
    ASSERT_EQ(rig.Right(i), inside ? 500 * 127 * 128 : 0) << "frame " << i;
  }
  // Adds to what is there, wrapping at 32 bits.
  rig.mix.fill(INT32_MAX);
  rig.Mix(0, 1);
  EXPECT_EQ(rig.Left(0), INT32_MIN + 500 * 127 * 128 - 1);
}

// Steps of 32 frames and more take their frame counts from the full distance and step.
TEST(MixVoices, LargeStepsStayInsideTheSample) {
  struct LargeStepCase {
    std::uint32_t step_int;
    std::vector<std::size_t> sounding;  // the frames that add something
  };
  const LargeStepCase cases[] = {{40, {0, 1, 2}}, {32, {0, 1, 2, 3}}, {99, {0, 1}}, {100, {0}}, {5000, {0}}};
  for (const LargeStepCase& c : cases) {
    TestSample sample(Constant(100, 1000));
    MixRig rig;
    rig.voice() = Playing(sample, c.step_int, 0, 127, 0);
    rig.Mix(0, 10);
    std::vector<std::size_t> sounding;
    for (std::size_t i = 0; i < 10; ++i) {
      if (rig.Left(i) != 0) sounding.push_back(i);
    }
    EXPECT_EQ(sounding, c.sounding) << "step " << c.step_int;
    EXPECT_EQ(rig.voice().SampleRef, nullptr) << "step " << c.step_int;
    EXPECT_EQ(rig.voice().StepFrac, 0u) << "step " << c.step_int;  // no minimum-step rule
  }
}

TEST(MixVoices, LargeStepsSkipWholeForwardLoops) {
  TestSample sample(Constant(10, 1000), kForwardLoop, 5, 3);
  MixRig rig;
  rig.voice() = Playing(sample, 298, 0, 127, 0);
  std::vector<std::int32_t> positions;
  for (int frame = 0; frame < 4; ++frame) {
    rig.Mix(0, 1);
    positions.push_back(rig.voice().Position);
  }
  // 298 is 290 past the end: 5 + 290 mod 3; then 7 + 298 = 305: 5 + 297 mod 3; ...
  EXPECT_EQ(positions, (std::vector<std::int32_t>{7, 5, 6, 7}));
}

// The position and direction that mirroring at the loop's ends one by one gives.
void MirrorStepByStep(std::int64_t& position, bool& backward, std::int64_t start, std::int64_t end) {
  for (;;) {
    if (!backward) {
      position = 2 * end - position;
      backward = true;
      if ((position >> 32) >= (start >> 32)) return;
    } else {
      position = 2 * start - position;
      backward = false;
      if ((position >> 32) < (end >> 32)) return;
    }
  }
}

TEST(MixVoices, LargeStepsSkipWholePingPongRoundTrips) {
  struct Loop {
    std::uint32_t start;
    std::uint32_t length;
  };
  const Loop loops[] = {{0, 1}, {3, 2}, {10, 7}, {1, 3}};
  // Among them steps that land exactly on a loop end after whole loop lengths.
  const std::uint32_t step_ints[] = {1, 2, 3, 4, 5, 6, 9, 14, 21, 31, 33, 298, 5000, 89478};
  const std::uint32_t fractions[] = {0, 37, 0x40000000u, kHalf, 0xC0000000u, 0xFFFFFF00u};
  for (const Loop& loop : loops) {
    for (std::uint32_t step_int : step_ints) {
      for (std::uint32_t fraction : fractions) {
        for (bool backward : {false, true}) {
          TestSample sample(Constant(20, 1000), kPingPongLoop, loop.start, loop.length);
          MixRig rig;
          rig.voice() = Playing(sample, step_int, fraction, 64, 64);
          // Less than a frame from the end point it plays towards, so one frame reaches it.
          rig.voice().Backward = backward;
          rig.voice().Position = static_cast<std::int32_t>(backward ? loop.start : loop.start + loop.length - 1);
          rig.voice().PositionFrac = 0x40000000u;
          const std::int64_t step = std::int64_t{step_int} << 32 | fraction;
          std::int64_t expected = (std::int64_t{rig.voice().Position} << 32 | 0x40000000) + (backward ? -step : step);
          bool expected_backward = backward;
          MirrorStepByStep(expected, expected_backward, std::int64_t{loop.start} << 32,
                           std::int64_t{loop.start + loop.length} << 32);
          rig.Mix(0, 1);
          const std::int64_t position =
              std::int64_t{rig.voice().Position} * (std::int64_t{1} << 32) + rig.voice().PositionFrac;
          EXPECT_EQ(position, expected) << loop.start << "+" << loop.length << " step " << step_int << ":" << fraction
                                        << (backward ? " backward" : " forward");
          EXPECT_EQ(rig.voice().Backward, expected_backward ? 1 : 0);
        }
      }
    }
  }
}

TEST(MixVoices, StepsBelow32FollowThe27BitFrameCount) {
  // Step 2^25 + 31, a distance of 1000 steps less 1/2^32: exactly 1000 frames reach the end,
  // but with 27 fractional bits the count is 1001.
  TestSample sample(Constant(8, 1000));
  MixRig rig;
  const std::uint32_t step = (1u << 25) + 31;
  const Voice voice = Playing(sample, 0, step, 127, 0);
  rig.voice() = voice;
  rig.voice().PositionFrac = static_cast<std::uint32_t>((std::uint64_t{8} << 32) - (1000ull * step - 1));
  const Voice start = rig.voice();
  rig.Mix(0, 1000);
  // Past the end by 1/2^32, but the pass has not ended: the voice stands there, silent.
  EXPECT_NE(rig.voice().SampleRef, nullptr);
  EXPECT_EQ(rig.voice().Position, 8);
  EXPECT_EQ(rig.voice().PositionFrac, 1u);
  rig.Mix(0, 1);
  EXPECT_NE(rig.voice().SampleRef, nullptr);
  EXPECT_EQ(rig.voice().PositionFrac, 1u);

  rig.voice() = start;
  rig.Mix(0, 1001);
  EXPECT_EQ(rig.voice().SampleRef, nullptr);
}

TEST(MixVoices, LongSamplesAtTheLowestStepDoNotOverflowTheFrameCount) {
  // From 32/2^32 below frame 1, 2^32 + 1 frames of the 40 Hz step lie before the end: a 32-bit
  // count would wrap to 1 and end the sample at once.
  TestSample sample(Constant(3579137, 1000));
  MixRig rig;
  rig.voice() = Playing(sample, 0, 3579136, 127, 0);
  rig.voice().PositionFrac = 0u - 32u;
  rig.Mix(0, kBlockFrames);
  EXPECT_NE(rig.voice().SampleRef, nullptr);
  const std::uint64_t position = (0xFFFFFFE0ull + 1024ull * 3579136ull);
  EXPECT_EQ(rig.voice().Position, static_cast<std::int32_t>(position >> 32));
  EXPECT_EQ(rig.voice().PositionFrac, static_cast<std::uint32_t>(position));
  EXPECT_EQ(rig.Left(kBlockFrames - 1), 500 * 127 * 128);
}

TEST(MixVoices, AStepTooSmallIsRaisedToThe40HzStepOfTheSongsRate) {
  // The 40 Hz step at each rate, in whole 2^-27 frames: (40 << 27) / rate, then << 5.
  struct RateCase {
    std::uint32_t rate;
    std::uint32_t step_frac;
  };
  const RateCase cases[] = {
      {8000, 21474816}, {44100, 3895648}, {48000, 3579136}, {96000, 1789568}, {192000, 894784},
  };
  for (const RateCase& c : cases) {
    TestSample sample(Constant(100, 1000));
    MixRig rig;
    rig.song->OutputRate = c.rate;
    rig.voice() = Playing(sample, 0, 1, 127, 0);
    rig.Mix(0, kBlockFrames);
    EXPECT_EQ(rig.voice().StepFrac, c.step_frac) << c.rate;
    const std::uint64_t position = std::uint64_t{kBlockFrames} * c.step_frac;
    EXPECT_EQ(rig.voice().Position, static_cast<std::int32_t>(position >> 32)) << c.rate;
    EXPECT_EQ(rig.voice().PositionFrac, static_cast<std::uint32_t>(position)) << c.rate;
  }
}

// Random voices of every loop type and step size, half of them through a resonant filter:
// mixing a block at once and in pieces gives the same sums and state; moving them on without
// mixing (as a seek does) or mixing them at gains of 0 (muted) leaves the same position and
// filter history as hearing them; no read leaves the sample's slots.
TEST(MixVoices, RandomVoicesMixAlikeInOneSpanInPiecesAndUnheard) {
  std::mt19937 random(20261212);
  auto below = [&random](std::uint32_t bound) { return bound == 0 ? 0 : static_cast<std::uint32_t>(random() % bound); };
  for (int round = 0; round < 400; ++round) {
    const std::uint32_t length = below(41);
    std::vector<std::int16_t> frames(length);
    for (std::int16_t& frame : frames) frame = static_cast<std::int16_t>(random());
    std::uint8_t loop_type = static_cast<std::uint8_t>(below(4));
    std::uint32_t loop_start = 0;
    std::uint32_t loop_length = 0;
    if (loop_type != kNoLoop) {
      if (length == 0) loop_type = kNoLoop;
      loop_start = below(length);
      loop_length = 1 + below(length - loop_start);
    }
    TestSample sample(frames, loop_type, loop_start, loop_length);

    Voice voice = Playing(sample, 0, 0, below(128), below(128), false);
    voice.CurrentLeft = static_cast<std::int32_t>(below(128 * 128));
    voice.CurrentRight = static_cast<std::int32_t>(below(128 * 128));
    voice.Position = static_cast<std::int32_t>(below(length + 1));
    voice.PositionFrac = random();
    if (loop_type == kPingPongLoop && voice.Position >= static_cast<std::int32_t>(loop_start) &&
        voice.Position < static_cast<std::int32_t>(loop_start + loop_length)) {
      voice.Backward = static_cast<std::uint8_t>(below(2));
    }
    // Below 32 frames, steps in whole 2^-27 frames keep the 27-bit frame counts exact, so
    // that they do not depend on where a span ends.
    switch (below(4)) {
      case 0: voice.StepFrac = below(32); break;  // raised to the 40 Hz step
      case 1:
        voice.StepInt = below(4);
        voice.StepFrac = random() & ~31u;
        break;
      case 2:
        voice.StepInt = 32 + below(400);
        voice.StepFrac = random();
        break;
      default:
        voice.StepInt = 32 + below(89479 - 32);
        voice.StepFrac = random();
        break;
    }

    if (below(2) != 0) {
      voice.FilterY1 = static_cast<std::int32_t>(random());
      voice.FilterY2 = static_cast<std::int32_t>(random());
      SetFilter(voice, static_cast<std::int32_t>(below(kFullCutoff + 1)), static_cast<std::int32_t>(below(128)),
                kOutputRate);
    }

    MixRig whole;
    whole.voice() = voice;
    whole.Mix(0, kBlockFrames);
    MixRig pieces;
    pieces.voice() = voice;
    for (std::uint32_t first = 0; first < kBlockFrames;) {
      const std::uint32_t count = std::min(kBlockFrames - first, 1 + below(300));
      pieces.Mix(first, count);
      first += count;
    }
    ASSERT_EQ(whole.mix, pieces.mix) << "round " << round;
    const Voice& a = whole.voice();
    const Voice& b = pieces.voice();
    ASSERT_EQ(a.SampleRef, b.SampleRef) << "round " << round;
    ASSERT_EQ(a.Position, b.Position) << "round " << round;
    ASSERT_EQ(a.PositionFrac, b.PositionFrac) << "round " << round;
    ASSERT_EQ(a.Backward, b.Backward) << "round " << round;
    ASSERT_EQ(a.CurrentLeft, b.CurrentLeft) << "round " << round;
    ASSERT_EQ(a.RampFrames, b.RampFrames) << "round " << round;
    ASSERT_EQ(a.FilterY1, b.FilterY1) << "round " << round;
    ASSERT_EQ(a.FilterY2, b.FilterY2) << "round " << round;

    MixRig advanced;
    advanced.voice() = voice;
    AdvanceVoices(*advanced.song, kBlockFrames);
    MixRig muted;
    muted.voice() = voice;
    muted.voice().TargetLeft = muted.voice().TargetRight = 0;
    muted.voice().CurrentLeft = muted.voice().CurrentRight = 0;
    muted.Mix(0, kBlockFrames);
    for (const Voice* unheard : {&advanced.voice(), &muted.voice()}) {
      const char* how = unheard == &muted.voice() ? "muted" : "advanced";
      ASSERT_EQ(unheard->SampleRef, a.SampleRef) << how << ", round " << round;
      ASSERT_EQ(unheard->Position, a.Position) << how << ", round " << round;
      ASSERT_EQ(unheard->PositionFrac, a.PositionFrac) << how << ", round " << round;
      ASSERT_EQ(unheard->Backward, a.Backward) << how << ", round " << round;
      ASSERT_EQ(unheard->FilterY1, a.FilterY1) << how << ", round " << round;
      ASSERT_EQ(unheard->FilterY2, a.FilterY2) << how << ", round " << round;
    }
    ASSERT_EQ(advanced.voice().CurrentLeft, a.CurrentLeft) << "round " << round;
    ASSERT_EQ(advanced.voice().RampFrames, a.RampFrames) << "round " << round;
    if (a.SampleRef != nullptr) {
      ASSERT_GE(a.Position, -1) << "round " << round;
      ASSERT_LE(a.Position, static_cast<std::int32_t>(length)) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace player
