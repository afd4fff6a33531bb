// Impulse Tracker's rules for IT files, tick by tick: frequencies from each sample's C-5 speed,
// linear and Amiga slides, the commands' memories, volume, channel volume, global volume and
// panning slides, tone portamento, vibrato depths, tremolo, tremor, arpeggio, note cuts and
// delays, row delays, pattern loops, speed and tempo, the volume column, and the notes of
// instrument mode: new-note actions with their background notes, duplicate checks, past-note
// actions, envelopes, sustain loops, fade-out and the volume and panning each note is heard at.
// Each test writes a small IT file in code and watches one channel, note or song field per tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/model/it_format.h"
#include "engine/playback/sequencer.h"
#include "engine/playback/sequencer_fixture.h"
#include "tools/it_writer.h"

namespace player::test {
namespace {

using tools::ItCell;
using tools::ItEnvelope;
using tools::ItInstrument;
using tools::ItModule;
using tools::ItSample;

const std::uint8_t kC4 = tools::ItNote(4, 0);
const std::uint8_t kC5 = tools::ItNote(5, 0);
const std::uint8_t kCs5 = tools::ItNote(5, 1);
const std::uint8_t kD5 = tools::ItNote(5, 2);
const std::uint8_t kC6 = tools::ItNote(6, 0);

constexpr std::uint16_t kLinear = tools::kItStereo | tools::kItLinearSlides;
constexpr std::uint16_t kAmiga = tools::kItStereo;
constexpr std::uint16_t kOld = kLinear | tools::kItOldEffects;
constexpr std::uint16_t kLinkedG = kLinear | tools::kItLinkGMemory;

ItCell Note(std::uint8_t note, std::uint8_t instrument = 1, std::uint8_t effect = 0, std::uint8_t parameter = 0,
            std::optional<std::uint8_t> volume = {}) {
  ItCell cell;
  cell.Note = note;
  if (instrument != 0) cell.Instrument = instrument;
  if (effect != 0) cell.Command = effect;
  cell.Parameter = parameter;
  cell.VolumePan = volume;
  return cell;
}
// A note without an instrument number.
ItCell Key(std::uint8_t note, std::uint8_t effect = 0, std::uint8_t parameter = 0,
           std::optional<std::uint8_t> volume = {}) {
  return Note(note, 0, effect, parameter, volume);
}
ItCell Fx(std::uint8_t effect, std::uint8_t parameter) {
  ItCell cell;
  cell.Command = effect;
  cell.Parameter = parameter;
  return cell;
}
ItCell Column(std::uint8_t volume, std::uint8_t effect = 0, std::uint8_t parameter = 0) {
  ItCell cell = Fx(effect, parameter);
  if (effect == 0) cell.Command.reset();
  cell.VolumePan = volume;
  return cell;
}
// A note cut, note off or note fade alone.
ItCell Alone(std::uint8_t note) {
  ItCell cell;
  cell.Note = note;
  return cell;
}
// An instrument number without a note.
ItCell Lone(std::uint8_t instrument) {
  ItCell cell;
  cell.Instrument = instrument;
  return cell;
}

// The volume column's commands with their amount.
std::uint8_t FineUp(int x) { return static_cast<std::uint8_t>(kItFineVolumeUp + x); }
std::uint8_t FineDown(int x) { return static_cast<std::uint8_t>(kItFineVolumeDown + x); }
std::uint8_t SlideUp(int x) { return static_cast<std::uint8_t>(kItVolumeSlideUp + x); }
std::uint8_t SlideDown(int x) { return static_cast<std::uint8_t>(kItVolumeSlideDown + x); }
std::uint8_t PitchDown(int x) { return static_cast<std::uint8_t>(kItPitchSlideDown + x); }
std::uint8_t PitchUp(int x) { return static_cast<std::uint8_t>(kItPitchSlideUp + x); }
std::uint8_t PortaTo(int x) { return static_cast<std::uint8_t>(kItVolumePortamento + x); }
std::uint8_t PanTo(int x) { return static_cast<std::uint8_t>(kItSetPanning + x); }

ItSample Tone(std::uint8_t volume, std::uint32_t rate = 8363) {
  ItSample sample;
  sample.Frames.assign(1000, 40 << 8);
  sample.Loop = true;
  sample.LoopBegin = 0;
  sample.LoopEnd = 1000;
  sample.Volume = volume;
  sample.C5Speed = rate;
  return sample;
}

// The samples of every test module, by number:
//   1: 1000 frames looped whole, volume 48, C-5 at 8363 Hz
//   2: 1000 frames looped whole, volume 32
//   3: 2000 frames, volume 64, a sustain loop over frames 0..500 and a loop over 1000..2000
//   4: no frames
//   5: 1000 frames looped whole, volume 64, C-5 at 10000 Hz
//   6: 1000 frames looped whole, volume 64, global volume 32
std::vector<ItSample> TestSamples() {
  ItSample sustained = Tone(64);
  sustained.Frames.assign(2000, 40 << 8);
  sustained.SustainLoop = true;
  sustained.SustainBegin = 0;
  sustained.SustainEnd = 500;
  sustained.LoopBegin = 1000;
  sustained.LoopEnd = 2000;
  ItSample empty;
  ItSample quiet = Tone(64);
  quiet.GlobalVolume = 32;
  return {Tone(48), Tone(32), sustained, empty, Tone(64, 10000), quiet};
}

// An instrument that plays `sample` on every key, with the new-note action `action`.
ItInstrument Plays(std::uint8_t sample, std::uint8_t action = kNoteCutAction) {
  ItInstrument instrument;
  instrument.Keyboard = tools::ItKeyboard(sample);
  instrument.NewNoteAction = action;
  return instrument;
}

using Rows = std::vector<std::vector<ItCell>>;  // per row, the cells of channels 0, 1, ...

// The header fields the tests change, and the instruments (none: sample mode).
struct Header {
  std::uint8_t speed = 4;
  std::uint16_t flags = kLinear;
  std::uint8_t tempo = 125;
  std::vector<ItInstrument> instruments = {};
  std::uint8_t mix = 48;
};

// A file with the test samples playing `rows` from row 0 of pattern 0, then pattern 1, empty
// but for `second`. Every channel starts in the centre at full volume.
ItModule SongOf(const Rows& rows, const Header& header = {}, const Rows& second = {}) {
  ItModule module;
  module.Samples = TestSamples();
  module.Instruments = header.instruments;
  module.Orders = {0, 1, tools::kItOrderEnd};
  module.Speed = header.speed;
  module.Tempo = header.tempo;
  module.Flags = header.flags;
  module.MixVolume = header.mix;
  for (int pattern = 0; pattern < 2; ++pattern) {
    const Rows& cells = pattern == 0 ? rows : second;
    tools::CellAt(module, static_cast<std::size_t>(pattern), 0, 0);
    for (std::size_t r = 0; r < cells.size(); ++r) {
      for (std::size_t c = 0; c < cells[r].size(); ++c) {
        tools::CellAt(module, static_cast<std::size_t>(pattern), static_cast<int>(r), static_cast<int>(c)) =
            cells[r][c];
      }
    }
  }
  return module;
}

LoadedSong Play(const ItModule& module) {
  LoadedSong loaded = LoadModule(tools::WriteIt(module).Bytes);
  EXPECT_TRUE(loaded.ok) << loaded.Refusal();
  if (loaded.ok) {
    EXPECT_NE(loaded.module->Rules & kImpulseTrackerRules, 0);
  }
  return loaded;
}

// The first channel's note and what it plays.
const Channel& First(const Song& s) { return s.Channels[0]; }
std::int32_t FrequencyOf(const Song& s) { return First(s).It.Frequency; }
std::int32_t HeardFrequency(const Song& s) { return First(s).It.OutputFrequency; }
std::int32_t HeardVolume(const Song& s) { return First(s).Volume + First(s).VolumeDelta; }
std::int32_t ChannelVolumeOf(const Song& s) { return First(s).It.ChannelVolume; }
std::int32_t PanningOf(const Song& s) { return First(s).Panning; }
std::int32_t TempoOf(const Song& s) { return static_cast<std::int32_t>(s.Tempo); }
std::int32_t GlobalVolumeOf(const Song& s) { return s.GlobalVolume; }
std::int32_t FinalVolumeOf(const Song& s) { return static_cast<std::int32_t>(First(s).It.FinalVolume); }
std::int32_t FinalPanOf(const Song& s) { return static_cast<std::int32_t>(First(s).It.FinalPan); }
// The first background note, which the first note a new one pushes aside becomes.
const Channel& Background(const Song& s, std::uint32_t k = 0) { return s.Channels[kMaxChannels + k]; }
// 1 while a voice plays a sample, 0 while it is idle.
std::int32_t VoiceSounds(const Voice& voice) { return voice.SampleRef != nullptr ? 1 : 0; }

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
    LoadedSong loaded = Play(SongOf(c.rows, c.header, c.second));
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(ProbeTicks(*loaded.song, static_cast<int>(c.expected.size()), probe), c.expected);
  }
}

