// Scream Tracker 3's rules for S3M files, tick by tick: periods from each sample's middle C
// rate, the commands' shared parameter memory, volume and pitch slides with their first-tick
// variants, tone portamento, vibrato, tremolo, tremor, arpeggio, retrigger, sample offsets, note
// cuts and delays, pattern flow, speed, tempo, global volume and panning. Each test writes a
// small S3M file in code and watches one channel or song field per tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/model/s3m_format.h"
#include "engine/playback/sequencer.h"
#include "engine/playback/sequencer_fixture.h"
#include "tools/s3m_writer.h"

namespace player::test {
namespace {

using tools::S3mCell;
using tools::S3mModule;
using tools::S3mNote;
using tools::S3mSample;
using tools::WriteS3m;

// The version words of a file saved by Scream Tracker 3.20, and of one saved by another tracker.
constexpr std::uint16_t kScreamTracker320 = 0x1320;
constexpr std::uint16_t kOtherTracker = 0x5120;

const std::uint8_t kC0 = S3mNote(0, 0);
const std::uint8_t kC1 = S3mNote(1, 0);
const std::uint8_t kD3 = S3mNote(3, 2);
const std::uint8_t kC4 = S3mNote(4, 0);
const std::uint8_t kCs4 = S3mNote(4, 1);
const std::uint8_t kB4 = S3mNote(4, 11);
const std::uint8_t kC5 = S3mNote(5, 0);
const std::uint8_t kC7 = S3mNote(7, 0);
const std::uint8_t kB7 = S3mNote(7, 11);

// Scream Tracker's periods at a middle C rate of 8363.
constexpr std::int32_t kC4Period = 1712;
constexpr std::int32_t kE4Period = 1356;
constexpr std::int32_t kG4Period = 1140;
constexpr std::int32_t kC5Period = 856;

S3mCell Note(std::uint8_t note, std::uint8_t instrument = 1, std::uint8_t effect = 0, std::uint8_t parameter = 0,
             std::uint8_t volume = kS3mNoVolume) {
  return {note, instrument, volume, effect, parameter};
}
S3mCell Fx(std::uint8_t effect, std::uint8_t parameter) { return {kS3mNoNote, 0, kS3mNoVolume, effect, parameter}; }
S3mCell Volume(std::uint8_t volume) { return {kS3mNoNote, 0, volume, 0, 0}; }
S3mCell Cut() { return {kS3mNoteCut, 0, kS3mNoVolume, 0, 0}; }
// An instrument number without a note.
S3mCell Lone(std::uint8_t instrument) { return {kS3mNoNote, instrument, kS3mNoVolume, 0, 0}; }

S3mSample Tone(std::uint32_t frames, bool loop, std::uint32_t loop_start, std::uint32_t loop_end, std::uint8_t volume,
               std::uint32_t rate = 8363) {
  S3mSample sample;
  sample.Frames.assign(frames, 40 << 8);
  sample.Loop = loop;
  sample.LoopStart = loop_start;
  sample.LoopEnd = loop_end;
  sample.Volume = volume;
  sample.C2Speed = rate;
  return sample;
}

// The instruments of every test module, by number:
//   1: 1000 frames looped whole, volume 48
//   2: 1000 frames looped whole, volume 32
//   3: 4000 frames without a loop, volume 64
//   4: 1000 frames looped whole, volume 48, middle C at 16726 (an octave up)
//   5: 1000 frames looped over frames 200..600, volume 20
//   6: 1000 frames looped whole, volume 48, middle C at 4000
std::vector<tools::S3mInstrument> TestInstruments() {
  return {Tone(1000, true, 0, 1000, 48),        Tone(1000, true, 0, 1000, 32),  Tone(4000, false, 0, 0, 64),
          Tone(1000, true, 0, 1000, 48, 16726), Tone(1000, true, 200, 600, 20), Tone(1000, true, 0, 1000, 48, 4000)};
}

using Rows = std::vector<std::vector<S3mCell>>;  // per row, the cells of channels 0, 1, ...

// The header fields the tests change.
struct Header {
  std::uint8_t speed = 4;
  std::uint16_t flags = 0;
  std::uint16_t version = kScreamTracker320;
  std::uint8_t tempo = 125;
};

// A four-channel file with the test instruments, playing `rows` from row 0 of pattern 0, then
// pattern 1, empty but for `second`.
S3mModule SongOf(const Rows& rows, const Rows& second = {}, Header header = {}) {
  S3mModule module;
  module.Instruments = TestInstruments();
  module.Orders = {0, 1};
  module.Speed = header.speed;
  module.Tempo = header.tempo;
  module.Flags = header.flags;
  module.Version = header.version;
  for (std::size_t c = 4; c < module.ChannelSettings.size(); ++c) module.ChannelSettings[c] = kS3mChannelUnused;
  for (int pattern = 0; pattern < 2; ++pattern) {
    const Rows& cells = pattern == 0 ? rows : second;
    tools::CellAt(module, pattern, 0, 0);  // the pattern, empty or not
    for (std::size_t r = 0; r < cells.size(); ++r) {
      for (std::size_t c = 0; c < cells[r].size(); ++c) {
        tools::CellAt(module, pattern, static_cast<int>(r), static_cast<int>(c)) = cells[r][c];
      }
    }
  }
  return module;
}

LoadedSong Play(const S3mModule& module) {
  LoadedSong loaded = LoadModule(WriteS3m(module).Bytes);
  EXPECT_TRUE(loaded.ok) << loaded.Refusal();
  if (loaded.ok) {
    EXPECT_NE(loaded.module->Rules & kScreamTrackerRules, 0);
  }
  return loaded;
}

// What the first channel plays.
std::int32_t HeardPeriod(const Song& s) { return s.Channels[0].Period + s.Channels[0].PeriodDelta; }
std::int32_t PeriodDeltaOf(const Song& s) { return s.Channels[0].PeriodDelta; }
std::int32_t HeardVolume(const Song& s) { return s.Channels[0].Volume + s.Channels[0].VolumeDelta; }
std::int32_t VoiceOf(const Song& s) { return VoiceInPair(s, 0); }
std::int32_t PanningOf(const Song& s) { return s.Channels[0].Panning; }
std::int32_t TempoOf(const Song& s) { return static_cast<std::int32_t>(s.Tempo); }
std::int32_t GlobalVolumeOf(const Song& s) { return s.GlobalVolume; }
// The number of the instrument whose sample the voice plays, 0 while the voice is idle.
std::int32_t SampleOf(const Song& s) {
  const Sample* playing = s.Channels[0].Voice->SampleRef;
  for (std::uint32_t i = 0; i < s.Module->InstrumentCount; ++i) {
    if (s.Module->Instruments[i].SampleRefs[0] == playing) return static_cast<std::int32_t>(i) + 1;
  }
  return 0;
}
// The frame the voice starts its note at (the voices stand still), -1 while it is idle.
std::int32_t FrameOf(const Song& s) {
  const Voice& voice = *s.Channels[0].Voice;
  return voice.SampleRef == nullptr ? -1 : voice.Position;
}

struct Case {
  std::string name;
  Rows rows;
  std::vector<std::int32_t> expected;  // the probe after each tick
  Header header = {};
  Rows second = {};  // pattern 1's rows
};

void ExpectTicks(const std::vector<Case>& cases, const std::function<std::int32_t(const Song&)>& probe) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedSong loaded = Play(SongOf(c.rows, c.second, c.header));
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(ProbeTicks(*loaded.song, static_cast<int>(c.expected.size()), probe), c.expected);
  }
}

