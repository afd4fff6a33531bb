// Impulse Tracker's resonant filter: its frequencies and coefficients, and what a voice mixed
// through it sounds like: a steady input comes out as it went in, frequencies above the cutoff
// fade, and resonance lifts those at the cutoff.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/mix/mixer.h"
#include "engine/model/resonant_filter.h"
#include "engine/model/song.h"

namespace player {
namespace {

// The frequencies are those the filter is heard at, fitted to renders of noise played through
// it: whole hertz, rounded, at most half the rate (rounded down).
TEST(ResonantFilter, CutoffsGiveWholeFrequenciesUpToHalfTheRate) {
  struct Case {
    std::int32_t cutoff;
    std::uint32_t rate;
    std::int64_t frequency;
  };
  const Case cases[] = {
      {0, 48000, 131},           // 130.81
      {10 * 256, 48000, 175},    // 174.61
      {64 * 256, 48000, 831},    // 830.61
      {64 * 128, 48000, 330},    // the filter envelope at its middle halves the cutoff
      {100 * 128, 48000, 554},   // 554.37
      {110 * 256, 48000, 3136},  // 3135.96
      {127 * 256, 48000, 5124},  // 5123.90
      {126 * 256, 9999, 4978},   // 4978.03, just below half the rate
      {127 * 256, 9999, 4999},   // above it
      {127 * 256, 8000, 4000},
      {-5, 48000, 131},       // below the range: its bottom
      {40000, 48000, 5124},   // above it: its top
  };
  for (const Case& c : cases) EXPECT_EQ(FilterFrequency(c.cutoff, c.rate), c.frequency) << c.cutoff << " at " << c.rate;
}

// No frequency lies near a rounding boundary, so that a 2^x a little off, as another libm may
// give, rounds alike.
TEST(ResonantFilter, NoCutoffsFrequencyLiesNearARoundingBoundary) {
  for (std::int32_t cutoff = 0; cutoff <= kFullCutoff; ++cutoff) {
    const double frequency = 110.0 * std::exp2(0.25 + cutoff / (24.0 * 256.0));
    const double fraction = frequency - std::floor(frequency);
    ASSERT_GT(std::abs(fraction - 0.5), 1e-8 * frequency) << cutoff;
  }
}

// The coefficients in integers come out as the formula in floating point, to the last unit or
// so; A0 makes the three add up to 1 exactly, so that a steady input comes out unchanged.
TEST(ResonantFilter, CoefficientsFollowTheFormula) {
  for (const std::uint32_t rate : {8000u, 22050u, 44100u, 48000u, 192000u}) {
    for (std::int32_t cutoff = 0; cutoff <= kFullCutoff; cutoff += 509) {
      for (std::int32_t resonance = 0; resonance <= kMostResonance; resonance += 9) {
        Voice voice{};
        voice.FilterY1 = 123;
        SetFilter(voice, cutoff, resonance, rate);
        const double w = 2 * std::numbers::pi * static_cast<double>(FilterFrequency(cutoff, rate)) / rate;
        const double damping = std::pow(10.0, -resonance * 24.0 / 128.0 / 20.0);
        const double d = 1 + damping * (w + w * w);
        const double one = 1 << kFilterShift;
        EXPECT_NEAR(voice.FilterB1, -one / d, 1.0) << cutoff << " " << resonance << " at " << rate;
        EXPECT_NEAR(voice.FilterB0, one + one * (1 - w * w) / d, 1.0) << cutoff << " " << resonance << " at " << rate;
        EXPECT_EQ(std::int64_t{voice.FilterA0} + voice.FilterB0 + voice.FilterB1, 1 << kFilterShift);
        EXPECT_EQ(voice.Filtered, 1);
        EXPECT_EQ(voice.FilterY1, 123);  // the history goes on
      }
    }
  }
  // Pinned, so that every processor is seen to make the same numbers.
  Voice voice{};
  SetFilter(voice, 64 * 256, 127, 48000);
  EXPECT_EQ(voice.FilterA0, 196986);
  EXPECT_EQ(voice.FilterB0, 33227992);
  EXPECT_EQ(voice.FilterB1, -16647762);
  SetFilter(voice, kFullCutoff, 127, 8000);  // half the rate at full resonance: the filter runs away
  EXPECT_EQ(voice.FilterA0, 90047096);
  EXPECT_EQ(voice.FilterB0, -64146202);
  EXPECT_EQ(voice.FilterB1, -9123678);
  ClearFilter(voice);
  EXPECT_EQ(voice.Filtered, 0);
  EXPECT_EQ(voice.FilterY1, 0);
  EXPECT_EQ(voice.FilterY2, 0);
}

// One voice of a one-channel song playing `frames` at one frame a step from frame 0, its left
// gain 1 x 128 so that each sum is the filtered sample itself (16-bit scale x 64), the right one
// silent.
class FilteredVoice {
 public:
  explicit FilteredVoice(std::vector<std::int16_t> frames) : slots_(frames.size() + 4, 0) {
    std::copy(frames.begin(), frames.end(), slots_.begin() + 1);
    sample_.Length = static_cast<std::uint32_t>(frames.size());
    sample_.LoopLength = sample_.Length;
    sample_.Data = slots_.data() + 1;
    module_.ChannelCount = 1;
    song_->Module = &module_;
    Voice& voice = song_->Voices[0];
    voice.SampleRef = &sample_;
    voice.StepInt = 1;
    voice.TargetLeft = 1;
    voice.CurrentLeft = 128;
  }