// A note plays its sample's C-5 speed moved by its semitones, an octave doubling or halving
// it; an instrument's keyboard gives the note a key plays.
TEST(ImpulseTracker, NotesPlayTheirSamplesC5Speed) {
  ItInstrument shifted = Plays(1);
  shifted.Keyboard[kC5] = {kD5, 1};
  ExpectTicks({{"one note a tick",
                {{Note(kC5)}, {Note(kC6)}, {Note(kC4)}, {Note(kCs5)}, {Note(kD5)}, {Note(kC5, 5)}, {Note(kC6, 5)}},
                {8363, 16726, 4181, 8860, 9387, 10000, 20000},
                {.speed = 1}},
               {"C-5 playing D-5", {{Note(kC5)}}, {9387}, {.speed = 1, .instruments = {shifted}}}},
              FrequencyOf);
}

// Linear slides move the frequency in 64ths of a semitone: Fxx up and Exx down by 4 xx on each
// tick after the first, FFx and EFx by 4 x and FEx and EEx by x on the first tick alone.
TEST(ImpulseTracker, LinearSlides) {
  ExpectTicks(
      {
          {"F08", {{Note(kC5, 1, kItSlideUp, 0x08)}}, {8363, 8608, 8860, 9119}},
          {"E08", {{Note(kC5, 1, kItSlideDown, 0x08)}}, {8363, 8124, 7892, 7667}},
          {"FF2", {{Note(kC5, 1, kItSlideUp, 0xF2)}}, {8423, 8423, 8423, 8423}},
          {"EF2", {{Note(kC5, 1, kItSlideDown, 0xF2)}}, {8302, 8302, 8302, 8302}},
          {"FE2", {{Note(kC5, 1, kItSlideUp, 0xE2)}}, {8378, 8378, 8378, 8378}},
          {"EE2", {{Note(kC5, 1, kItSlideDown, 0xE2)}}, {8347, 8347, 8347, 8347}},
      },
      FrequencyOf);
}

// Without linear slides the commands move the Amiga's period, 1712 at C-5 for 8363 Hz, by the
// same units: F10 takes 64 from it on each tick after the first, E10 adds 64, FF4 takes 16 and
// FE4 takes 4 on the first tick.
TEST(ImpulseTracker, AmigaSlidesMoveThePeriod) {
  const Header amiga = {.flags = kAmiga};
  ExpectTicks(
      {
          {"F10", {{Note(kC5, 1, kItSlideUp, 0x10)}}, {8363, 8687, 9038, 9419}, amiga},
          {"E10", {{Note(kC5, 1, kItSlideDown, 0x10)}}, {8363, 8061, 7781, 7519}, amiga},
          {"FF4", {{Note(kC5, 1, kItSlideUp, 0xF4)}}, {8441, 8441, 8441, 8441}, amiga},
          {"FE4", {{Note(kC5, 1, kItSlideUp, 0xE4)}}, {8382, 8382, 8382, 8382}, amiga},
      },
      FrequencyOf);
}