// A note plays 8363 x (its octave 0 period >> octave) / the middle C rate, at most 32767; the
// shift comes first, so B-7 at 4000 is 236 and not 237. S2x plays the note at a finetune's rate.
TEST(ScreamTracker, NotesPlayAtTheirSamplesMiddleCRate) {
  ExpectTicks({{"one note a tick",
                {{Note(kC4)},
                 {Note(kCs4)},
                 {Note(kB4)},
                 {Note(kC5)},
                 {Note(kC4, 4)},
                 {Note(kC1, 6)},
                 {Note(kC0, 6)},
                 {Note(kB7)},
                 {Note(kB7, 6)},
                 {Note(kC4, 4, kS3mSpecial, 0x28)}},
                {kC4Period, 1616, 907, kC5Period, kC5Period, 28634, 32767, 113, 236, kC4Period},
                {.speed = 1}}},
              HeardPeriod);
}

// Every cell with a parameter other than 0 stores it, an empty command's too; D, E, F, I, J, K,
// L, Q, R and S take it for a parameter of 0. G keeps its speed, H and U their speed and depth
// (one pair for both), O its offset and T its tempo slide.
TEST(ScreamTracker, CommandsShareTheLastParameterThatWasNotZero) {
  const Header two = {.speed = 2};
  ExpectTicks(
      {
          {"an empty command's for D00", {{Note(kC4, 1, 0, 0x04)}, {Fx(kS3mVolumeSlide, 0)}}, {48, 48, 48, 44}, two},
          {"G08's for D00",
           {{Note(kC4)}, {Note(kC5, 1, kS3mTonePorta, 0x08)}, {Fx(kS3mVolumeSlide, 0)}},
           {48, 48, 48, 48, 48, 40},
           two},
          {"K00", {{Note(kC4, 1, 0, 0x02)}, {Fx(kS3mVibratoSlide, 0)}}, {48, 48, 48, 46}, two},
          {"L00", {{Note(kC4, 1, 0, 0x03)}, {Fx(kS3mPortaSlide, 0)}}, {48, 48, 48, 45}, two},
          {"I00 as I11",
           {{Note(kC4, 1, 0, 0x11)}, {Fx(kS3mTremor, 0)}, {Fx(kS3mTremor, 0)}},
           {48, 48, 48, 48, 0, 0},
           two},
          {"R00 as R8F",
           {{Note(kC4, 1, 0, 0x8F, 20)}, {Fx(kS3mTremolo, 0)}, {Fx(kS3mTremolo, 0)}},
           {20, 20, 20, 20, 41, 41},
           two},
          {"Q00 as Q71", {{Note(kC4, 1, 0, 0x71)}, {Fx(kS3mRetrig, 0)}}, {48, 48, 48, 24}, two},
          {"S00 as SC1", {{Note(kC4, 1, 0, 0xC1)}, {Fx(kS3mSpecial, 0)}}, {48, 48, 48, 0}, two},
      },
      HeardVolume);
  ExpectTicks(
      {
          {"E00 and F00 after D04",
           {{Note(kC4, 1, kS3mVolumeSlide, 0x04)}, {Fx(kS3mSlideDown, 0)}, {Fx(kS3mSlideUp, 0)}},
           {kC4Period, kC4Period, kC4Period, kC4Period + 16, kC4Period + 16, kC4Period},
           two},
          {"J00", {{Note(kC4, 1, 0, 0x47)}, {Fx(kS3mArpeggio, 0)}}, {kC4Period, kC4Period, kC4Period, kE4Period}, two},
          {"G00 keeps G08",
           {{Note(kC4)}, {Note(kC5, 1, kS3mTonePorta, 0x08)}, {Fx(kS3mVolumeSlide, 0x01)}, {Fx(kS3mTonePorta, 0)}},
           {1712, 1712, 1712, 1680, 1680, 1680, 1680, 1648},
           two},
          {"U00 keeps H48's speed and depth",
           {{Note(kC4, 1, kS3mVibrato, 0x48)}, {Fx(kS3mVolumeSlide, 0x01)}, {Fx(kS3mFineVibrato, 0)}},
           {1712, 1712, 1712, 1712, 1718, 1718},
           two},
      },
      HeardPeriod);
  ExpectTicks({{"O00 keeps O02",
                {{Note(kC4, 3, kS3mOffset, 0x02)}, {Fx(kS3mVolumeSlide, 0x03)}, {Note(kC4, 3, kS3mOffset, 0)}},
                {512, 512, 512},
                {.speed = 1}}},
              FrameOf);
  ExpectTicks({{"T00 keeps T12",
                {{Fx(kS3mTempo, 0x12)}, {Fx(kS3mVolumeSlide, 0x05)}, {Fx(kS3mTempo, 0)}},
                {125, 127, 127, 127, 127, 129},
                two}},
              TempoOf);
}