  Voice& voice() { return song_->Voices[0]; }

  // The left sums of the next `count` frames.
  std::vector<std::int32_t> Mix(std::uint32_t count) {
    std::vector<std::int32_t> left;
    for (std::uint32_t done = 0; done < count; done += kBlockFrames) {
      mix_.fill(0);
      MixVoices(*song_, mix_, 0, kBlockFrames);
      for (std::uint32_t i = 0; i < kBlockFrames && done + i < count; ++i) left.push_back(mix_[2 * i]);
    }
    return left;
  }

 private:
  std::vector<std::int16_t> slots_;
  Sample sample_{};
  Module module_{};
  std::unique_ptr<Song> song_ = std::make_unique<Song>();
  std::array<std::int32_t, 2 * kBlockFrames> mix_{};
};

TEST(ResonantFilter, ASteadyInputSettlesToItself) {
  struct Case {
    std::int32_t cutoff;
    std::int32_t resonance;
    std::int16_t value;
  };
  const Case cases[] = {{0, 0, 1000},      {0, 0, -32768},         {64 * 256, 0, 32767},
                        {kFullCutoff, 0, -7}, {0, kMostResonance, 1000}, {64 * 256, kMostResonance, -20000}};
  for (const Case& c : cases) {
    FilteredVoice voice(std::vector<std::int16_t>(40000, c.value));
    SetFilter(voice.voice(), c.cutoff, c.resonance, kOutputRate);
    const std::vector<std::int32_t> left = voice.Mix(39000);
    // Within the rounding of the slowest filter's history: a few 64ths of the sample's unit.
    for (std::size_t i = 38900; i < left.size(); ++i) {
      ASSERT_NEAR(left[i], c.value * 64, 3) << c.cutoff << " " << c.resonance << ", frame " << i;
    }
  }
}

// A sine through the filter: its level out over its level in, once the filter has settled,
// against the filter's gain at that frequency (from its coefficients, within 5 per cent).
TEST(ResonantFilter, FrequenciesAboveTheCutoffFadeAndResonanceLiftsThoseAtIt) {
  struct Case {
    std::int32_t cutoff;
    std::int32_t resonance;
    double hertz;
    double gain;
  };
  const Case cases[] = {
      {kFullCutoff, 0, 200, 1.0},          // far below the cutoff (5124 Hz)
      {64 * 256, 0, 831, 0.902},           // at the cutoff, without resonance
      {64 * 256, 64, 831, 3.593},          // half the resonance
      {64 * 256, kMostResonance, 831, 14.005},
      {64 * 256, kMostResonance, 3000, 0.0839},
      {32 * 256, 0, 6000, 0.00312},        // far above the cutoff (330 Hz)
  };
  for (const Case& c : cases) {
    std::vector<std::int16_t> sine(40000);
    for (std::size_t i = 0; i < sine.size(); ++i) {
      sine[i] = static_cast<std::int16_t>(std::lround(2000 * std::sin(2 * std::numbers::pi * c.hertz * i / kOutputRate)));
    }
    FilteredVoice voice(sine);
    SetFilter(voice.voice(), c.cutoff, c.resonance, kOutputRate);
    const std::vector<std::int32_t> left = voice.Mix(39000);
    double in = 0;
    double out = 0;
    for (std::size_t i = 20000; i < left.size(); ++i) {
      in += 64.0 * sine[i] * 64.0 * sine[i];
      out += static_cast<double>(left[i]) * left[i];
    }
    EXPECT_NEAR(std::sqrt(out / in), c.gain, 0.05 * c.gain) << c.cutoff << " " << c.resonance << ", " << c.hertz;
  }
}

// The history clips at twice the sample's full scale; what is heard is the output before the
// clipping, a little beyond it.
TEST(ResonantFilter, AResonatingFullScaleWaveClipsAtTwiceFullScale) {
  std::vector<std::int16_t> square(40000);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = i % 58 < 29 ? 32767 : -32768;  // 828 Hz
  FilteredVoice voice(square);
  SetFilter(voice.voice(), 64 * 256, kMostResonance, kOutputRate);
  const std::vector<std::int32_t> left = voice.Mix(20000);
  std::int32_t peak = 0;
  for (std::int32_t sum : left) peak = std::max(peak, std::abs(sum));
  const double full_scale = 32768.0 * 64;
  EXPECT_GT(peak, 2.0 * full_scale);
  EXPECT_LT(peak, 2.3 * full_scale);
}

}  // namespace
}  // namespace player