// A command's parameter of 0 takes its memory's last one: Dxx, Kxx and Lxx share one, Exx and
// Fxx another, and Gxx keeps its own unless the file links it to Exx and Fxx. Axx, Bxx and Cxx
// take their 0 as it is.
TEST(ImpulseTracker, CommandMemories) {
  const Header two = {.speed = 2};
  ExpectTicks(
      {
          {"D00 after D04", {{Note(kC5, 1, kItVolumeSlide, 0x04)}, {Fx(kItVolumeSlide, 0)}}, {48, 44, 44, 40}, two},
          {"K00 after D04", {{Note(kC5, 1, kItVolumeSlide, 0x04)}, {Fx(kItVibratoSlide, 0)}}, {48, 44, 44, 40}, two},
          {"L00 after D04", {{Note(kC5, 1, kItVolumeSlide, 0x04)}, {Fx(kItPortaSlide, 0)}}, {48, 44, 44, 40}, two},
          {"D00 after K04", {{Note(kC5, 1, kItVibratoSlide, 0x04)}, {Fx(kItVolumeSlide, 0)}}, {48, 44, 44, 40}, two},
      },
      HeardVolume);
  ExpectTicks(
      {
          {"F00 after E08", {{Note(kC5, 1, kItSlideDown, 0x08)}, {Fx(kItSlideUp, 0)}}, {8363, 8124, 8124, 8362}, two},
          {"G00 after F08",
           {{Note(kC5, 1, kItSlideUp, 0x08)}, {Key(kD5, kItTonePorta, 0)}},
           {8363, 8608, 8608, 8608},
           two},
          {"G00 after F08, linked",
           {{Note(kC5, 1, kItSlideUp, 0x08)}, {Key(kD5, kItTonePorta, 0)}},
           {8363, 8608, 8608, 8860},
           {.speed = 2, .flags = kLinkedG}},
          {"F00 after G08, linked",
           {{Note(kC5)}, {Key(kD5, kItTonePorta, 0x08)}, {Fx(kItSlideUp, 0)}},
           {8363, 8363, 8363, 8608, 8608, 8860},
           {.speed = 2, .flags = kLinkedG}},
      },
      FrequencyOf);
  const Rows break_again = {{Fx(kItBreak, 0x05)}};
  const Rows jump_again = {{Fx(kItJump, 0x01)}};
  for (const auto& [name, first, second, expected] :
       {std::tuple{"C00 after C05", break_again, Rows{{}, {}, {}, {}, {}, {Fx(kItBreak, 0)}}, "0:0 1:5 0:0"},
        std::tuple{"B00 after B01", jump_again, Rows{{Fx(kItJump, 0)}}, "0:0 1:0 0:0"}}) {
    LoadedSong loaded = Play(SongOf(first, {}, second));
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(RowTrace(*loaded.song, 3, false), expected) << name;
  }
}

// Dxy slides the volume on each tick after the first, up by x when y is 0 and down by y when x
// is 0, within 0..64; DxF and DFy slide by x up or y down on the first tick alone, and D0F and
// DF0 on every tick, the first too. Other pairs do nothing.
TEST(ImpulseTracker, VolumeSlides) {
  ExpectTicks(
      {
          {"D04", {{Note(kC5, 1, kItVolumeSlide, 0x04)}}, {48, 44, 40, 36}},
          {"D40", {{Note(kC5, 1, kItVolumeSlide, 0x40, 56)}}, {56, 60, 64, 64}},
          {"D3F", {{Note(kC5, 1, kItVolumeSlide, 0x3F)}}, {51, 51, 51, 51}},
          {"DF3", {{Note(kC5, 1, kItVolumeSlide, 0xF3)}}, {45, 45, 45, 45}},
          {"DFF", {{Note(kC5, 1, kItVolumeSlide, 0xFF)}}, {63, 63, 63, 63}},
          {"D0F", {{Note(kC5, 1, kItVolumeSlide, 0x0F)}}, {33, 18, 3, 0}},
          {"DF0", {{Note(kC5, 1, kItVolumeSlide, 0xF0, 10)}}, {25, 40, 55, 64}},
          {"D82", {{Note(kC5, 1, kItVolumeSlide, 0x82)}}, {48, 48, 48, 48}},
      },
      HeardVolume);
}

// Mxx sets the channel volume up to 64 (M41 and above do nothing); Nxy slides it as Dxy slides
// the volume, with a memory of its own.
TEST(ImpulseTracker, ChannelVolume) {
  ExpectTicks(
      {
          {"M20, M41", {{Fx(kItChannelVolume, 0x20)}, {Fx(kItChannelVolume, 0x41)}}, {32, 32, 32, 32, 32, 32, 32, 32}},
          {"N04, N00",
           {{Fx(kItChannelVolumeSlide, 0x04)}, {Fx(kItChannelVolumeSlide, 0)}},
           {64, 60, 56, 52, 52, 48, 44, 40}},
          {"M20, N40",
           {{Fx(kItChannelVolume, 0x20)}, {Fx(kItChannelVolumeSlide, 0x40)}},
           {32, 32, 32, 32, 32, 36, 40, 44}},
          {"NF2", {{Fx(kItChannelVolumeSlide, 0xF2)}}, {62, 62, 62, 62}},
          {"M20, N2F",
           {{Fx(kItChannelVolume, 0x20)}, {Fx(kItChannelVolumeSlide, 0x2F)}},
           {32, 32, 32, 32, 34, 34, 34, 34}},
          {"N0F", {{Fx(kItChannelVolumeSlide, 0x0F)}}, {49, 34, 19, 4}},
          {"N20 up to 64", {{Fx(kItChannelVolumeSlide, 0x20)}}, {64, 64, 64, 64}},
      },
      ChannelVolumeOf);
}

// Vxx sets the global volume up to 128 (V81 and above do nothing); Wxy slides it as Dxy slides
// the volume, within 0..128.
TEST(ImpulseTracker, GlobalVolume) {
  ExpectTicks(
      {
          {"V40, V81", {{Fx(kItGlobalVolume, 0x40)}, {Fx(kItGlobalVolume, 0x81)}}, {64, 64, 64, 64, 64, 64, 64, 64}},
          {"V80", {{Fx(kItGlobalVolume, 0x80)}}, {128, 128, 128, 128}},
          {"W04", {{Fx(kItGlobalVolumeSlide, 0x04)}}, {128, 124, 120, 116}},
          {"W40 up to 128", {{Fx(kItGlobalVolumeSlide, 0x40)}}, {128, 128, 128, 128}},
          {"V40, W40",
           {{Fx(kItGlobalVolume, 0x40)}, {Fx(kItGlobalVolumeSlide, 0x40)}},
           {64, 64, 64, 64, 64, 68, 72, 76}},
          {"WF2", {{Fx(kItGlobalVolumeSlide, 0xF2)}}, {126, 126, 126, 126}},
          {"V40, W2F",
           {{Fx(kItGlobalVolume, 0x40)}, {Fx(kItGlobalVolumeSlide, 0x2F)}},
           {64, 64, 64, 64, 66, 66, 66, 66}},
      },
      GlobalVolumeOf);
}