// Dxy slides the volume on the ticks after the first: up by x when y is 0, else down by y. DxF
// and DFy slide up x or down y on the first tick alone; D0F and DF0 slide on every tick, the
// first too, as every slide does with fast slides (flag 0x40, or a file of Scream Tracker 3.00).
// In a file Scream Tracker 3 saved, K and L leave their volume slide out of the first tick, fine
// slides too.
TEST(ScreamTracker, VolumeSlides) {
  const Header fast = {.flags = kS3mFastSlidesFlag};
  const Header fast_other = {.flags = kS3mFastSlidesFlag, .version = kOtherTracker};
  ExpectTicks(
      {
          {"D04", {{Note(kC4, 1, kS3mVolumeSlide, 0x04)}}, {48, 44, 40, 36}},
          {"D40", {{Note(kC4, 1, kS3mVolumeSlide, 0x40, 56)}}, {56, 60, 64, 64}},
          {"D82 slides down", {{Note(kC4, 1, kS3mVolumeSlide, 0x82)}}, {48, 46, 44, 42}},
          {"D3F", {{Note(kC4, 1, kS3mVolumeSlide, 0x3F)}}, {51, 51, 51, 51}},
          {"DF3", {{Note(kC4, 1, kS3mVolumeSlide, 0xF3)}}, {45, 45, 45, 45}},
          {"DFF slides up", {{Note(kC4, 1, kS3mVolumeSlide, 0xFF)}}, {63, 63, 63, 63}},
          {"D0F", {{Note(kC4, 1, kS3mVolumeSlide, 0x0F)}}, {33, 18, 3, 0}},
          {"DF0", {{Note(kC4, 1, kS3mVolumeSlide, 0xF0, 10)}}, {25, 40, 55, 64}},
          {"D04 with fast slides", {{Note(kC4, 1, kS3mVolumeSlide, 0x04)}}, {44, 40, 36, 32}, fast},
          {"D04 from Scream Tracker 3.00",
           {{Note(kC4, 1, kS3mVolumeSlide, 0x04)}},
           {44, 40, 36, 32},
           {.version = kScreamTracker300}},
          {"D3F with fast slides", {{Note(kC4, 1, kS3mVolumeSlide, 0x3F)}}, {51, 51, 51, 51}, fast},
          {"K04 with fast slides", {{Note(kC4, 1, kS3mVibratoSlide, 0x04)}}, {48, 44, 40, 36}, fast},
          {"K04 with fast slides, another tracker's",
           {{Note(kC4, 1, kS3mVibratoSlide, 0x04)}},
           {44, 40, 36, 32},
           fast_other},
          {"LF3", {{Note(kC4, 1, kS3mPortaSlide, 0xF3)}}, {48, 48, 48, 48}},
          {"LF3, another tracker's",
           {{Note(kC4, 1, kS3mPortaSlide, 0xF3)}},
           {45, 45, 45, 45},
           {.version = kOtherTracker}},
      },
      HeardVolume);
}

