// ProTracker's rules for four-channel MOD files, tick by tick: periods from its table and its
// limits, the PAL clock, speed and tempo, sample swaps, sample offsets, loops and delays,
// retriggers, arpeggio, vibrato and tremolo, tone portamento, volume and the Amiga's panning.
// Each test writes a small MOD file in code and watches one channel or song field per tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/mix/mixer.h"
#include "engine/model/xm_format.h"
#include "engine/playback/pitch.h"
#include "engine/playback/sequencer.h"
#include "engine/playback/sequencer_fixture.h"
#include "tools/mod_writer.h"

namespace player::test {
namespace {

using tools::ModCell;
using tools::ModModule;
using tools::ModPeriod;
using tools::ModSample;
using tools::WriteMod;

// ProTracker's notes as the MOD writer counts them: C-1 is 0, B-3 is 35.
constexpr int kC1 = 0;
constexpr int kC2 = 12;
constexpr int kD2 = 14;
constexpr int kC3 = 24;
constexpr int kD3 = 26;
constexpr int kB3 = 35;

ModCell Note(int note, std::uint8_t sample = 1, std::uint8_t effect = 0, std::uint8_t parameter = 0) {
  return {ModPeriod(note), sample, effect, parameter};
}
ModCell Fx(std::uint8_t effect, std::uint8_t parameter) { return {0, 0, effect, parameter}; }
ModCell Ext(std::uint8_t x, std::uint8_t y) { return Fx(kExtended, static_cast<std::uint8_t>(x << 4 | y)); }
ModCell Speed(std::uint8_t speed) { return Fx(kSpeedTempo, speed); }
// An instrument number without a note.
ModCell Lone(std::uint8_t sample, std::uint8_t effect = 0, std::uint8_t parameter = 0) {
  return {0, sample, effect, parameter};
}

ModSample Tone(std::uint32_t bytes, std::uint32_t loop_start, std::uint32_t loop_length, std::uint8_t volume,
               std::uint8_t finetune = 0) {
  ModSample sample;
  sample.Data.assign(bytes, 40);
  sample.LoopStart = loop_start;
  sample.LoopLength = loop_length;
  sample.Volume = volume;
  sample.Finetune = finetune;
  return sample;
}

// The samples of every test module, by number:
//   1: 1000 frames looped whole, volume 48
//   2: 64 frames looping over their second half, volume 32
//   3: 200 frames without a loop, volume 64
//   4: 1000 frames looped whole, volume 40, finetune +7
//   5: 1000 frames looped over frames 200..600, volume 20, finetune -8
//   6: 4000 frames without a loop, volume 64
std::vector<ModSample> TestSamples() {
  return {Tone(1000, 0, 1000, 48),    Tone(64, 32, 32, 32),        Tone(200, 0, 0, 64),
          Tone(1000, 0, 1000, 40, 7), Tone(1000, 200, 400, 20, 8), Tone(4000, 0, 0, 64)};
}

using Rows = std::vector<std::vector<ModCell>>;  // per row, the cells of channels 0, 1, ...

// A four-channel "M.K." file with the test samples, playing `rows` from row 0 of pattern 0, and
// pattern 1 (empty but for `second`) in order position 1.
ModModule SongOf(const Rows& rows, const Rows& second = {}) {
  ModModule module;
  module.Samples = TestSamples();
  module.Orders = {0, 1};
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

LoadedSong Play(const ModModule& module) {
  LoadedSong loaded = LoadModule(WriteMod(module).Bytes);
  EXPECT_TRUE(loaded.ok) << loaded.Refusal();
  if (loaded.ok) {
    EXPECT_NE(loaded.module->Rules & kProTrackerRules, 0);
  }
  return loaded;
}

// ProTracker's periods, four times over as the engine keeps them.
std::vector<std::int32_t> Pt(std::vector<std::int32_t> periods) {
  for (std::int32_t& period : periods) period *= 4;
  return periods;
}

// What the first channel plays.
std::int32_t HeardPeriod(const Song& s) { return s.Channels[0].Period + s.Channels[0].PeriodDelta; }
std::int32_t PeriodDeltaOf(const Song& s) { return s.Channels[0].PeriodDelta; }
std::int32_t HeardVolume(const Song& s) { return s.Channels[0].Volume + s.Channels[0].VolumeDelta; }
std::int32_t VoiceOf(const Song& s) { return VoiceInPair(s, 0); }
std::int32_t TargetOf(const Song& s) { return s.Channels[0].PortaTarget; }
// The number of the sample its voice plays, 0 while the voice is idle.
std::int32_t SampleOf(const Song& s) {
  const Sample* playing = s.Channels[0].Voice->SampleRef;
  for (std::uint32_t i = 0; i < s.Module->InstrumentCount; ++i) {
    if (s.Module->Instruments[i].SampleRefs[0] == playing) return static_cast<std::int32_t>(i) + 1;
  }
  return 0;
}
// The frame its voice plays, -1 while the voice is idle.
std::int32_t FrameOf(const Song& s) {
  const Voice& voice = *s.Channels[0].Voice;
  return voice.SampleRef == nullptr ? -1 : voice.Position;
}

struct Case {
  const char* name;
  Rows rows;
  std::vector<std::int32_t> expected;  // the probe after each tick
  Rows second = {};                    // pattern 1's rows
};

// Whether the voices play on between the ticks, as they do when a song is heard, or stand
// still, so that a note's start frame stays to be seen.
enum class Voices { kStill, kPlaying };

void ExpectTicks(const std::vector<Case>& cases, const std::function<std::int32_t(const Song&)>& probe,
                 Voices voices = Voices::kStill) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedSong loaded = Play(SongOf(c.rows, c.second));
    ASSERT_TRUE(loaded.ok);
    Song& song = *loaded.song;
    std::vector<std::int32_t> seen;
    for (std::size_t t = 0; t < c.expected.size(); ++t) {
      SequenceTick(song, false);
      if (voices == Voices::kPlaying) AdvanceVoices(song, song.TickFramesLeft);
      seen.push_back(probe(song));
    }
    EXPECT_EQ(seen, c.expected);
  }
}

// The periods are those the ProTracker documents print for each finetune (Modfil11.txt, section
// 4.0). A lone instrument number loads its sample's finetune for the notes after it, but leaves
// the note that plays as it is; so does E5y without a note.
TEST(ProTracker, NotesPlayTheTablePeriodOfTheirFinetune) {
  ExpectTicks({{"one row a tick",
                {{Note(kC1), {}, {}, Speed(1)},
                 {Note(kC2)},
                 {Note(kB3)},
                 {Note(kC2, 4)},
                 {Note(kB3, 4)},
                 {Note(kC1, 5)},
                 {Note(kB3, 5)},
                 {Note(kC2, 1, kExtended, 0x57)},
                 {Note(kC1, 4, kExtended, 0x58)},
                 {Lone(4)},
                 {Note(kC2, 0)},
                 {Ext(5, 8)},
                 {Note(kC2, 0)},
                 {Note(kC2, 4)}},
                Pt({856, 428, 113, 407, 108, 907, 120, 407, 907, 907, 407, 407, 453, 407})}},
              HeardPeriod);
}

// 1xx never slides above B-3 (period 113) nor 2xx below C-1 (856), whatever the finetune: a
// note above B-3 at finetune +7 (108) falls back to 113 as soon as it slides.
TEST(ProTracker, PortamentosStopAtB3AndC1) {
  ExpectTicks({{"140 from C-3", {{Note(kC3, 1, kPortaUp, 0x40)}}, Pt({214, 150, 113, 113, 113, 113})},
               {"2FF from C-2", {{Note(kC2, 1, kPortaDown, 0xFF)}}, Pt({428, 683, 856, 856, 856, 856})},
               {"101 from B-3 at finetune +7", {{Note(kB3, 4, kPortaUp, 0x01)}}, Pt({108, 113, 113})},
               {"E11 on B-3, E21 on C-1",
                {{Note(kB3, 1, kExtended, 0x11)}, {Note(kC1, 1, kExtended, 0x21)}},
                Pt({113, 113, 113, 113, 113, 113, 856})}},
              HeardPeriod);
}

// Paula plays a period p at the PAL clock of 3546895 Hz over p; its period register holds 16
// bits, and a period of 0 counts as 65536.
TEST(ProTracker, VoicesStepAtThePalRateOfThePeriod) {
  const auto step_of = [](ResamplingStep step) { return step.Int + step.Frac / 4294967296.0; };
  struct StepCase {
    std::int32_t period;  // ProTracker's
    std::uint32_t rate;
    double hertz;
  };
  const StepCase cases[] = {{428, 48000, 3546895.0 / 428},
                            {113, 44100, 3546895.0 / 113},
                            {1, 8000, 3546895.0},
                            {0, 48000, 3546895.0 / 65536},
                            {65536 + 428, 48000, 3546895.0 / 428}};
  for (const StepCase& c : cases) {
    EXPECT_NEAR(step_of(PaulaStep(4 * c.period, c.rate)), c.hertz / c.rate, 1e-9) << c.period << " at " << c.rate;
  }
  // An arpeggio from B-3 one semitone up reads the table's zero: the voice steps at 65536's rate.
  LoadedSong loaded = Play(SongOf({{Note(kB3, 1, kArpeggio, 0x10)}}));
  ASSERT_TRUE(loaded.ok);
  Song& song = *loaded.song;
  const Voice& voice = *song.Channels[0].Voice;
  PlayTicks(song, 1);
  EXPECT_NEAR(step_of({voice.StepInt, voice.StepFrac}), 3546895.0 / 113 / kOutputRate, 1e-9);
  PlayTicks(song, 1);
  EXPECT_EQ(HeardPeriod(song), 0);
  EXPECT_NEAR(step_of({voice.StepInt, voice.StepFrac}), 3546895.0 / 65536 / kOutputRate, 1e-9);
}

// Fxx below 20 sets the speed, from 20 on the tempo, F00 nothing. A new tempo lasts from the
// next tick on: the tick that sets it keeps the length of the tempo before (TempoChange.mod).
TEST(ProTracker, SpeedAndTempoCommands) {
  struct TraceCase {
    const char* name;
    std::uint8_t parameter;
    const char* rows;
  };
  const TraceCase traces[] = {{"F03", 0x03, "0:0 0:1x3 0:2x3"},
                              {"F1F", 0x1F, "0:0 0:1x31 0:2x31"},
                              {"F20 leaves the speed", 0x20, "0:0 0:1 0:2"},
                              {"F00", 0x00, "0:0 0:1 0:2"}};
  for (const TraceCase& c : traces) {
    LoadedSong loaded = Play(SongOf({{}, {Speed(c.parameter)}}));
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(RowTrace(*loaded.song, 3, false), c.rows) << c.name;
  }
  const auto tick_frames = [](const Song& s) { return static_cast<std::int32_t>(s.TickFramesLeft); };
  ExpectTicks({{"F20", {{}, {Speed(0x20)}}, {960, 960, 960, 960, 960, 960, 960, 3750, 3750}},
               {"FFF at speed 1, on each row", {{Speed(1)}, {Speed(0xFF)}, {Speed(0x20)}}, {960, 960, 470, 3750}},
               {"F00", {{}, {Speed(0)}}, {960, 960, 960, 960, 960, 960, 960, 960}}},
              tick_frames);
}

// An instrument number without a note loads the sample's volume (and finetune) at once, but the
// sound chip takes the new sample only when the playing one reaches its end or its loop's end:
// the new sample goes on from there with its own loop, or falls silent without one
// (PTInstrSwap.mod, PTSwapNoLoop.mod). A channel whose sample has ended still plays its last
// silent word, so a looped sample's loop starts at once (PTStoppedSwap.mod, PTSwapEmpty.mod).
// With 3xx the swap waits as well, and the target takes the new sample's finetune
// (PortaSwapPT.mod). E9x next to the number restarts the note with the new sample at once, at the
// period that plays (InstrSwapRetrigger.mod).
TEST(ProTracker, ALoneInstrumentNumberSwapsSamplesAtTheEndOfTheLoop) {
  // At C-3 a tick plays 331.5 frames: sample 1's loop ends during the fourth tick.
  const std::vector<ModCell> c3 = {Note(kC3), {}, {}, Speed(1)};
  ExpectTicks({{"to a looped sample", {c3, {Lone(2)}}, {1, 1, 1, 2, 2}},
               {"to a sample without loop", {c3, {Lone(3)}}, {1, 1, 1, 0, 0}},
               {"to an empty slot", {c3, {Lone(9)}}, {1, 1, 1, 0, 0}},
               {"after a sample that has ended", {{Note(kC3, 3), {}, {}, Speed(1)}, {}, {Lone(2)}}, {0, 0, 2, 2}},
               {"after it, to a sample without loop", {{Note(kC3, 3), {}, {}, Speed(1)}, {}, {Lone(6)}}, {0, 0, 0}},
               {"with 3xx", {c3, {Note(kC2, 4, kTonePorta, 0x01)}}, {1, 1, 1, 4, 4}},
               {"with E93", {c3, {Lone(4, kExtended, 0x93)}}, {1, 4, 4, 4}}},
              SampleOf, Voices::kPlaying);
  ExpectTicks({{"the volume comes at once", {c3, {Lone(2)}}, {48, 32, 32, 32}},
               {"with 3xx", {c3, {Note(kC2, 4, kTonePorta, 0x01)}}, {48, 40, 40, 40}}},
              HeardVolume, Voices::kPlaying);
  ExpectTicks({{"3xx aims at C-2 at finetune +7", {c3, {Note(kC2, 4, kTonePorta, 0x01)}}, {0, 407 * 4}},
               {"a note without 3xx aims nowhere", {c3, {Note(kC2, 4)}}, {0, 0}}},
              TargetOf);
  ExpectTicks({{"E93 keeps the period", {c3, {Lone(4, kExtended, 0x93)}, {}}, Pt({214, 214, 214})}}, HeardPeriod);

  // The new sample takes over where the old one's loop ended, inside its own loop.
  LoadedSong loaded = Play(SongOf({c3, {Lone(2)}}));
  ASSERT_TRUE(loaded.ok);
  Song& song = *loaded.song;
  for (int tick = 0; tick < 4; ++tick) {
    SequenceTick(song, false);
    AdvanceVoices(song, song.TickFramesLeft);
  }
  EXPECT_EQ(SampleOf(song), 2);
  EXPECT_GE(FrameOf(song), 32);
  EXPECT_LT(FrameOf(song), 64);
}

// 9xx moves the start of the channel's sample by xx x 256 frames, for the note beside it and the
// notes after it, until the next instrument number. With a note, ProTracker adds the offset
// twice, once to start the note and once more afterwards, so the next note starts twice as far
// in (ptoffset.mod). An offset at or past the end of what the sample plays starts a looped
// sample at its loop, and plays nothing of one without a loop.
TEST(ProTracker, SampleOffsetsMoveTheStartOfTheSample) {
  ExpectTicks(
      {
          {"902, twice for the next note, none after a number",
           {{Note(kC3, 6, kSampleOffset, 0x02), {}, {}, Speed(1)}, {Note(kC3, 0)}, {Note(kC3, 6)}},
           {512, 1024, 0}},
          {"without a note, for the next note",
           {{Note(kC3, 6), {}, {}, Speed(1)},
            {Fx(kSampleOffset, 0x02)},
            {Note(kC3, 0)},
            {Fx(kSampleOffset, 0x00)},
            {Note(kC3, 0)}},
           {0, 0, 512, 512, 1024}},
          {"past the end of a sample without loop", {{Note(kC3, 3, kSampleOffset, 0x01), {}, {}, Speed(1)}}, {-1}},
          {"inside a loop that ends before the sample does",
           {{Note(kC3, 5, kSampleOffset, 0x02), {}, {}, Speed(1)}},
           {512}},
          {"past that loop's end", {{Note(kC3, 5, kSampleOffset, 0x03), {}, {}, Speed(1)}}, {200}},
      },
      FrameOf);
}

// E60 marks the loop's start, E6x goes back there x times. A pattern break on the way does not
// reset the count (PatLoop-Break.mod): the second time round, the loop ends.
TEST(ProTracker, PatternLoopsCountThroughABreak) {
  struct TraceCase {
    const char* name;
    Rows first, second;
    int rows;
    const char* expected;
  };
  const TraceCase cases[] = {
      {"E62", {{}, {Ext(6, 0)}, {Ext(6, 2)}}, {}, 8, "0:0 0:1 0:2 0:1 0:2 0:1 0:2 0:3"},
      {"through a break and a jump back",
       {{Ext(6, 0)}, {{}, Fx(kPatternBreak, 0)}, {Ext(6, 1)}},
       {{Fx(kPositionJump, 0), Fx(kPatternBreak, 0x02)}},
       10,
       "0:0 0:1 1:0 0:2 0:0 0:1 1:0 0:2 0:3 0:4"},
  };
  for (const TraceCase& c : cases) {
    LoadedSong loaded = Play(SongOf(c.first, c.second));
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(RowTrace(*loaded.song, c.rows, false), c.expected) << c.name;
  }
}

// EDx starts the row's note on tick x, at its own period; until then the note before plays on.
// A delay the row never reaches starts nothing, but the next row, if it has no note of its own
// (not even a delayed one), takes up the period (NoteDelay-NextRow.mod).
TEST(ProTracker, NoteDelaysStartTheNoteOnTheirTick) {
  const std::vector<ModCell> c2 = {Note(kC2), {}, {}, Speed(2)};
  ExpectTicks({{"ED1", {c2, {Note(kC3, 1, kExtended, 0xD1)}}, Pt({428, 428, 428, 214})},
               {"ED3 at speed 2", {c2, {Note(kC3, 1, kExtended, 0xD3)}, {}}, Pt({428, 428, 428, 428, 214, 214})},
               {"ED3 then another",
                {c2, {Note(kC3, 1, kExtended, 0xD3)}, {Note(kD3, 1, kExtended, 0xD3)}, {}},
                Pt({428, 428, 428, 428, 428, 428, 190, 190})}},
              HeardPeriod);
  ExpectTicks({{"ED1", {c2, {Note(kC3, 1, kExtended, 0xD1)}}, {0, 0, 0, 1}},
               {"ED3 at speed 2", {c2, {Note(kC3, 1, kExtended, 0xD3)}, {}}, {0, 0, 0, 0, 0, 0}}},
              VoiceOf);
}

// EEx plays its row x more times. Each repeat counts its ticks from 0 again, so that fine slides
// act and delayed notes start in every repeat (PatternDelaysRetrig.mod), and retriggers count from
// its start (PTRetrigger.mod). A jump or break on a delayed row lands one row after its target
// (DelayBreak.mod).
TEST(ProTracker, RowDelaysRepeatTheRow) {
  struct TraceCase {
    const char* name;
    Rows rows;
    const char* expected;
  };
  const TraceCase traces[] = {
      {"EE2", {{}, {{}, Ext(0xE, 2)}}, "0:0 0:1x18 0:2 0:3"},
      {"D05", {{}, {Fx(kPatternBreak, 0x05)}}, "0:0 0:1 1:5 1:6"},
      {"D05 with EE1", {{}, {Fx(kPatternBreak, 0x05), Ext(0xE, 1)}}, "0:0 0:1x12 1:6 1:7"},
      {"B01 with EE1", {{}, {Fx(kPositionJump, 0x01), Ext(0xE, 1)}}, "0:0 0:1x12 1:1 1:2"},
  };
  for (const TraceCase& c : traces) {
    LoadedSong loaded = Play(SongOf(c.rows));
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(RowTrace(*loaded.song, 4, false), c.expected) << c.name;
  }
  const std::vector<std::int32_t> row0(6, 428 * 4);
  const auto after_row0 = [&](std::vector<std::int32_t> rest) {
    rest.insert(rest.begin(), row0.begin(), row0.end());
    return rest;
  };
  ExpectTicks({{"E12 with EE2",
                {{Note(kC2)}, {Ext(1, 2), Ext(0xE, 2)}},
                after_row0(Pt({426, 426, 426, 426, 426, 426, 424, 424, 424, 424, 424, 424, 422}))}},
              HeardPeriod);
  ExpectTicks({{"ED2 with EE1",
                {{Note(kC2)}, {Note(kC3, 1, kExtended, 0xD2), Ext(0xE, 1)}},
                {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}},
               {"E93 with EE1 and a note",
                {{Note(kC2, 1, kExtended, 0x93), Ext(0xE, 1)}},
                {0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0}}},
              VoiceOf);
}

// E9x restarts the note every x ticks of its row, counted from the row's first: on that tick
// only when the row has no note, since a note has started there anyway (PTRetrigger.mod).
TEST(ProTracker, RetriggersRestartTheNoteEveryXTicks) {
  ExpectTicks({{"E93 with a note", {{Note(kC2, 1, kExtended, 0x93)}}, {0, 0, 0, 1, 1, 1}},
               {"E92 with a note", {{Note(kC2, 1, kExtended, 0x92)}}, {0, 0, 1, 1, 0, 0}},
               {"E91 with a note", {{Note(kC2, 1, kExtended, 0x91)}}, {0, 1, 0, 1, 0, 1}},
               {"E93 without a note", {{Note(kC2)}, {Ext(9, 3)}}, {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0}},
               {"E90 without a note", {{Note(kC2)}, {Ext(9, 0)}}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
              VoiceOf);
}

// 0xy plays the note, x and y semitones above it by turns from the second tick, as the period
// table of the channel's finetune lists them. Past B-3 it reads the zero that ends each
// finetune's notes, then the next finetune's (ArpWraparound.mod).
TEST(ProTracker, ArpeggioReadsThePeriodTable) {
  ExpectTicks({{"047", {{Note(kC2, 1, kArpeggio, 0x47)}, {}}, Pt({428, 339, 285, 428, 339, 285, 428})},
               {"047 at finetune +7", {{Note(kC2, 4, kArpeggio, 0x47)}}, Pt({407, 323, 272, 407, 323, 272})},
               {"012 on B-3", {{Note(kB3, 1, kArpeggio, 0x12)}}, Pt({113, 0, 850, 113, 0, 850})}},
              HeardPeriod);
}

// 4xy and 7xy move the period and volume heard from the second tick of their row on, by the
// wave at a phase that moves by 4x per tick: nothing on the first tick, where the phase stands
// still too (VibratoReset.mod). The vibrato moves the period by wave x y / 128, the tremolo the
// volume by wave x y / 64 (within 0..64), the wave being 255 at its top; the tremolo's offset
// lasts to the end of its row. E4x and E7x choose sine, ramp or square; with 4 added, a new note
// keeps the phase. Each nibble of 4xy and 7xy keeps its last value when 0.
TEST(ProTracker, VibratoAndTremoloFollowTheirWaves) {
  ExpectTicks(
      {
          {"448 over two rows",
           {{Note(kC2, 1, kVibrato, 0x48)}, {Fx(kVibrato, 0x00)}},
           Pt({0, 0, 6, 11, 14, 15, 0, 14, 11, 6, 0, -6})},
          {"ramp", {{Note(kC2, 1, kExtended, 0x41)}, {Fx(kVibrato, 0x48)}}, Pt({0, 0, 0, 0, 0, 0, 0, 0, 2, 4, 6, 8})},
          {"square",
           {{Note(kC2, 1, kExtended, 0x42)}, {Fx(kVibrato, 0x48)}},
           Pt({0, 0, 0, 0, 0, 0, 0, 15, 15, 15, 15, 15})},
          {"a new note restarts the phase",
           {{Note(kC2, 1, kVibrato, 0x48)}, {Note(kC2, 1, kVibrato, 0x00)}},
           Pt({0, 0, 6, 11, 14, 15, 0, 0, 6, 11, 14, 15})},
          {"E44 keeps it",
           {{Note(kC2, 1, kExtended, 0x44)}, {Fx(kVibrato, 0x48)}, {Note(kC2, 1, kVibrato, 0x00)}},
           Pt({0, 0, 0, 0, 0, 0, 0, 0, 6, 11, 14, 15, 0, 14, 11, 6, 0, -6})},
          {"40C keeps the speed, 480 the depth",
           {{Note(kC2, 1, kVibrato, 0x48)}, {Fx(kVibrato, 0x0C)}, {Fx(kVibrato, 0x80)}},
           Pt({0, 0, 6, 11, 14, 15, 0, 22, 16, 9, 0, -9, 0, -16, -23, -16, 0, 16})},
      },
      PeriodDeltaOf);
  ExpectTicks(
      {
          {"748, 700, then none",
           {{Note(kC2, 2, kTremolo, 0x48)}, {Fx(kTremolo, 0x00)}, {}},
           {32, 32, 44, 54, 61, 63, 32, 61, 54, 44, 32, 20, 32, 32}},
          {"up to 64", {{Note(kC2, 1, kTremolo, 0x48)}}, {48, 48, 60, 64, 64, 64}},
          {"square",
           {{Note(kC2, 2, kExtended, 0x72)}, {Fx(kTremolo, 0x48)}},
           {32, 32, 32, 32, 32, 32, 32, 63, 63, 63, 63, 63}},
      },
      HeardVolume);
}

// 3xx slides towards its note by xx per tick, and 300 goes on at the last speed. A note without
// 3xx leaves the target in place for a later 300; once reached, the target is forgotten, so
// that a 3xx after another slide stays where that slide left the period (PortaTarget.mod).
TEST(ProTracker, TonePortamentoForgetsItsTargetOnceThere) {
  const std::vector<std::int32_t> c2_row(6, 428);
  ExpectTicks(
      {
          {"302 then 300",
           {{Note(kC2)}, {Note(kC3, 1, kTonePorta, 0x02)}, {Fx(kTonePorta, 0)}},
           Pt({428, 428, 428, 428, 428, 428, 428, 426, 424, 422, 420, 418, 418, 416, 414, 412, 410, 408})},
          {"the target outlives a note",
           {{Note(kC2), {}, {}, Speed(2)}, {Note(kC3, 1, kTonePorta, 0x02)}, {Note(kD2)}, {Fx(kTonePorta, 0)}},
           Pt({428, 428, 428, 426, 381, 381, 381, 379})},
          {"but not its end",
           {{Note(kC2), {}, {}, Speed(2)},
            {Note(kC3, 1, kTonePorta, 0xFF)},
            {Fx(kPortaUp, 0x01)},
            {Fx(kTonePorta, 0xFF)}},
           Pt({428, 428, 428, 214, 214, 213, 213, 213})},
      },
      HeardPeriod);
}

// Cxx sets the volume, at most 64. Axy, 5xy and 6xy slide it by x up, or else by y down, on
// every tick but the first, within 0..64; they keep no memory, so A00 does nothing.
TEST(ProTracker, VolumeCommandsStayWithin0And64) {
  ExpectTicks(
      {
          {"C50", {{Note(kC2, 1, kSetVolume, 0x50)}}, {64}},
          {"C20", {{Note(kC2, 1, kSetVolume, 0x20)}}, {32}},
          {"A0F", {{Note(kC2, 2, kVolumeSlide, 0x0F)}}, {32, 17, 2, 0, 0, 0}},
          {"A40", {{Note(kC2, 1, kVolumeSlide, 0x40)}}, {48, 52, 56, 60, 64, 64}},
          {"A21 slides up", {{Note(kC2, 1, kVolumeSlide, 0x21)}}, {48, 50, 52, 54, 56, 58}},
          {"A02 then A00",
           {{Note(kC2, 1, kVolumeSlide, 0x02)}, {Fx(kVolumeSlide, 0)}},
           {48, 46, 44, 42, 40, 38, 38, 38, 38, 38, 38, 38}},
          {"502 then 500",
           {{Note(kC2), {}, {}, Speed(3)}, {Fx(kTonePortaSlide, 0x02)}, {Fx(kTonePortaSlide, 0)}},
           {48, 48, 48, 48, 46, 44, 44, 44, 44}},
          {"620 then 600",
           {{Note(kC2), {}, {}, Speed(3)}, {Fx(kVibratoSlide, 0x20)}, {Fx(kVibratoSlide, 0)}},
           {48, 48, 48, 48, 50, 52, 52, 52, 52}},
      },
      HeardVolume);
}

// The Amiga plays channels 1 and 4 on the left, 2 and 3 on the right; instrument numbers leave
// that as it is.
TEST(ProTracker, ChannelsKeepTheAmigasPanning) {
  LoadedSong loaded = Play(SongOf({{Note(kC2), Note(kC2, 2), Note(kC2, 3), Note(kC2, 4)}, {Lone(1), Lone(1)}}));
  ASSERT_TRUE(loaded.ok);
  Song& song = *loaded.song;
  for (int tick = 0; tick < 8; ++tick) {
    SequenceTick(song, false);
    for (std::uint32_t c = 0; c < 4; ++c) {
      const std::int32_t expected = c == 0 || c == 3 ? 64 : 191;
      EXPECT_EQ(song.Channels[c].Panning, expected) << "channel " << c << " tick " << tick;
      EXPECT_EQ(song.Channels[c].Voice->FinalPan, static_cast<std::uint32_t>(expected)) << "channel " << c;
    }
  }
}

// A MOD of more than four channels is no ProTracker file: it plays by the rules of XM modules,
// here compared tick by tick with an XM module of the same cells and sample, but keeps the
// Amiga's panning. Its A00 goes on sliding, its 1FF slides past 113 and its F20 acts at once,
// none of which ProTracker's rules would do.
TEST(ProTracker, ASixChannelModPlaysAsAnXmModule) {
  struct Cells {
    int row;
    int channel;
    ModCell cell;
  };
  const Cells cells[] = {
      {0, 0, Note(kC2, 1, kVolumeSlide, 0x02)},
      {0, 1, Note(kC2, 1, kPortaUp, 0xFF)},
      {0, 2, Note(kC2, 1, kSetVolume, 0x50)},
      {0, 3, Note(kC2, 1, kVibrato, 0x48)},
      {0, 4, Note(kC2)},
      {0, 5, Note(kC2, 1, kArpeggio, 0x47)},
      {1, 0, Fx(kVolumeSlide, 0)},
      {1, 1, Fx(kPortaUp, 0xFF)},
      {1, 2, Speed(0x20)},
      {1, 3, Fx(kVibrato, 0)},
      {1, 4, Note(kC3, 1, kTonePorta, 0x20)},
      {1, 5, Lone(1)},
  };
  ModModule mod;
  mod.Tag = "6CHN";
  mod.Channels = 6;
  mod.Samples = {Tone(1000, 0, 1000, 48)};
  XmModule xm;
  xm.Channels = 6;
  xm.Flags = 0;
  XmSample sample;
  sample.Frames.assign(1000, 40 << 8);
  sample.LoopLength = 1000;
  sample.LoopType = kForwardLoop;
  sample.Volume = 48;
  xm.Instruments.resize(1);
  xm.Instruments[0].Samples = {sample};
  for (const Cells& c : cells) {
    tools::CellAt(mod, 0, c.row, c.channel) = c.cell;
    // ProTracker's notes are the engine's from 37 on, C-2 (12) the XM note 49.
    const int note = c.cell.Period == 0 ? 0 : (c.cell.Period == ModPeriod(kC2) ? 49 : 61);
    tools::CellAt(xm, 0, c.row, c.channel) = {static_cast<std::uint8_t>(note), c.cell.Sample, 0, c.cell.Effect,
                                              c.cell.Parameter};
  }
  LoadedSong from_mod = LoadModule(WriteMod(mod).Bytes);
  LoadedSong from_xm = LoadModule(WriteXm(xm).Bytes);
  ASSERT_TRUE(from_mod.ok && from_xm.ok);
  EXPECT_EQ(from_mod.module->Rules & kProTrackerRules, 0);
  Song& a = *from_mod.song;
  Song& b = *from_xm.song;
  std::int32_t lowest = INT32_MAX;
  for (int tick = 0; tick < 12; ++tick) {
    SequenceTick(a, false);
    SequenceTick(b, false);
    EXPECT_EQ(a.TickFramesLeft, b.TickFramesLeft) << "tick " << tick;
    for (std::uint32_t c = 0; c < 6; ++c) {
      const Channel& x = a.Channels[c];
      const Channel& y = b.Channels[c];
      SCOPED_TRACE("channel " + std::to_string(c) + " tick " + std::to_string(tick));
      EXPECT_EQ(x.Period, y.Period);
      EXPECT_EQ(x.PeriodDelta, y.PeriodDelta);
      EXPECT_EQ(x.Volume, y.Volume);
      EXPECT_EQ(x.VolumeDelta, y.VolumeDelta);
      EXPECT_EQ(x.Voice->StepInt, y.Voice->StepInt);
      EXPECT_EQ(x.Voice->StepFrac, y.Voice->StepFrac);
      EXPECT_EQ(x.Panning, c % 4 == 0 || c % 4 == 3 ? 64 : 191);
    }
    lowest = std::min(lowest, a.Channels[1].Period);
  }
  EXPECT_LT(lowest, 113 * 4);
  EXPECT_EQ(a.Channels[0].Volume, 38 - 10);
  EXPECT_EQ(a.Tempo, 32u);
}

}  // namespace
}  // namespace player::test
