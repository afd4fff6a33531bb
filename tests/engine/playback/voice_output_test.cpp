// The channel-output step: volume and panning at their extremes, the voice pair on note starts,
// the auto-vibrato's waves and sweep, and the resampling step of a pitch in both systems.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/model/song.h"
#include "engine/playback/voice_output.h"

namespace player {
namespace {

// Values for Module::FrequencyFlags as the tests use them: 1 selects linear periods and 0 Amiga
// periods.
constexpr std::uint16_t kLinear = 1;
constexpr std::uint16_t kAmiga = 0;

// A song of two channels, with the second channel (voices 2 and 3) under test, sounding at
// full volume in the centre.
struct VoiceRig {
  Module module{};
  std::unique_ptr<Song> song = std::make_unique<Song>();
  // Two voices per channel: channel c plays on voices 2c and 2c + 1.
  std::span<Voice> voices = std::span(song->Voices).first(4);
  std::span<Channel> channels = std::span(song->Channels).first(2);
  Instrument instrument{};
  Sample sample{};

  // system sets the period system; the song points at the rig's own module, whose two channels
  // bound the voices in use.
  explicit VoiceRig(std::uint16_t system = kLinear) {
    module.FrequencyFlags = system;
    module.ChannelCount = 2;
    song->Module = &module;
    song->GlobalVolume = 64;
    // Each channel starts on the first voice of its pair, so channel 1, the one under test, starts
    // on voice 2.
    for (std::size_t c = 0; c < channels.size(); ++c) channels[c].Voice = &voices[2 * c];
    Channel& ch = channel();
    // Period 4608 sounds at 8363 Hz with linear periods, per PitchTest. Full volume, envelope and
    // fade-out give FinalVolume 127. Panning 128 with the envelope at 32 gives FinalPan 128.
    ch.Period = 4608;
    ch.Volume = 64;
    ch.VolEnvValue = 64;
    ch.FadeoutVolume = 65536;
    ch.Panning = 128;
    ch.PanEnvValue = 32;
  }
  Channel& channel() { return channels[1]; }
  Voice& voice() { return *channel().Voice; }
  // Sets the flags for this call and clears PeriodDelta, because UpdateVoice adds the auto-vibrato
  // offset to it; without the reset, offsets from earlier calls would pile up.
  void Update(std::uint8_t flags) {
    channel().Flags = flags;
    channel().PeriodDelta = 0;
    UpdateVoice(*song, channel(), sample, instrument);
  }
};

struct VolumeCase {
  std::int32_t volume;
  std::int32_t volume_delta;
  std::int32_t global_volume;
  std::int32_t envelope;
  std::int32_t fadeout;
  std::uint32_t final_volume;
};

class VolumeTest : public ::testing::TestWithParam<VolumeCase> {};

// FinalPan 255 puts the whole volume on the right gain, so TargetRight equals FinalVolume and
// TargetLeft is 0.
TEST_P(VolumeTest, FoldsTheVolumeChainInto0To127) {
  const VolumeCase& c = GetParam();
  VoiceRig rig;
  rig.channel().Volume = c.volume;
  rig.channel().VolumeDelta = c.volume_delta;
  rig.song->GlobalVolume = c.global_volume;
  rig.channel().VolEnvValue = c.envelope;
  rig.channel().FadeoutVolume = c.fadeout;
  rig.voice().FinalPan = 255;
  rig.Update(kVolumeChanged);
  EXPECT_EQ(rig.voice().FinalVolume, c.final_volume);
  EXPECT_EQ(rig.voice().TargetRight, c.final_volume);
  EXPECT_EQ(rig.voice().TargetLeft, 0u);
}

// The in-range cases fit 127 × (Volume + VolumeDelta) × GlobalVolume / 4096, scaled by envelope /
// 64 and fade-out / 65536, rounded down and held to 0..127. For example, 100 × 32 = 3200 gives 99,
// and −10 × −64 = 640 gives 19.
INSTANTIATE_TEST_SUITE_P(Extremes, VolumeTest,
                         ::testing::Values(VolumeCase{64, 0, 64, 64, 65536, 127},
                                           // The product counts, not its factors.
                                           VolumeCase{100, 0, 32, 64, 65536, 99}, VolumeCase{64, 0, 50, 64, 65536, 99},
                                           VolumeCase{64, 0, 0, 64, 65536, 0}, VolumeCase{-5, 0, 64, 64, 65536, 0},
                                           VolumeCase{40, -50, 64, 64, 65536, 0},
                                           VolumeCase{40, 24, 64, 64, 65536, 127}, VolumeCase{64, 0, 64, 32, 65536, 63},
                                           VolumeCase{64, 0, 64, 64, 32768, 63}, VolumeCase{64, 0, 64, 0, 65536, 0},
                                           VolumeCase{64, 0, 64, 64, 0, 0}, VolumeCase{-10, 0, -64, 64, 65536, 19},
                                           // Out of range: the product is limited without overflowing.
                                           VolumeCase{INT32_MAX, INT32_MAX, 64, 64, 65536, 127},
                                           VolumeCase{INT32_MIN, INT32_MIN, INT32_MIN, 64, 65536, 127},
                                           VolumeCase{INT32_MAX, 0, INT32_MIN, 64, 65536, 0},
                                           // An envelope or fade-out out of range still gives at most 127.
                                           VolumeCase{64, 0, 64, 1000, 65536, 127},
                                           VolumeCase{64, 0, 64, 64, 70000, 127}, VolumeCase{64, 0, 64, -3, 65536, 0}));

struct PanCase {
  std::int32_t panning;
  std::int32_t envelope;
  std::uint32_t final_pan;
  std::uint32_t left;
  std::uint32_t right;
};

class PanTest : public ::testing::TestWithParam<PanCase> {};

TEST_P(PanTest, MovesThePanningByTheEnvelopeAndSplitsTheVolume) {
  const PanCase& c = GetParam();
  VoiceRig rig;
  // The first call sets FinalVolume to 127, so the second call, with only kPanningChanged, splits
  // that volume.
  rig.Update(kVolumeChanged);
  rig.channel().Panning = c.panning;
  rig.channel().PanEnvValue = c.envelope;
  rig.Update(kPanningChanged);
  EXPECT_EQ(rig.voice().FinalPan, c.final_pan);
  EXPECT_EQ(rig.voice().TargetLeft, c.left);
  EXPECT_EQ(rig.voice().TargetRight, c.right);
}

// The split is linear and rounded down: right = 127 × FinalPan / 255 and left = 127 × (255 −
// FinalPan) / 255, so FinalPan 168 gives 83 right and 43 left. An envelope of 32 leaves the
// panning unchanged, and at panning 128 the values 0 and 64 move it to 0 and 255.
INSTANTIATE_TEST_SUITE_P(Extremes, PanTest,
                         ::testing::Values(PanCase{0, 64, 0, 127, 0}, PanCase{255, 0, 255, 0, 127},
                                           PanCase{128, 0, 0, 127, 0}, PanCase{128, 64, 255, 0, 127},
                                           PanCase{128, 32, 128, 63, 63}, PanCase{100, 40, 124, 65, 61},
                                           PanCase{200, 0, 168, 43, 83},
                                           // Outside 0..255 the envelope's scale is rounded down, below zero too.
                                           PanCase{300, 0, 255, 0, 127}, PanCase{280, 64, 248, 3, 123},
                                           PanCase{-20, 0, 12, 121, 5}, PanCase{-50, 64, 0, 127, 0}));

// With no flags, FinalVolume and FinalPan keep their last values although the channel's volume and
// panning changed, and afterwards Flags holds kPitchChanged.
TEST(UpdateVoice, VolumeAndPanningWaitForTheirFlags) {
  VoiceRig rig;
  rig.Update(kVolumeChanged | kPanningChanged);
  rig.channel().Volume = 0;
  rig.channel().Panning = 0;
  rig.Update(0);
  EXPECT_EQ(rig.voice().FinalVolume, 127u);
  EXPECT_EQ(rig.voice().FinalPan, 128u);
  EXPECT_EQ(rig.channel().Flags, kPitchChanged);
}

TEST(UpdateVoice, NoteStartsAlternateBetweenTheVoicesOfThePair) {
  VoiceRig rig;
  rig.sample.Length = 2000;
  rig.sample.LoopLength = 2000;
  Voice& first = rig.voices[2];
  Voice& second = rig.voices[3];

  rig.Update(kStartNote | kVolumeChanged | kPanningChanged);  // the first voice is idle: it plays
  ASSERT_EQ(&rig.voice(), &first);
  EXPECT_EQ(first.SampleRef, &rig.sample);

  // Gives the sounding voice a position, gains, a ramp and a waiting start offset, to check which
  // of them move to the new voice.
  first.Position = 500;
  first.PositionFrac = 77;
  first.CurrentLeft = 8000;
  first.CurrentRight = 7000;
  first.RampFrames = 100;
  first.StartOffset = 1234;
  const Voice before = first;
  // The first voice is sounding, so this note start takes the other voice of the pair.
  rig.Update(kStartNote | kVolumeChanged);
  ASSERT_EQ(&rig.voice(), &second);
  // The old sound keeps its sample, place and gains and fades to silence.
  EXPECT_EQ(first.SampleRef, &rig.sample);
  EXPECT_EQ(first.Position, 500);
  EXPECT_EQ(first.PositionFrac, 77u);
  EXPECT_EQ(first.CurrentLeft, 8000);
  EXPECT_EQ(first.RampFrames, 100);
  EXPECT_EQ(first.FinalVolume, 0u);
  EXPECT_EQ(first.TargetLeft, 0u);
  EXPECT_EQ(first.TargetRight, 0u);
  // The new one takes the note's values and starts from the waiting offset at zero gain.
  EXPECT_EQ(second.SampleRef, &rig.sample);
  // The new voice inherits the old voice's final values, targets and ramp key, while its current
  // gain starts from 0.
  EXPECT_EQ(second.FinalVolume, before.FinalVolume);
  EXPECT_EQ(second.FinalPan, before.FinalPan);
  EXPECT_EQ(second.TargetLeft, before.TargetLeft);
  EXPECT_EQ(second.RampKey, before.RampKey);
  EXPECT_EQ(second.Position, 1234);
  EXPECT_EQ(second.StartOffset, 0u);
  EXPECT_EQ(second.PositionFrac, 0u);
  EXPECT_EQ(second.CurrentLeft, 0);
  EXPECT_EQ(second.RampFrames, 0);

  // A third note start returns to the first voice and resets its position and gain, and the second
  // voice's targets drop to 0 in turn.
  rig.Update(kStartNote);
  EXPECT_EQ(&rig.voice(), &first);
  EXPECT_EQ(first.Position, 0);
  EXPECT_EQ(first.CurrentLeft, 0);
  EXPECT_EQ(second.TargetLeft, 0u);
  EXPECT_EQ(rig.voices[0].SampleRef, nullptr);  // the other channel's pair is untouched
}

TEST(UpdateVoice, NoteStartOnAnIdleVoiceStaysOnIt) {
  VoiceRig rig;
  rig.Update(kStartNote);
  // A voice whose sample ended has SampleRef null, so the next note start reuses it instead of
  // switching.
  rig.voice().SampleRef = nullptr;  // the sample ended
  rig.Update(kStartNote);
  EXPECT_EQ(&rig.voice(), &rig.voices[2]);
}

struct WaveCase {
  std::uint8_t type;
  std::int32_t phase;
  std::int32_t value;
};

class AutoVibratoWaveTest : public ::testing::TestWithParam<WaveCase> {};

TEST_P(AutoVibratoWaveTest, AddsTheWaveToThePeriodOffset) {
  const WaveCase& c = GetParam();
  VoiceRig rig;
  rig.instrument.VibratoType = c.type;
  rig.instrument.VibratoDepth = 64;  // the offset is then the wave value itself
  rig.instrument.VibratoRate = 5;
  // PeriodDelta starts at 10 to show that the auto-vibrato adds its offset rather than replacing
  // the value.
  rig.channel().AutoVibPhase = c.phase;
  rig.channel().PeriodDelta = 10;  // a vibrato effect's offset of the same tick
  rig.channel().Flags = 0;
  UpdateVoice(*rig.song, rig.channel(), rig.sample, rig.instrument);
  EXPECT_EQ(rig.channel().PeriodDelta, 10 + c.value);
  // The phase advances by VibratoRate and wraps at 256, so phase 255 becomes 4.
  EXPECT_EQ(rig.channel().AutoVibPhase, (c.phase + 5) % 256);
  EXPECT_EQ(rig.channel().Flags, kPitchChanged);
}

// Type 0 is a sine that reaches +64 at phase 64 and −64 at phase 192. Type 1 is +64 over the first
// half and −64 over the second. Type 2 falls from 0 to −64 by phase 127 and jumps to +64 at phase
// 128. Types 3 and 7 give the same values at phases 128 and 129.
INSTANTIATE_TEST_SUITE_P(Waves, AutoVibratoWaveTest,
                         ::testing::Values(WaveCase{0, 0, 0}, WaveCase{0, 32, 45}, WaveCase{0, 64, 64},
                                           WaveCase{0, 96, 45}, WaveCase{0, 127, 2}, WaveCase{0, 128, 0},
                                           WaveCase{0, 160, -45}, WaveCase{0, 192, -64}, WaveCase{0, 255, -2},
                                           WaveCase{1, 0, 64}, WaveCase{1, 127, 64}, WaveCase{1, 128, -64},
                                           WaveCase{1, 255, -64}, WaveCase{2, 0, 0}, WaveCase{2, 1, -1},
                                           WaveCase{2, 127, -64}, WaveCase{2, 128, 64}, WaveCase{2, 255, 0},
                                           WaveCase{3, 0, 0}, WaveCase{3, 1, 0}, WaveCase{3, 128, 64},
                                           WaveCase{3, 129, -64}, WaveCase{3, 255, -1}, WaveCase{7, 128, 64},
                                           WaveCase{7, 129, -64}));

TEST(UpdateVoice, AutoVibratoSweepFadesTheDepthIn) {
  struct SweepCase {
    std::int32_t phase;
    std::vector<std::int32_t> offsets;  // per tick from the instrument number on
  };
  const SweepCase cases[] = {
      {0, {0, 1, 3, 4, 6, 8, 9, 11, 12, 14, 16, 16}},
      // Negative: the sweep quotient is truncated, the offset then rounded down.
      {128, {0, -2, -4, -5, -7, -8, -10, -12, -13, -15, -16, -16}},
  };
  for (const SweepCase& c : cases) {
    VoiceRig rig;
    rig.instrument.VibratoType = 1;
    rig.instrument.VibratoDepth = 16;
    rig.instrument.VibratoSweep = 10;
    // Rate 1 keeps the phase within one half of the square for all 12 ticks, so only the sweep
    // changes the offset: 16 × tick / 10 rounded down. For example, 16 × 3 / 10 = 4.8 gives 4, and
    // −4.8 gives −5.
    rig.instrument.VibratoRate = 1;
    rig.channel().AutoVibPhase = c.phase;
    std::vector<std::int32_t> offsets;
    for (std::size_t tick = 0; tick < c.offsets.size(); ++tick) {
      // Update resets PeriodDelta on each call, so each recorded value is that tick's offset
      // alone.
      rig.Update(0);
      offsets.push_back(rig.channel().PeriodDelta);
    }
    EXPECT_EQ(offsets, c.offsets) << "phase " << c.phase;
    // Once the sweep has run, AutoVibSweep has reached VibratoSweep, 10.
    EXPECT_EQ(rig.channel().AutoVibSweep, 10);
  }
}

struct PitchCase {
  std::uint16_t system;
  std::int32_t period;
  std::int32_t period_delta;
  std::uint32_t step_int;
  std::uint32_t step_frac;
};

class PitchTest : public ::testing::TestWithParam<PitchCase> {};

// The step is StepInt + StepFrac / 2^32 sample frames per output frame. At the song's default rate
// of 48000 Hz, 8363 Hz gives 8363 / 48000 × 2^32 ≈ 748308572.
TEST_P(PitchTest, GivesTheStepOfTheFrequency) {
  const PitchCase& c = GetParam();
  VoiceRig rig(c.system);
  rig.channel().Period = c.period;
  rig.channel().PeriodDelta = c.period_delta;
  rig.channel().Flags = 0;
  UpdateVoice(*rig.song, rig.channel(), rig.sample, rig.instrument);
  EXPECT_EQ(rig.voice().StepInt, c.step_int);
  EXPECT_EQ(rig.voice().StepFrac, c.step_frac);
}

// With linear periods, 768 less is an octave up, so 4608 to 3840 doubles 8363 Hz. A sum of period
// and offset at or below zero plays 40 Hz, a step of 3579139 at 48000 Hz, and period 100000 gives
// a step of 0.
INSTANTIATE_TEST_SUITE_P(
    Periods, PitchTest,
    ::testing::Values(PitchCase{kLinear, 4608, 0, 0, 748308572},   // 8363 Hz
                      PitchCase{kLinear, 3840, 0, 0, 1496617145},  // an octave up, 16726 Hz
                      PitchCase{kLinear, 4608, 64, 0, 792779380},  // a semitone up, 8860 Hz
                      // Not positive counts from period plus offset, though the pitch uses
                      // period minus offset.
                      PitchCase{kLinear, -10, 20, 11, 1961547355}, PitchCase{kLinear, 10, -20, 0, 3579139},
                      PitchCase{kLinear, 0, 0, 0, 3579139},  // 40 Hz
                      PitchCase{kLinear, 100000, 0, 0, 0}, PitchCase{kAmiga, 1712, 0, 0, 748308572},
                      PitchCase{kAmiga, 1712, 100, 0, 706969512}, PitchCase{kAmiga, 1, 0, 298, 1204022498},
                      PitchCase{kAmiga, 0, 0, 0, 3579139}, PitchCase{kAmiga, -5, 3, 0, 3579139},
                      PitchCase{kAmiga, INT32_MAX, 1, 0, 3579139}));  // the sum wraps negative

// The step is the frequency divided by the song's output rate, as a 32.32 number.
struct RateCase {
  std::uint16_t system;
  std::int32_t period;
  std::uint32_t rate;
  std::uint32_t step_int;
  std::uint32_t step_frac;
};

class OutputRateStepTest : public ::testing::TestWithParam<RateCase> {};

// Each case sets Song::OutputRate before the call. Period 0 with linear periods still plays 40 Hz
// at every rate, for example 40 / 8000 × 2^32 ≈ 21474836.
TEST_P(OutputRateStepTest, DividesTheFrequencyByTheSongsRate) {
  const RateCase& c = GetParam();
  VoiceRig rig(c.system);
  rig.song->OutputRate = c.rate;
  rig.channel().Period = c.period;
  rig.Update(0);
  EXPECT_EQ(rig.voice().StepInt, c.step_int) << c.rate;
  EXPECT_EQ(rig.voice().StepFrac, c.step_frac) << c.rate;
}

// Amiga period 1 at 14317456 Hz advances 1789 whole frames a step at 8000 Hz, so StepInt holds the
// integer part and StepFrac the rest.
INSTANTIATE_TEST_SUITE_P(Rates, OutputRateStepTest,
                         ::testing::Values(RateCase{kLinear, 4608, 44100, 0, 814485521},  // 8363 Hz
                                           RateCase{kLinear, 4608, 96000, 0, 374154286},  // half the step at 48000 Hz
                                           RateCase{kLinear, 4608, 8000, 1, 194884141},
                                           RateCase{kLinear, 4608, 192000, 0, 187077143},
                                           RateCase{kLinear, 3840, 11025, 1, 2220916875},  // 16726 Hz
                                           RateCase{kAmiga, 1712, 44100, 0, 814485521},    // 8363 Hz
                                           RateCase{kLinear, 0, 8000, 0, 21474836},        // 40 Hz
                                           RateCase{kLinear, 0, 192000, 0, 894784},
                                           RateCase{kAmiga, 1, 8000, 1789, 2929167695},  // 14317456 Hz
                                           RateCase{kAmiga, 1, 192000, 74, 2448489272}));

}  // namespace
}  // namespace player