// Exx and Fxx below E0 slide the period by 4 x xx on each tick after the first; EFx and FFx by
// 4 x x, EEx and FEx by x, on the first tick alone. Periods stop at 32767, or with the Amiga
// limits (flag 0x10) within 452..3424. A period slid to 0 silences the channel until its next
// note, and one slid below 64 is heard at 64.
TEST(ScreamTracker, PitchSlides) {
  const Header amiga = {.flags = kS3mAmigaLimitsFlag};
  ExpectTicks(
      {
          {"E08", {{Note(kC4, 1, kS3mSlideDown, 0x08)}}, {1712, 1744, 1776, 1808}},
          {"F08", {{Note(kC4, 1, kS3mSlideUp, 0x08)}}, {1712, 1680, 1648, 1616}},
          {"EDF", {{Note(kC4, 1, kS3mSlideDown, 0xDF)}}, {1712, 2604, 3496, 4388}},
          {"EF3", {{Note(kC4, 1, kS3mSlideDown, 0xF3)}}, {1724, 1724, 1724, 1724}},
          {"FF3", {{Note(kC4, 1, kS3mSlideUp, 0xF3)}}, {1700, 1700, 1700, 1700}},
          {"EE3", {{Note(kC4, 1, kS3mSlideDown, 0xE3)}}, {1715, 1715, 1715, 1715}},
          {"FE3", {{Note(kC4, 1, kS3mSlideUp, 0xE3)}}, {1709, 1709, 1709, 1709}},
          {"EDF up to 32767",
           {{Note(kC1, 6, kS3mSlideDown, 0xDF)}},
           {28634, 29526, 30418, 31310, 32202, 32767},
           {.speed = 6}},
          {"E40 from D-3", {{Note(kD3, 1, kS3mSlideDown, 0x40)}}, {3048, 3304, 3560, 3816}},
          {"E40 from D-3 with the Amiga limits",
           {{Note(kD3, 1, kS3mSlideDown, 0x40)}},
           {3048, 3304, 3424, 3424},
           amiga},
          {"F40 from C-5 with the Amiga limits", {{Note(kC5, 1, kS3mSlideUp, 0x40)}}, {856, 600, 452, 452}, amiga},
      },
      HeardPeriod);
  const Rows past_zero = {
      {Note(kC7, 1, kS3mSlideUp, 0x10)}, {Fx(kS3mSlideUp, 0)}, {Fx(kS3mSlideDown, 0x08)}, {Note(kC4, 0)}};
  ExpectTicks({{"F10 from C-7, E08, then a note",
                past_zero,
                {214, 150, 86, 64, 64, 0, 0, 0, 0, 0, 0, 0, 1712, 1712, 1712, 1712}}},
              HeardPeriod);
  ExpectTicks(
      {{"F10 from C-7, E08, then a note", past_zero, {48, 48, 48, 48, 48, 0, 0, 0, 0, 0, 0, 0, 48, 48, 48, 48}}},
      HeardVolume);
}

// On the row after an arpeggio, a pitch slide starts from the arpeggio's last note; a tone
// portamento, or a slide a row later, from the note's own period.
TEST(ScreamTracker, APitchSlideAfterAnArpeggioStartsFromItsLastNote) {
  const Header three = {.speed = 3};
  const std::vector<S3mCell> j47 = {Note(kC4, 1, kS3mArpeggio, 0x47)};
  ExpectTicks(
      {
          {"F01", {j47, {Fx(kS3mSlideUp, 0x01)}}, {1712, 1356, 1140, 1140, 1136, 1132}, three},
          {"FF1", {j47, {Fx(kS3mSlideUp, 0xF1)}}, {1712, 1356, 1140, 1136, 1136, 1136}, three},
          {"G01 to C-5", {j47, {Note(kC5, 1, kS3mTonePorta, 0x01)}}, {1712, 1356, 1140, 1712, 1708, 1704}, three},
          {"E01 after an empty row",
           {j47, {}, {Fx(kS3mSlideDown, 0x01)}},
           {1712, 1356, 1140, 1712, 1712, 1712, 1712, 1716, 1720},
           three},
      },
      HeardPeriod);
}