// Xxx pans to (xx + 2) / 4 of 0..64 and S8x to x x 17 / 4. Pxy slides on each tick after the
// first, right by y when x is 0 and left by x when y is 0; PFy and PxF slide right by y or left
// by x on the first tick alone.
TEST(ImpulseTracker, Panning) {
  ExpectTicks({{"X00", {{Fx(kItPanning, 0x00)}}, {0}},
               {"X80", {{Fx(kItPanning, 0x80)}}, {32}},
               {"XFF", {{Fx(kItPanning, 0xFF)}}, {64}},
               {"S80", {{Fx(kItSpecial, 0x80)}}, {0}},
               {"S84", {{Fx(kItSpecial, 0x84)}}, {17}},
               {"S8F", {{Fx(kItSpecial, 0x8F)}}, {64}},
               {"P04", {{Fx(kItPanningSlide, 0x04)}}, {32, 36, 40, 44}},
               {"P40", {{Fx(kItPanningSlide, 0x40)}}, {32, 28, 24, 20}},
               {"PF2", {{Fx(kItPanningSlide, 0xF2)}}, {34, 34, 34, 34}},
               {"P2F", {{Fx(kItPanningSlide, 0x2F)}}, {30, 30, 30, 30}},
               {"P80 down to 0", {{Fx(kItPanningSlide, 0x80)}}, {32, 24, 16, 8, 0, 0}, {.speed = 6}}},
              PanningOf);
}

// Gxx slides by 4 xx 64ths of a semitone on each tick after the first towards its note and
// stays there; the volume column's g1..g9 slide at 1, 4, 8, 16, 32, 64, 96, 128 and 255.
TEST(ImpulseTracker, TonePortamentoStopsAtItsNote) {
  ExpectTicks(
      {
          {"G40 up to C-6",
           {{Note(kC5)}, {Key(kC6, kItTonePorta, 0x40)}, {Fx(kItTonePorta, 0)}},
           {8363, 8363, 8363, 8363, 8363, 10536, 13274, 16724, 16724, 16726, 16726, 16726}},
          {"G40 down to C-5",
           {{Note(kC6)}, {Key(kC5, kItTonePorta, 0x40)}},
           {16726, 16726, 16726, 16726, 16726, 13275, 10536, 8363}},
          {"g6 up to C-6",
           {{Note(kC5)}, {Key(kC6, 0, 0, PortaTo(6))}},
           {8363, 8363, 8363, 8363, 8363, 10536, 13274, 16724}},
          {"g3 as G08", {{Note(kC5)}, {Key(kC6, 0, 0, PortaTo(3))}}, {8363, 8363, 8363, 8363, 8363, 8608, 8860, 9119}},
      },
      FrequencyOf);
}

// Uxy is Hxy a quarter as deep: U84 swings the pitch as H81 does, and H00 and U00 go on with the
// speed and depth the last one set.
TEST(ImpulseTracker, FineVibratoIsAQuarterAsDeep) {
  const auto swing = [](const Rows& rows) {
    LoadedSong loaded = Play(SongOf(rows, {.speed = 8}));
    return ProbeTicks(*loaded.song, 16, [](const Song& s) { return First(s).PeriodDelta; });
  };
  const std::vector<std::int32_t> coarse = swing({{Note(kC5, 1, kItVibrato, 0x81)}, {Fx(kItVibrato, 0)}});
  EXPECT_EQ(swing({{Note(kC5, 1, kItFineVibrato, 0x84)}, {Fx(kItFineVibrato, 0)}}), coarse);
  EXPECT_EQ(swing({{Note(kC5, 1, kItVibrato, 0x81)}, {Fx(kItFineVibrato, 0)}}), coarse);
  EXPECT_NE(swing({{Note(kC5, 1, kItVibrato, 0x84)}, {Fx(kItVibrato, 0)}}), coarse);
}

// Rxy swings the volume heard by the wave (64 at its top) times y / 32, within 0..64, on every
// tick, the first too, its phase moving by 4 x a tick.
TEST(ImpulseTracker, TremoloSwingsTheVolumeOnEveryTick) {
  ExpectTicks({{"R4F", {{Note(kC5, 1, kItTremolo, 0x4F, 32)}}, {32, 43, 53, 59, 62, 59, 53, 43}, {.speed = 8}},
               {"R4F up to 64", {{Note(kC5, 1, kItTremolo, 0x4F, 50)}}, {50, 61, 64, 64, 64}, {.speed = 8}}},
              HeardVolume);
}

// Ixy lets the volume be heard for x ticks, then not for y, counting every tick that has the
// command across rows; with old effects for x + 1 and y + 1.
TEST(ImpulseTracker, Tremor) {
  const Rows i21 = {{Note(kC5, 1, kItTremor, 0x21)}, {Fx(kItTremor, 0)}};
  ExpectTicks({{"I21, I00", i21, {48, 48, 0, 48, 48, 0, 48, 48}},
               {"I21, I00 with old effects", i21, {48, 48, 48, 0, 0, 48, 48, 48}, {.flags = kOld}}},
              HeardVolume);
}

// Jxy plays the note, x semitones above it and y above it by turns, starting with the note on
// a row's first tick.
TEST(ImpulseTracker, ArpeggioPlaysTheNoteAndTwoAbove) {
  ExpectTicks({{"J47, J00",
                {{Note(kC5, 1, kItArpeggio, 0x47)}, {Fx(kItArpeggio, 0)}},
                {8363, 10536, 12530, 8363, 10536, 12530, 8363, 10536, 12530, 8363, 10536, 12530},
                {.speed = 6}}},
              HeardFrequency);
}