// Gxx slides by 4 x xx a tick after the first towards its note's period and stays there. A new
// instrument number beside it lends the channel its volume but leaves the sample playing.
TEST(ScreamTracker, TonePortamentoStopsAtItsNote) {
  ExpectTicks(
      {
          {"G40 up to C-5",
           {{Note(kC4)}, {Note(kC5, 1, kS3mTonePorta, 0x40)}, {Fx(kS3mTonePorta, 0)}},
           {1712, 1712, 1712, 1712, 1712, 1456, 1200, 944, 944, 856, 856, 856}},
          {"G40 down to C-4",
           {{Note(kC5)}, {Note(kC4, 1, kS3mTonePorta, 0x40)}, {Fx(kS3mTonePorta, 0)}},
           {856, 856, 856, 856, 856, 1112, 1368, 1624, 1624, 1712, 1712, 1712}},
      },
      HeardPeriod);
  const Rows new_instrument = {{Note(kC4)}, {Note(kC5, 2, kS3mTonePorta, 0x40)}};
  ExpectTicks({{"with instrument 2", new_instrument, {48, 48, 48, 48, 32, 32, 32, 32}}}, HeardVolume);
  ExpectTicks({{"with instrument 2", new_instrument, {1, 1, 1, 1, 1, 1, 1, 1}}}, SampleOf);
  ExpectTicks({{"with instrument 2", new_instrument, {0, 0, 0, 0, 0, 0, 0, 0}}}, VoiceOf);
}

// Hxy moves the period heard by wave x y / 32, Uxy by wave x y / 128, the wave being 255 at its
// top, and the phase moving by 4x after each tick but a row's first, which plays the wave where
// it stands. S3x chooses sine, ramp down or square. Rxy moves the volume heard by wave x y / 128,
// within 0..64, and S4x chooses its wave.
TEST(ScreamTracker, VibratoAndTremoloFollowTheirWaves) {
  ExpectTicks(
      {
          {"H48, H00", {{Note(kC4, 1, kS3mVibrato, 0x48)}, {Fx(kS3mVibrato, 0)}}, {0, 0, 24, 45, 58, 58, 63, 58}},
          {"U48, U00",
           {{Note(kC4, 1, kS3mFineVibrato, 0x48)}, {Fx(kS3mFineVibrato, 0)}},
           {0, 0, 6, 11, 14, 14, 15, 14}},
          {"H8F into the lower half",
           {{Note(kC4, 1, kS3mVibrato, 0x8F)}, {Fx(kS3mVibrato, 0)}},
           {0, 0, 84, 119, 84, 84, 0, -85}},
          {"S31 ramp", {{Note(kC4, 1, kS3mSpecial, 0x31)}, {Fx(kS3mVibrato, 0x48)}}, {0, 0, 0, 0, -1, -1, -9, -17}},
          {"S32 square", {{Note(kC4, 1, kS3mSpecial, 0x32)}, {Fx(kS3mVibrato, 0x48)}}, {0, 0, 0, 0, 63, 63, 63, 63}},
      },
      PeriodDeltaOf);
  ExpectTicks(
      {
          {"R48, R00", {{Note(kC4, 2, kS3mTremolo, 0x48)}, {Fx(kS3mTremolo, 0)}}, {32, 32, 38, 43, 46, 46, 47, 46}},
          {"R4F up to 64", {{Note(kC4, 1, kS3mTremolo, 0x4F, 60)}}, {60, 60, 64, 64}},
          {"S42, RF8 down to 0",
           {{Note(kC4, 1, kS3mSpecial, 0x42, 10)}, {Fx(kS3mTremolo, 0xF8)}, {Fx(kS3mTremolo, 0)}},
           {10, 10, 10, 10, 25, 25, 25, 25, 0, 0, 0, 25}},
      },
      HeardVolume);
}

// Ixy lets the volume be heard for x + 1 ticks, then not for y + 1, counting every tick that
// has the command, across rows.
TEST(ScreamTracker, TremorCountsAcrossRows) {
  ExpectTicks(
      {
          {"I21, I00, I00",
           {{Note(kC4, 1, kS3mTremor, 0x21)}, {Fx(kS3mTremor, 0)}, {Fx(kS3mTremor, 0)}},
           {48, 48, 48, 0, 0, 48, 48, 48, 0, 0, 48, 48}},
          {"I21, an empty row, I21",
           {{Note(kC4, 1, kS3mTremor, 0x21)}, {}, {Fx(kS3mTremor, 0x21)}},
           {48, 48, 48, 0, 48, 48, 48, 48, 0, 48, 48, 48}},
      },
      HeardVolume);
}

// Jxy plays the note, x semitones above it and y above it by turns, on ticks 0, 1 and 2 modulo
// 3 of each row, at the sample's rate.
TEST(ScreamTracker, ArpeggioPlaysTheNoteAndTwoAbove) {
  ExpectTicks(
      {
          {"J47, J00",
           {{Note(kC4, 1, kS3mArpeggio, 0x47)}, {Fx(kS3mArpeggio, 0)}},
           {kC4Period, kE4Period, kG4Period, kC4Period, kC4Period, kE4Period, kG4Period, kC4Period}},
          {"J0C", {{Note(kC4, 1, kS3mArpeggio, 0x0C)}}, {kC4Period, kC4Period, kC5Period, kC4Period}},
          {"J47 an octave up",
           {{Note(kC4, 4, kS3mArpeggio, 0x47)}},
           {kC4Period / 2, kE4Period / 2, kG4Period / 2, kC4Period / 2}},
      },
      HeardPeriod);
}

// Qxy restarts the sample from its start every y ticks, counting every tick that has the
// command across rows, the first time y ticks after the note or the command's first tick, and
// changes the volume by x's entry in Scream Tracker's table.
TEST(ScreamTracker, RetriggersCountAcrossRows) {
  ExpectTicks({{"Q03, Q00", {{Note(kC4, 1, kS3mRetrig, 0x03)}, {Fx(kS3mRetrig, 0)}}, {0, 0, 0, 1, 1, 1, 0, 0}},
               {"Q02 after the note's row", {{Note(kC4)}, {Fx(kS3mRetrig, 0x02)}}, {0, 0, 0, 0, 0, 0, 1, 1}}},
              VoiceOf);
  ExpectTicks({{"Q02 after O02, then a note",
                {{Note(kC4, 3, kS3mOffset, 0x02)}, {Fx(kS3mRetrig, 0x02)}, {Note(kC4, 0)}},
                {512, 512, 512, 512, 512, 512, 0, 0, 512}}},
              FrameOf);
  struct VolumeCase {
    std::uint8_t parameter;
    std::uint8_t before;
    std::int32_t after;
  };
  const VolumeCase volumes[] = {{0x01, 30, 30}, {0x11, 30, 29}, {0x21, 30, 28}, {0x31, 30, 26}, {0x41, 30, 22},
                                {0x51, 30, 14}, {0x51, 10, 0},  {0x61, 30, 20}, {0x71, 30, 15}, {0x81, 30, 30},
                                {0x91, 30, 31}, {0xA1, 30, 32}, {0xB1, 30, 34}, {0xC1, 30, 38}, {0xD1, 30, 46},
                                {0xD1, 60, 64}, {0xE1, 30, 45}, {0xF1, 30, 60}, {0xF1, 40, 64}};
  std::vector<Case> cases;
  for (const VolumeCase& v : volumes) {
    char name[16];
    std::snprintf(name, sizeof name, "Q%02X from %d", v.parameter, v.before);
    cases.push_back({name, {{Note(kC4, 1, kS3mRetrig, v.parameter, v.before)}}, {v.before, v.after}});
  }
  ExpectTicks(cases, HeardVolume);
}

// Oxx starts a note xx x 256 frames into its sample, and later notes without an instrument
// number start there too, the offset not added up; an instrument number starts them from 0
// again. Past a looped sample's end the offset wraps within the loop; past the end of a sample
// without a loop nothing sounds.
TEST(ScreamTracker, SampleOffsetsStayUntilAnInstrumentNumber) {
  const Header one = {.speed = 1};
  ExpectTicks(
      {
          {"O02, a note, a note with its instrument",
           {{Note(kC4, 3, kS3mOffset, 0x02)}, {Note(kC4, 0)}, {Note(kC4, 3)}},
           {512, 512, 0},
           one},
          {"O01, then O02 without instrument",
           {{Note(kC4, 3, kS3mOffset, 0x01)}, {Note(kC4, 0, kS3mOffset, 0x02)}},
           {256, 512},
           one},
          {"O02, a lone instrument number, a note",
           {{Note(kC4, 3, kS3mOffset, 0x02)}, {Lone(3)}, {Note(kC4, 0)}},
           {512, 512, 0},
           one},
          {"O0F", {{Note(kC4, 3, kS3mOffset, 0x0F)}}, {3840}, one},
          {"O10 past the end", {{Note(kC4, 3, kS3mOffset, 0x10)}}, {-1}, one},
          {"O02 inside a loop", {{Note(kC4, 5, kS3mOffset, 0x02)}}, {512}, one},
          {"O03 past the loop's end", {{Note(kC4, 5, kS3mOffset, 0x03)}}, {368}, one},
          {"O04 past the sample's end", {{Note(kC4, 5, kS3mOffset, 0x04)}}, {224}, one},
      },
      FrameOf);
}

// A note cut (^^) and SCx (x > 0) on tick x silence the channel until its next note: a volume
// alone, or a retrigger, does not bring it back. SC0 does nothing.
TEST(ScreamTracker, NoteCutsSilenceTheChannelUntilItsNextNote) {
  const Header three = {.speed = 3};
  ExpectTicks(
      {
          {"^^, a volume, Q01, a note",
           {{Note(kC4)}, {Cut()}, {Volume(40)}, {Fx(kS3mRetrig, 0x01)}, {Note(kC4, 0)}},
           {48, 48, 48, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 40, 40},
           three},
          {"SC2, an empty row, a note",
           {{Note(kC4, 1, kS3mSpecial, 0xC2)}, {}, {Note(kC4, 0)}},
           {48, 48, 0, 0, 0, 0, 48, 48, 48},
           three},
          {"SC0", {{Note(kC4, 1, kS3mSpecial, 0xC0)}}, {48, 48, 48}, three},
      },
      HeardVolume);
}