// A note cut (^^^) and SCx on tick x end the note: a volume alone does not bring it back, a
// note does, with or without an instrument number.
TEST(ImpulseTracker, NoteCutsEndTheNote) {
  ExpectTicks({{"^^^, a volume, a note",
                {{Note(kC5)}, {Alone(tools::kItNoteCut)}, {Column(40)}, {Key(kC5)}},
                {72, 72, 0, 0, 0, 0, 60, 60},
                {.speed = 2}},
               {"SC2", {{Note(kC5, 1, kItSpecial, 0xC2)}}, {72, 72, 0, 0}}},
              FinalVolumeOf);
}

// SDx holds the whole cell, note, instrument number and volume column, until tick x of its row,
// the note before playing on until then; SD0 waits a tick as SD1 does, and a delay past the
// row's last tick never plays the cell. On a delayed row the note starts again on tick x of each
// play, on the other voice of the channel's pair.
TEST(ImpulseTracker, NoteDelaysHoldTheWholeCell) {
  const auto delayed = [](std::uint8_t parameter) -> Rows {
    return {{Note(kC5)}, {Note(kC6, 2, kItSpecial, parameter, 20)}};
  };
  ExpectTicks({{"SD2", delayed(0xD2), {8363, 8363, 8363, 8363, 8363, 8363, 16726, 16726}},
               {"SD0", delayed(0xD0), {8363, 8363, 8363, 8363, 8363, 16726, 16726, 16726}},
               {"SD4", delayed(0xD4), {8363, 8363, 8363, 8363, 8363, 8363, 8363, 8363}}},
              FrequencyOf);
  ExpectTicks({{"SD2", delayed(0xD2), {48, 48, 48, 48, 48, 48, 20, 20}},
               {"SD0", delayed(0xD0), {48, 48, 48, 48, 48, 20, 20, 20}},
               {"SD4", delayed(0xD4), {48, 48, 48, 48, 48, 48, 48, 48}}},
              HeardVolume);
  ExpectTicks({{"SD2 with SE1",
                {{Note(kC5)}, {Note(kC6, 1, kItSpecial, 0xD2), Fx(kItSpecial, 0xE1)}},
                {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0}}},
              [](const Song& s) { return VoiceInPair(s, 0); });
}

// Bxx jumps to order position xx and Cxx breaks to row xx (hexadecimal) of the next one; SB0
// marks a loop's start and SBx goes back there x times. The first SEx on a row, SE0 too, plays
// it x more times, and S6x makes each play x ticks longer. Axx sets the speed, A00 nothing.
TEST(ImpulseTracker, PatternFlow) {
  struct TraceCase {
    const char* name;
    Rows first, second;
    int rows;
    const char* expected;
  };
  const TraceCase cases[] = {
      {"B01", {{Fx(kItJump, 1)}}, {}, 2, "0:0 1:0"},
      {"C12", {{Fx(kItBreak, 0x12)}}, {}, 3, "0:0 1:18 1:19"},
      {"B00 with C05", {{Fx(kItJump, 0), Fx(kItBreak, 0x05)}}, {}, 3, "0:0 0:5 0:6"},
      {"SB0, SB2", {{}, {Fx(kItSpecial, 0xB0)}, {Fx(kItSpecial, 0xB2)}}, {}, 8, "0:0 0:1 0:2 0:1 0:2 0:1 0:2 0:3"},
      {"SE2", {{}, {Fx(kItSpecial, 0xE2)}}, {}, 3, "0:0 0:1x12 0:2"},
      {"SE2, SE3", {{}, {Fx(kItSpecial, 0xE2), Fx(kItSpecial, 0xE3)}}, {}, 3, "0:0 0:1x12 0:2"},
      {"SE0, SE3", {{}, {Fx(kItSpecial, 0xE0), Fx(kItSpecial, 0xE3)}}, {}, 3, "0:0 0:1 0:2"},
      {"S62, S61", {{}, {Fx(kItSpecial, 0x62), Fx(kItSpecial, 0x61)}}, {}, 3, "0:0 0:1x7 0:2"},
      {"S62, SE1", {{}, {Fx(kItSpecial, 0x62), Fx(kItSpecial, 0xE1)}}, {}, 3, "0:0 0:1x12 0:2"},
      {"A02, A00", {{Fx(kItSpeed, 0x02)}, {Fx(kItSpeed, 0)}}, {}, 3, "0:0x2 0:1x2 0:2x2"},
  };
  for (const TraceCase& c : cases) {
    LoadedSong loaded = Play(SongOf(c.first, {}, c.second));
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(RowTrace(*loaded.song, c.rows, false), c.expected) << c.name;
  }
}

// A delayed row's repeats run its first-tick commands again (fine slides slide again) without
// starting its note again; the volume column's fine slides run once a row.
TEST(ImpulseTracker, RowDelaysRepeatTheFirstTickCommands) {
  const Header two = {.speed = 2};
  const ItCell delay = Fx(kItSpecial, 0xE2);
  ExpectTicks({{"FF1 with SE2", {{Note(kC5, 1, kItSlideUp, 0xF1), delay}}, {8393, 8393, 8423, 8423, 8453, 8453}, two}},
              FrequencyOf);
  ExpectTicks({{"DF1 with SE2", {{Note(kC5, 1, kItVolumeSlide, 0xF1), delay}}, {47, 47, 46, 46, 45, 45}, two},
               {"b1 with SE2", {{Note(kC5, 1, 0, 0, FineDown(1)), delay}}, {47, 47, 47, 47, 47, 47}, two}},
              HeardVolume);
}

// Txx from T20 on sets the tempo; T0x slides it down by x and T1x up by x on each tick after
// the first, within 32..255.
TEST(ImpulseTracker, TempoAndTempoSlides) {
  ExpectTicks({{"T20", {{Fx(kItTempo, 0x20)}}, {32, 32, 32, 32}},
               {"TFF", {{Fx(kItTempo, 0xFF)}}, {255, 255, 255, 255}},
               {"T1F", {{Fx(kItTempo, 0x1F)}}, {125, 140, 155, 170}},
               {"T1F up to 255", {{Fx(kItTempo, 0x1F)}}, {250, 255, 255, 255}, {.tempo = 250}},
               {"T05", {{Fx(kItTempo, 0x05)}}, {125, 120, 115, 110}},
               {"T05 down to 32", {{Fx(kItTempo, 0x05)}}, {40, 35, 32, 32}, {.tempo = 40}}},
              TempoOf);
}