// SDx (x > 0) plays its row's note, instrument number and volume on tick x, the note before
// playing on until then; SD0 and a delay past the row's last tick never play them.
TEST(ScreamTracker, NoteDelaysPlayTheCellOnTheirTick) {
  const auto delayed = [](std::uint8_t parameter) -> Rows {
    return {{Note(kC4)}, {Note(kC5, 2, kS3mSpecial, parameter, 20)}};
  };
  ExpectTicks({{"SD2", delayed(0xD2), {1712, 1712, 1712, 1712, 1712, 1712, 856, 856}},
               {"SD0", delayed(0xD0), {1712, 1712, 1712, 1712, 1712, 1712, 1712, 1712}},
               {"SD4", delayed(0xD4), {1712, 1712, 1712, 1712, 1712, 1712, 1712, 1712}}},
              HeardPeriod);
  ExpectTicks({{"SD2", delayed(0xD2), {48, 48, 48, 48, 48, 48, 20, 20}},
               {"SD0", delayed(0xD0), {48, 48, 48, 48, 48, 48, 48, 48}},
               {"SD4", delayed(0xD4), {48, 48, 48, 48, 48, 48, 48, 48}}},
              HeardVolume);
  ExpectTicks({{"SD2", delayed(0xD2), {1, 1, 1, 1, 1, 1, 2, 2}}}, SampleOf);
}

// Bxx jumps to the file's order position xx, where skip markers lead on to the next pattern;
// Cxy breaks to row 10x + y of the next position, or of Bxx's on the same row. SB0 marks a loop's
// start, SBx goes back there x times, and a new pattern starts its loops at row 0. The first SEx
// not 0 on a row plays it x more times, and S6x makes each play x ticks longer; each repeat runs
// the row's first-tick commands again, without a new note.
TEST(ScreamTracker, PatternFlow) {
  struct TraceCase {
    const char* name;
    Rows first, second;
    int rows;
    const char* expected;
  };
  const TraceCase cases[] = {
      {"B03", {{Fx(kS3mJump, 3)}}, {}, 3, "0:0 2:0 2:1"},
      {"B01 on a skip marker", {{Fx(kS3mJump, 1)}}, {}, 3, "0:0 1:0 1:1"},
      {"C12", {{Fx(kS3mBreak, 0x12)}}, {}, 3, "0:0 1:12 1:13"},
      {"B03 with C05", {{Fx(kS3mJump, 3), Fx(kS3mBreak, 0x05)}}, {}, 3, "0:0 2:5 2:6"},
      {"C05 with B03", {{Fx(kS3mBreak, 0x05), Fx(kS3mJump, 3)}}, {}, 3, "0:0 2:5 2:6"},
      {"SB0, SB2", {{}, {Fx(kS3mSpecial, 0xB0)}, {Fx(kS3mSpecial, 0xB2)}}, {}, 8, "0:0 0:1 0:2 0:1 0:2 0:1 0:2 0:3"},
      {"SB1 in the next pattern",
       {{}, {}, {Fx(kS3mSpecial, 0xB0)}, {Fx(kS3mBreak, 0)}},
       {{}, {Fx(kS3mSpecial, 0xB1)}},
       9,
       "0:0 0:1 0:2 0:3 1:0 1:1 1:0 1:1 1:2"},
      {"SE2", {{}, {Fx(kS3mSpecial, 0xE2)}}, {}, 3, "0:0 0:1x12 0:2"},
      {"SE2, SE3", {{}, {Fx(kS3mSpecial, 0xE2), Fx(kS3mSpecial, 0xE3)}}, {}, 3, "0:0 0:1x12 0:2"},
      {"SE0, SE3", {{}, {Fx(kS3mSpecial, 0xE0), Fx(kS3mSpecial, 0xE3)}}, {}, 3, "0:0 0:1x16 0:2"},
      {"S62", {{}, {Fx(kS3mSpecial, 0x62)}}, {}, 3, "0:0 0:1x6 0:2"},
      {"S62, SE1", {{}, {Fx(kS3mSpecial, 0x62), Fx(kS3mSpecial, 0xE1)}}, {}, 3, "0:0 0:1x12 0:2"},
  };
  for (const TraceCase& c : cases) {
    S3mModule module = SongOf(c.first);
    module.Orders = {0, kS3mSkipOrder, 1, 2};
    for (std::size_t r = 0; r < c.second.size(); ++r) {
      for (std::size_t ch = 0; ch < c.second[r].size(); ++ch) {
        tools::CellAt(module, 1, static_cast<int>(r), static_cast<int>(ch)) = c.second[r][ch];
      }
    }
    tools::CellAt(module, 2, 0, 0);
    LoadedSong loaded = Play(module);
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(RowTrace(*loaded.song, c.rows, false), c.expected) << c.name;
  }
  const Rows repeated = {{Note(kC4, 1, kS3mSlideUp, 0xF1), Fx(kS3mSpecial, 0xE2)}};
  ExpectTicks({{"FF1 with SE2", repeated, {1708, 1708, 1704, 1704, 1700, 1700}, {.speed = 2}}}, HeardPeriod);
  ExpectTicks({{"FF1 with SE2", repeated, {0, 0, 0, 0, 0, 0}, {.speed = 2}}}, VoiceOf);
  ExpectTicks({{"DF1 with SE2",
                {{Note(kC4, 1, kS3mVolumeSlide, 0xF1), Fx(kS3mSpecial, 0xE2)}},
                {47, 47, 46, 46, 45, 45},
                {.speed = 2}}},
              HeardVolume);
}