// The volume column sets the volume (0..64) or the panning (128..192); a and b slide the volume
// up or down by x on the first tick, c and d on each tick after, all four with one memory that
// Dxy does not share; e and f slide the pitch as Exx and Fxx of 4 x, with their memory; g is a
// tone portamento.
TEST(ImpulseTracker, TheVolumeColumn) {
  const Header two = {.speed = 2};
  ExpectTicks(
      {
          {"set 20", {{Note(kC5, 1, 0, 0, 20)}}, {20, 20}},
          {"a5", {{Note(kC5, 1, 0, 0, FineUp(5))}}, {53, 53, 53, 53}},
          {"b5", {{Note(kC5, 1, 0, 0, FineDown(5))}}, {43, 43, 43, 43}},
          {"c2", {{Note(kC5, 1, 0, 0, SlideUp(2))}}, {48, 50, 52, 54}},
          {"d2", {{Note(kC5, 1, 0, 0, SlideDown(2))}}, {48, 46, 44, 42}},
          {"d3, d0", {{Note(kC5, 1, 0, 0, SlideDown(3))}, {Column(SlideDown(0))}}, {48, 45, 45, 42}, two},
          {"d3, a0", {{Note(kC5, 1, 0, 0, SlideDown(3))}, {Column(FineUp(0))}}, {48, 45, 48, 48}, two},
          {"D04, d0", {{Note(kC5, 1, kItVolumeSlide, 0x04)}, {Column(SlideDown(0))}}, {48, 44, 44, 44}, two},
      },
      HeardVolume);
  ExpectTicks({{"pan 0", {{Column(PanTo(0))}}, {0}}, {"pan 64", {{Column(PanTo(64))}}, {64}}}, PanningOf);
  ExpectTicks(
      {
          {"f2", {{Note(kC5, 1, 0, 0, PitchUp(2))}}, {8363, 8608, 8860, 9119}},
          {"e2", {{Note(kC5, 1, 0, 0, PitchDown(2))}}, {8363, 8124, 7892, 7667}},
          {"F08, f0", {{Note(kC5, 1, kItSlideUp, 0x08)}, {Column(PitchUp(0))}}, {8363, 8608, 8608, 8860}, two},
          {"f2, F00", {{Note(kC5, 1, 0, 0, PitchUp(2))}, {Fx(kItSlideUp, 0)}}, {8363, 8608, 8608, 8860}, two},
      },
      FrequencyOf);
}

// In instrument mode a new note on a channel cuts the note playing there, or, as the
// instrument's new-note action says, moves it to the first background note, on a voice of its
// own, where it plays on, is released (and without a volume envelope fades) or fades.
TEST(ImpulseTracker, NewNoteActionsMoveTheNoteToTheBackground) {
  struct ActionCase {
    const char* name;
    std::uint8_t action;
    std::vector<std::int32_t> flags;  // the background note's after each tick
  };
  const ActionCase cases[] = {
      {"cut", kNoteCutAction, {0, 0, 0, 0}},
      {"continue", kNoteContinueAction, {0, 0, kNoteBackground, kNoteBackground}},
      {"note off",
       kNoteOffAction,
       {0, 0, kNoteBackground | kNoteReleased | kNoteFading, kNoteBackground | kNoteReleased | kNoteFading}},
      {"note fade", kNoteFadeAction, {0, 0, kNoteBackground | kNoteFading, kNoteBackground | kNoteFading}},
  };
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedSong loaded = Play(SongOf({{Note(kC5)}, {Note(kD5)}}, {.speed = 2, .instruments = {Plays(1, c.action)}}));
    ASSERT_TRUE(loaded.ok);
    Song& song = *loaded.song;
    EXPECT_EQ(ProbeTicks(song, 4, [](const Song& s) { return static_cast<std::int32_t>(Background(s).It.Flags); }),
              c.flags);
    EXPECT_EQ(FrequencyOf(song), 9387);
    const Voice& voice = song.Voices[2 * kMaxChannels];
    EXPECT_EQ(Background(song).Voice, &voice);
    EXPECT_EQ(VoiceSounds(voice), c.action == kNoteCutAction ? 0 : 1);
    if (c.action != kNoteCutAction) {
      EXPECT_EQ(Background(song).It.Frequency, 8363);
      EXPECT_EQ(Background(song).It.Host, 0);
    }
  }
}

// A new note's duplicate check finds the channel's notes (its own and those in the background) of
// the same instrument and key, of the same sample, or of the same instrument, and cuts, releases
// or fades them. Here the background note is the channel's C-5, pushed there by a D-5 that plays
// sample 2.
TEST(ImpulseTracker, DuplicateChecks) {
  struct CheckCase {
    const char* name;
    std::uint8_t type, action;
    ItCell third;
    std::int32_t flags;  // the first note's afterwards
  };
  constexpr std::int32_t kPlaying = kNoteBackground;
  const CheckCase cases[] = {
      {"off", kDuplicateCheckOff, 0, Note(kC5), kPlaying},
      {"note, cut", kDuplicateCheckNote, 0, Note(kC5), kPlaying | kNoteDone},
      {"note, another key of the sample", kDuplicateCheckNote, 0, Note(kCs5), kPlaying},
      {"note, another instrument", kDuplicateCheckNote, 0, Note(kC5, 2), kPlaying},
      {"note, note off", kDuplicateCheckNote, 1, Note(kC5), kPlaying | kNoteReleased | kNoteFading},
      {"note, note fade", kDuplicateCheckNote, 2, Note(kC5), kPlaying | kNoteFading},
      {"sample", kDuplicateCheckSample, 0, Note(kCs5), kPlaying | kNoteDone},
      // The D-5 is of the same instrument: it cuts the C-5 while it still plays on the channel, and
      // nothing goes to the background.
      {"instrument", kDuplicateCheckInstrument, 0, Note(kC4), 0},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    ItInstrument checked = Plays(1, kNoteContinueAction);
    checked.Keyboard[kD5].Sample = 2;
    checked.DuplicateCheckType = c.type;
    checked.DuplicateCheckAction = c.action;
    ItInstrument other = checked;
    LoadedSong loaded =
        Play(SongOf({{Note(kC5)}, {Note(kD5)}, {c.third}}, {.speed = 1, .instruments = {checked, other}}));
    ASSERT_TRUE(loaded.ok);
    PlayTicks(*loaded.song, 3);
    EXPECT_EQ(Background(*loaded.song).It.Flags, c.flags);
  }
}

// S70, S71 and S72 cut, release or fade the background notes the channel played; S73..S76 set
// the new-note action of the note playing, until the next note takes its instrument's.
TEST(ImpulseTracker, PastNoteActionsAndNewNoteActionCommands) {
  const auto flags_after = [](const Rows& rows, std::uint8_t action) {
    LoadedSong loaded = Play(SongOf(rows, {.speed = 1, .instruments = {Plays(1, action)}}));
    PlayTicks(*loaded.song, static_cast<int>(rows.size()));
    return static_cast<std::int32_t>(Background(*loaded.song).It.Flags);
  };
  const std::vector<ItCell> first = {Note(kC5)};
  const std::vector<ItCell> second = {Note(kD5)};
  EXPECT_EQ(flags_after({first, second, {Fx(kItSpecial, 0x70)}}, kNoteContinueAction), kNoteBackground | kNoteDone);
  EXPECT_EQ(flags_after({first, second, {Fx(kItSpecial, 0x71)}}, kNoteContinueAction),
            kNoteBackground | kNoteReleased | kNoteFading);
  EXPECT_EQ(flags_after({first, second, {Fx(kItSpecial, 0x72)}}, kNoteContinueAction), kNoteBackground | kNoteFading);
  EXPECT_EQ(flags_after({{Note(kC5, 1, kItSpecial, 0x73)}, second}, kNoteContinueAction), 0);
  EXPECT_EQ(flags_after({{Note(kC5, 1, kItSpecial, 0x74)}, second}, kNoteCutAction), kNoteBackground);
  EXPECT_EQ(flags_after({{Note(kC5, 1, kItSpecial, 0x75)}, second}, kNoteCutAction),
            kNoteBackground | kNoteReleased | kNoteFading);
  EXPECT_EQ(flags_after({{Note(kC5, 1, kItSpecial, 0x76)}, second}, kNoteCutAction), kNoteBackground | kNoteFading);
  // The D-5 takes its instrument's cut again: the C-5 in the background stays the only one.
  LoadedSong loaded = Play(SongOf({{Note(kC5, 1, kItSpecial, 0x74)}, second, {Note(kC5)}},
                                  {.speed = 1, .instruments = {Plays(1, kNoteCutAction)}}));
  ASSERT_TRUE(loaded.ok);
  PlayTicks(*loaded.song, 3);
  EXPECT_EQ(Background(*loaded.song).It.Frequency, 8363);
  EXPECT_EQ(VoiceSounds(*Background(*loaded.song, 1).Voice), 0);
}

// A falling volume envelope: 64 at tick 0 down to 0 at tick 8.
ItEnvelope Falling() {
  ItEnvelope envelope;
  envelope.Flags = tools::kItEnvelopeOn;
  envelope.Nodes = {{64, 0}, {0, 8}};
  return envelope;
}

// S77 holds the volume envelope where it is, its value heard on; S78 lets it go on from there.
TEST(ImpulseTracker, S77HoldsTheVolumeEnvelope) {
  ItInstrument instrument = Plays(5);
  instrument.Volume = Falling();
  ExpectTicks({{"S77, S78",
                {{Note(kC5)}, {Fx(kItSpecial, 0x77)}, {Fx(kItSpecial, 0x78)}},
                {96, 84, 84, 84, 72, 60, 48},
                {.speed = 2, .instruments = {instrument}}}},
              FinalVolumeOf);
}

// A note off leaves a sample's sustain loop for its own loop, in either mode, and an envelope's
// sustain loop for the rest of the envelope; in instrument mode, a note without a volume
// envelope then fades, by the instrument's fade-out a tick, down to silence, where it ends.
TEST(ImpulseTracker, NoteOffReleasesTheNote) {
  for (const bool instruments : {false, true}) {
    SCOPED_TRACE(instruments ? "instrument mode" : "sample mode");
    Header header = {.speed = 2};
    if (instruments) header.instruments = {Plays(3)};
    LoadedSong loaded = Play(SongOf({{Note(kC5, instruments ? 1 : 3)}, {Alone(tools::kItNoteOff)}}, header));
    ASSERT_TRUE(loaded.ok);
    const Sample* sustained = loaded.module->Instruments[0].SampleRefs[2];
    ASSERT_NE(sustained->Released, nullptr);
    const auto released = [&](const Song& s) { return First(s).Voice->SampleRef == sustained->Released ? 1 : 0; };
    EXPECT_EQ(ProbeTicks(*loaded.song, 4, released), (std::vector<std::int32_t>{0, 0, 1, 1}));
  }
  ItInstrument fading = Plays(5);
  fading.Fadeout = 128;  // 8192 of 65536 a tick
  ExpectTicks({{"fade-out",
                {{Note(kC5)}, {Alone(tools::kItNoteOff)}},
                {96, 96, 84, 72, 60, 48, 36, 24, 12, 0, 0},
                {.speed = 2, .instruments = {fading}}}},
              FinalVolumeOf);
  ItInstrument held = Plays(5);
  held.Volume.Flags = tools::kItEnvelopeOn | tools::kItEnvelopeSustainLoop;
  held.Volume.Nodes = {{64, 0}, {32, 2}, {0, 6}};
  held.Volume.SustainBegin = 0;
  held.Volume.SustainEnd = 1;
  ExpectTicks({{"a sustain loop",
                {{Note(kC5)}, {Alone(tools::kItNoteOff)}},
                {96, 72, 48, 96, 72, 48, 36, 24, 12, 0, 0},
                {.speed = 5, .instruments = {held}}}},
              FinalVolumeOf);
}