// Axx sets the speed (A00 nothing). Txx from T20 on sets the tempo; T0x slides it down by x and
// T1x up by x on each tick after the first, up to 255. Vxx sets the global volume up to 64.
// S8x pans to x x 17, Xxx to xx x 2 up to X80, and XA4 (surround) to the centre.
TEST(ScreamTracker, SpeedTempoGlobalVolumeAndPanning) {
  for (const auto& [parameter, expected] : {std::pair{0x02, "0:0 0:1x2 0:2x2"}, std::pair{0x00, "0:0 0:1 0:2"}}) {
    LoadedSong loaded = Play(SongOf({{}, {Fx(kS3mSpeed, static_cast<std::uint8_t>(parameter))}}));
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(RowTrace(*loaded.song, 3, false), expected) << "A" << parameter;
  }
  ExpectTicks(
      {
          {"T20", {{Fx(kS3mTempo, 0x20)}}, {32, 32, 32, 32}},
          {"TFF", {{Fx(kS3mTempo, 0xFF)}}, {255, 255, 255, 255}},
          {"T1F", {{Fx(kS3mTempo, 0x1F)}}, {125, 140, 155, 170}},
          {"T1F up to 255", {{Fx(kS3mTempo, 0x1F)}}, {250, 255, 255, 255}, {.tempo = 250}},
          {"T05", {{Fx(kS3mTempo, 0x05)}}, {125, 120, 115, 110}},
          {"T05 down to 33", {{Fx(kS3mTempo, 0x05)}}, {40, 35, 33, 33}, {.tempo = 40}},
      },
      TempoOf);
  ExpectTicks({{"V20, V41", {{Fx(kS3mGlobalVolume, 0x20)}, {Fx(kS3mGlobalVolume, 0x41)}}, {32, 32}, {.speed = 1}},
               {"V40", {{Fx(kS3mGlobalVolume, 0x40)}}, {64}, {.speed = 1}}},
              GlobalVolumeOf);
  // Channel 0 starts on the left, at 3 x 17.
  ExpectTicks({{"S80", {{Fx(kS3mSpecial, 0x80)}}, {0}},
               {"S84", {{Fx(kS3mSpecial, 0x84)}}, {68}},
               {"S8F", {{Fx(kS3mSpecial, 0x8F)}}, {255}},
               {"X00", {{Fx(kS3mPanning, 0x00)}}, {0}},
               {"X40", {{Fx(kS3mPanning, 0x40)}}, {128}},
               {"X80", {{Fx(kS3mPanning, 0x80)}}, {255}},
               {"XA4", {{Fx(kS3mPanning, 0xA4)}}, {128}},
               {"X81", {{Fx(kS3mPanning, 0x81)}}, {51}}},
              PanningOf);
}

// The file's master volume (16..64; louder ones play as 64) scales every note's volume as an
// envelope would. A mono file plays every channel in the centre, whatever pannings it stores.
TEST(ScreamTracker, MasterVolumeAndMono) {
  for (const auto& [master, expected] : {std::pair{48, 48}, std::pair{10, 16}, std::pair{64, 64}, std::pair{100, 64}}) {
    S3mModule module = SongOf({{Note(kC4)}});
    module.MasterVolume = static_cast<std::uint8_t>(master);
    LoadedSong loaded = Play(module);
    ASSERT_TRUE(loaded.ok);
    PlayTicks(*loaded.song, 1);
    EXPECT_EQ(loaded.song->Channels[0].VolEnvValue, expected) << "master volume " << master;
  }
  for (const bool stereo : {true, false}) {
    S3mModule module = SongOf({{Note(kC4), Note(kC4)}});
    module.Stereo = stereo;
    module.DefaultPanning = true;
    module.Panning[0] = kS3mPanningGiven | 0;
    module.Panning[1] = kS3mPanningGiven | 15;
    LoadedSong loaded = Play(module);
    ASSERT_TRUE(loaded.ok);
    PlayTicks(*loaded.song, 1);
    EXPECT_EQ(loaded.song->Channels[0].Panning, stereo ? 0 : 128) << "stereo " << stereo;
    EXPECT_EQ(loaded.song->Channels[1].Panning, stereo ? 255 : 128) << "stereo " << stereo;
  }
}

}  // namespace
}  // namespace player::test