// An envelope's loop goes back from its end node's tick to its start node's; past its last
// node an envelope holds the last value, and a volume envelope that ends at 0 ends its note.
TEST(ImpulseTracker, EnvelopeLoopsAndEnds) {
  ItInstrument looped = Plays(5);
  looped.Volume.Flags = tools::kItEnvelopeOn | tools::kItEnvelopeLoop;
  looped.Volume.Nodes = {{64, 0}, {32, 2}, {16, 4}};
  looped.Volume.LoopBegin = 0;
  looped.Volume.LoopEnd = 2;
  ItInstrument ending = Plays(5);
  ending.Volume.Flags = tools::kItEnvelopeOn;
  ending.Volume.Nodes = {{64, 0}, {0, 2}};
  ItInstrument holding = Plays(5);
  holding.Volume.Flags = tools::kItEnvelopeOn;
  holding.Volume.Nodes = {{64, 0}, {32, 2}};
  ExpectTicks(
      {{"loop", {{Note(kC5)}}, {96, 72, 48, 36, 24, 96, 72, 48, 36, 24, 96}, {.speed = 12, .instruments = {looped}}},
       {"end at 0", {{Note(kC5)}}, {96, 48, 0, 0}, {.speed = 4, .instruments = {ending}}},
       {"end at 32", {{Note(kC5)}}, {96, 72, 48, 48, 48}, {.speed = 5, .instruments = {holding}}}},
      FinalVolumeOf);
  ExpectTicks({{"end at 0", {{Note(kC5)}}, {0, 0, 0, kNoteDone}, {.speed = 4, .instruments = {ending}}}},
              [](const Song& s) { return static_cast<std::int32_t>(First(s).It.Flags); });
}

// In sample mode a sample number without a note takes over the note's volume, but a number
// whose sample has no frames cuts the note.
TEST(ImpulseTracker, ALoneSampleNumber) {
  ExpectTicks({{"sample 2", {{Note(kC5)}, {Lone(2)}}, {72, 72, 48, 48}, {.speed = 2}},
               {"an empty sample", {{Note(kC5)}, {Lone(4)}}, {72, 72, 0, 0}, {.speed = 2}}},
              FinalVolumeOf);
}

// A note is heard at the product of its volume, its sample's global volume, its instrument's
// global volume, the channel volume, the global volume and the envelope, scaled by the mix
// volume: 96 of 127 at full volume with a mix volume of 48.
TEST(ImpulseTracker, TheFinalVolumeIsTheProductOfTheVolumes) {
  ItInstrument half = Plays(5);
  half.GlobalVolume = 64;
  ExpectTicks({{"full", {{Note(kC5, 5)}}, {96}},
               {"volume 48", {{Note(kC5, 1)}}, {72}},
               {"sample volume 32", {{Note(kC5, 6)}}, {48}},
               {"instrument volume 64", {{Note(kC5)}}, {48}, {.instruments = {half}}},
               {"channel volume 32", {{Note(kC5, 5, kItChannelVolume, 0x20)}}, {48}},
               {"global volume 64", {{Note(kC5, 5, kItGlobalVolume, 0x40)}}, {48}},
               {"volume, sample volume and channel volume 32", {{Note(kC5, 6, kItChannelVolume, 0x20, 32)}}, {12}},
               {"mix volume 24", {{Note(kC5, 5)}}, {48}, {.mix = 24}},
               {"volume 32, mix volume 96", {{Note(kC5, 2)}}, {96}, {.mix = 96}}},
              FinalVolumeOf);
}

// The panning envelope moves a note's panning by its value (-32..32) times the room on the
// nearer side over 32; the voice plays the panning times 4, up to 255.
TEST(ImpulseTracker, PanningEnvelope) {
  ItInstrument panned = Plays(5);
  panned.Panning.Flags = tools::kItEnvelopeOn;
  panned.Panning.Nodes = {{16, 0}};
  ItInstrument right = panned;
  right.Panning.Nodes = {{32, 0}};
  ExpectTicks({{"+16 from the centre", {{Note(kC5)}}, {192}, {.instruments = {panned}}},
               {"+16 from 48", {{Note(kC5, 1, kItPanning, 0xC0)}}, {224}, {.instruments = {panned}}},
               {"+32 from 48", {{Note(kC5, 1, kItPanning, 0xC0)}}, {255}, {.instruments = {right}}},
               {"+16 from 0", {{Note(kC5, 1, kItPanning, 0x00)}}, {0}, {.instruments = {panned}}}},
              FinalPanOf);
}

// When every background note plays, a note pushed to the background takes the place of the
// quietest. Here 64 channels fill the 256 background notes in four rows; channel 7's first note,
// of a sample at half its global volume, is the quietest, and channel 0's next one takes its
// place.
TEST(ImpulseTracker, AFullBackgroundGivesWayToTheQuietest) {
  Rows rows(6, std::vector<ItCell>(64, Note(kC5)));
  rows[0][7] = Note(kC5, 2);
  for (std::size_t c = 1; c < 64; ++c) rows[5][c] = ItCell{};
  LoadedSong loaded =
      Play(SongOf(rows, {.speed = 1, .instruments = {Plays(5, kNoteContinueAction), Plays(6, kNoteContinueAction)}}));
  ASSERT_TRUE(loaded.ok);
  ASSERT_EQ(loaded.module->ChannelCount, 64u);
  const Sample* quiet = loaded.module->Instruments[0].SampleRefs[5];
  PlayTicks(*loaded.song, 5);
  EXPECT_EQ(Background(*loaded.song, 7).It.Host, 7);
  EXPECT_EQ(Background(*loaded.song, 7).It.SampleRef, quiet);
  PlayTicks(*loaded.song, 1);
  EXPECT_EQ(Background(*loaded.song, 7).It.Host, 0);
  for (std::uint32_t k = 0; k < kBackgroundNotes; ++k) {
    EXPECT_NE(Background(*loaded.song, k).It.SampleRef, quiet) << k;
    EXPECT_EQ(VoiceSounds(*Background(*loaded.song, k).Voice), 1) << k;
  }
}

}  // namespace
}  // namespace player::test
