// The IT loader: the header's fields and the rules they choose, the channels the patterns fill
// and their pannings and volumes, the order list without its markers and where jumps land, the
// song message, samples in each encoding with their loops and sustain loops, instruments in both
// layouts and their envelopes, sample mode's instruments, packed cells, the files it refuses and
// why, files cut short, and the corpus's IT files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/model/it_format.h"
#include "engine/song_fixture.h"
#include "tools/it_writer.h"

namespace player::test {
namespace {

using tools::ItCell;
using tools::ItImage;
using tools::ItInstrument;
using tools::ItModule;
using tools::ItNote;
using tools::ItPacking;
using tools::ItSample;
using tools::WriteIt;

constexpr std::uint16_t kBaseRules = kChannelPanning | kImpulseTrackerRules;
constexpr Cell kEmpty = {0, 0, kItNoVolume, 0, 0};

ItSample Wave(std::vector<std::int16_t> frames) {
  ItSample sample;
  sample.Frames = std::move(frames);
  return sample;
}

// 100 frames rising by 256 each, so that every frame differs from every other.
std::vector<std::int16_t> Ramp() {
  std::vector<std::int16_t> frames(100);
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<std::int16_t>(i * 256);
  return frames;
}

// A cell as the writer takes it: the fields given, the rest left out.
ItCell WrittenCell(std::optional<std::uint8_t> note, std::optional<std::uint8_t> instrument = {},
                   std::optional<std::uint8_t> volume = {}, std::optional<std::uint8_t> command = {},
                   std::uint8_t parameter = 0) {
  return {note, instrument, volume, command, parameter};
}

// An envelope as the writer takes it.
tools::ItEnvelope WrittenEnvelope(std::uint8_t flags, std::vector<tools::ItEnvelopeNode> nodes,
                                  std::optional<std::uint8_t> count = {}, std::uint8_t loop_begin = 0,
                                  std::uint8_t loop_end = 0, std::uint8_t sustain_begin = 0,
                                  std::uint8_t sustain_end = 0) {
  return {flags, std::move(nodes), count, loop_begin, loop_end, sustain_begin, sustain_end};
}

// One sample, and C-5 of it on the first row of the first channel, in sample mode.
ItModule SmallIt() {
  ItModule module;
  module.Samples = {Wave({0x1000, 0x2000, -0x1000, 0})};
  tools::CellAt(module, 0, 0, 0) = WrittenCell(ItNote(5, 0), 1);
  return module;
}

LoadedSong Load(const ItModule& module) { return LoadModule(WriteIt(module).Bytes); }

const Cell& CellOf(const Module& module, std::size_t pattern, std::uint32_t row, std::uint32_t channel) {
  return module.Patterns[pattern].Cells[std::size_t{row} * module.ChannelCount + channel];
}

const Sample& SampleOf(const Module& module, std::size_t index) { return *module.Instruments[0].SampleRefs[index]; }

std::vector<std::int16_t> FramesIn(const Sample& sample) { return {sample.Data, sample.Data + sample.Length}; }

std::array<int, 5> Fields(const Cell& cell) {
  return {cell.Note, cell.InstrumentNumber, cell.VolumeColumn, cell.Effect, cell.Parameter};
}

// Speed 0 is none and tempos below 32 too; the volumes and the separation stop at 128. The flags
// choose the rules and the slides, and the version word names the tracker.
TEST(ItLoader, ReadsTheHeader) {
  struct Case {
    const char* name;
    std::function<void(ItModule&)> edit;
    std::uint16_t speed, tempo;
    std::uint8_t global_volume, mix_volume, separation;
    std::uint16_t rules, frequency_flags;
    const char* tracker;
  };
  const auto set = [](std::uint8_t speed, std::uint8_t tempo, std::uint8_t global, std::uint8_t mix,
                      std::uint8_t separation) {
    return [=](ItModule& m) {
      m.Speed = speed;
      m.Tempo = tempo;
      m.GlobalVolume = global;
      m.MixVolume = mix;
      m.Separation = separation;
    };
  };
  const auto flags = [](std::uint16_t flags) { return [=](ItModule& m) { m.FlagsField = flags; }; };
  const auto saved_by = [](std::uint16_t version) { return [=](ItModule& m) { m.Version = version; }; };
  constexpr std::uint16_t kLinear = kLinearFrequencies;
  const Case cases[] = {
      {"as written", set(3, 150, 100, 80, 64), 3, 150, 100, 80, 64, kBaseRules, kLinear, "Impulse Tracker 2.14"},
      {"speed 0", set(0, 125, 128, 48, 128), 6, 125, 128, 48, 128, kBaseRules, kLinear, "Impulse Tracker 2.14"},
      {"speed 255", set(255, 125, 128, 48, 128), 255, 125, 128, 48, 128, kBaseRules, kLinear, "Impulse Tracker 2.14"},
      {"tempo 31", set(6, 31, 128, 48, 128), 6, 125, 128, 48, 128, kBaseRules, kLinear, "Impulse Tracker 2.14"},
      {"tempo 32", set(6, 32, 128, 48, 128), 6, 32, 128, 48, 128, kBaseRules, kLinear, "Impulse Tracker 2.14"},
      {"volumes past 128", set(6, 255, 129, 255, 200), 6, 255, 128, 128, 128, kBaseRules, kLinear,
       "Impulse Tracker 2.14"},
      {"Amiga slides", flags(0x01), 6, 125, 128, 48, 128, kBaseRules, 0, "Impulse Tracker 2.14"},
      {"instruments", flags(0x05), 6, 125, 128, 48, 128, kBaseRules | kInstrumentMode, 0, "Impulse Tracker 2.14"},
      {"old effects", flags(0x19), 6, 125, 128, 48, 128, kBaseRules | kOldEffects, kLinear, "Impulse Tracker 2.14"},
      {"linked portamento", flags(0x29), 6, 125, 128, 48, 128, kBaseRules | kSharedPortamentoMemory, kLinear,
       "Impulse Tracker 2.14"},
      {"every flag", flags(0xFFFF), 6, 125, 128, 48, 128,
       kBaseRules | kInstrumentMode | kOldEffects | kSharedPortamentoMemory, kLinear, "Impulse Tracker 2.14"},
      {"Impulse Tracker 1.00", saved_by(0x0100), 6, 125, 128, 48, 128, kBaseRules, kLinear, "Impulse Tracker 1.00"},
      {"Impulse Tracker 2.17", saved_by(0x0217), 6, 125, 128, 48, 128, kBaseRules, kLinear, "Impulse Tracker 2.17"},
      {"Schism Tracker", saved_by(0x1050), 6, 125, 128, 48, 128, kBaseRules, kLinear, "Schism Tracker"},
      {"OpenMPT", saved_by(0x5122), 6, 125, 128, 48, 128, kBaseRules, kLinear, "OpenMPT"},
      {"no version", saved_by(0), 6, 125, 128, 48, 128, kBaseRules, kLinear, "unknown tracker"},
      {"another version", saved_by(0x2000), 6, 125, 128, 48, 128, kBaseRules, kLinear, "unknown tracker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItModule module = SmallIt();
    module.Title = "a title of twenty-six bytes!";
    c.edit(module);
    const LoadedSong loaded = Load(module);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    const Module& got = *loaded.module;
    EXPECT_EQ(got.Format, ModuleFormat::kIt);
    EXPECT_EQ(got.DefaultSpeed, c.speed);
    EXPECT_EQ(got.DefaultTempo, c.tempo);
    EXPECT_EQ(got.GlobalVolume, c.global_volume);
    EXPECT_EQ(got.MixVolume, c.mix_volume);
    EXPECT_EQ(got.Separation, c.separation);
    EXPECT_EQ(got.Rules, c.rules);
    EXPECT_EQ(got.FrequencyFlags, c.frequency_flags);
    EXPECT_EQ(std::string(got.TrackerName), c.tracker);
    EXPECT_EQ(got.RestartPosition, 0);
    EXPECT_EQ(std::string(got.Title), "a title of twenty-six byte");
    EXPECT_EQ(loaded.Title(), "a title of twenty-si");
    EXPECT_EQ(BrokenLimit(*loaded.song), "");
  }
}

// Every IT pattern has 64 channels; the song has those up to the last one that a cell of any
// stored pattern fills, whatever the cell holds, and at least one.
TEST(ItLoader, CountsTheChannelsThePatternsFill) {
  struct Case {
    const char* name;
    std::vector<std::tuple<std::size_t, int, ItCell>> cells;  // pattern, channel, cell
    std::uint32_t channels;
  };
  const ItCell note = WrittenCell(ItNote(5, 0), 1);
  const Case cases[] = {
      {"the first", {{0, 0, note}}, 1},
      {"a gap", {{0, 0, note}, {0, 5, note}}, 6},
      {"the 64th", {{0, 63, note}}, 64},
      {"no cells", {}, 1},
      {"a command alone", {{0, 0, note}, {0, 3, WrittenCell({}, {}, {}, 1, 3)}}, 4},
      {"a volume alone", {{0, 7, WrittenCell({}, {}, 30)}}, 8},
      {"a pattern no order names", {{0, 0, note}, {1, 9, note}}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItModule module;
    module.Samples = {Wave({0x100})};
    module.Patterns.resize(1);
    for (const auto& [pattern, channel, cell] : c.cells) tools::CellAt(module, pattern, 0, channel) = cell;
    const LoadedSong loaded = Load(module);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    EXPECT_EQ(loaded.module->ChannelCount, c.channels);
    EXPECT_EQ(BrokenLimit(*loaded.song), "");
  }
}

// A channel's panning byte 0..64 spans the width (x 4, the right end at 255); surround plays in
// the middle, as does every channel of a mono song; the off bit leaves the panning. Volumes stop
// at 64.
TEST(ItLoader, SetsEachChannelsPanningAndVolume) {
  const std::array<std::uint8_t, 8> pans = {0, 32, 64, 100, 0x80 | 16, 70, 0x80 | 100, 127};
  const std::array<std::uint8_t, 8> volumes = {0, 64, 65, 30, 255, 1, 64, 63};
  const std::array<std::uint8_t, 8> stereo = {0, 128, 255, 128, 64, 255, 128, 255};
  const std::array<std::uint8_t, 8> kept_volumes = {0, 64, 64, 30, 64, 1, 64, 63};
  for (const bool is_stereo : {true, false}) {
    SCOPED_TRACE(is_stereo ? "stereo" : "mono");
    ItModule module = SmallIt();
    std::copy(pans.begin(), pans.end(), module.ChannelPan.begin());
    std::copy(volumes.begin(), volumes.end(), module.ChannelVolume.begin());
    module.Flags = is_stereo ? tools::kItStereo : 0;
    const LoadedSong loaded = Load(module);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    const Module& got = *loaded.module;
    std::array<std::uint8_t, 8> expected = stereo;
    if (!is_stereo) expected.fill(128);
    EXPECT_EQ(std::vector<std::uint8_t>(got.ChannelPanning, got.ChannelPanning + 8),
              std::vector<std::uint8_t>(expected.begin(), expected.end()));
    EXPECT_EQ(std::vector<std::uint8_t>(got.ChannelVolume, got.ChannelVolume + 8),
              std::vector<std::uint8_t>(kept_volumes.begin(), kept_volumes.end()));
    EXPECT_EQ(got.ChannelPanning[63], 128);  // the writer's centre, 32
    EXPECT_EQ(got.ChannelVolume[63], 64);
  }
}

// A channel that is off plays no notes, but its volume column and commands still act.
TEST(ItLoader, KeepsTheCommandsOfAChannelThatIsOff) {
  ItModule module = SmallIt();
  module.ChannelPan[1] = 0x80 | 32;
  module.ChannelPan[2] = 0x80 | 100;
  const ItCell full = WrittenCell(ItNote(4, 2), 1, 40, 4, 0x12);
  for (int channel = 0; channel < 3; ++channel) tools::CellAt(module, 0, 5, channel) = full;
  const LoadedSong loaded = Load(module);
  ASSERT_TRUE(loaded.ok) << loaded.Refusal();
  const Module& got = *loaded.module;
  ASSERT_EQ(got.ChannelCount, 3u);
  EXPECT_EQ(Fields(CellOf(got, 0, 5, 0)), Fields(Cell{51, 1, 40, 4, 0x12}));
  EXPECT_EQ(Fields(CellOf(got, 0, 5, 1)), Fields(Cell{0, 0, 40, 4, 0x12}));
  EXPECT_EQ(Fields(CellOf(got, 0, 5, 2)), Fields(Cell{0, 0, 40, 4, 0x12}));
  EXPECT_EQ(Fields(CellOf(got, 0, 0, 1)), Fields(kEmpty));
}

// Skip markers (254) are taken out and the first end marker (255) ends the song; a jump to a
// file position lands on the position that plays in its place: a skip marker's next pattern,
// the end for an end marker and everything after it. An order naming a pattern the file lacks
// plays 64 empty rows.
TEST(ItLoader, DropsTheOrderMarkersAndMapsJumps) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> orders;
    std::vector<std::uint8_t> played;
    std::vector<std::uint8_t> jumps;  // of file positions 0 on; the rest go to the end
  };
  const Case cases[] = {
      {"no markers", {0, 1, 2}, {0, 1, 2}, {0, 1, 2}},
      {"an end marker last", {0, 1, 255}, {0, 1}, {0, 1}},
      {"skips and an end", {0, 254, 1, 255, 2, 1}, {0, 1}, {0, 1, 1}},
      {"skips first", {254, 254, 3, 0, 255}, {3, 0}, {0, 0, 0, 1}},
      {"a skip last", {0, 1, 254, 254}, {0, 1}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItModule module = SmallIt();
    module.Orders = c.orders;
    module.PatternCount = 1;  // the others are named, not stored
    const LoadedSong loaded = Load(module);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    const Module& got = *loaded.module;
    EXPECT_EQ(std::vector<std::uint8_t>(got.OrderTable, got.OrderTable + got.SongLength), c.played);
    std::vector<std::uint8_t> jumps = c.jumps;
    jumps.resize(256, static_cast<std::uint8_t>(c.played.size()));
    EXPECT_EQ(std::vector<std::uint8_t>(got.JumpTargets, got.JumpTargets + 256), jumps);
    EXPECT_EQ(got.StoredPatterns, 1);
    const std::uint8_t highest = *std::max_element(c.played.begin(), c.played.end());
    EXPECT_EQ(got.PatternSlots, std::max(1, highest + 1));
    for (std::size_t p = 1; p < got.PatternSlots; ++p) {
      EXPECT_EQ(got.Patterns[p].Rows, 64) << p;
      EXPECT_EQ(got.Patterns[p].Cells, nullptr) << p;
    }
    EXPECT_EQ(BrokenLimit(*loaded.song), "");
  }
}

// The message keeps its text up to its first zero byte, its lines ended by '\n' where the file
// has a carriage return (or a carriage return and a line feed); none without the special bit,
// text or a place in the file.
TEST(ItLoader, ReadsTheSongMessage) {
  struct Case {
    const char* name;
    std::string message;
    std::function<void(ItModule&)> edit;
    std::optional<std::string> expected;
  };
  const auto none = [](ItModule&) {};
  const Case cases[] = {
      {"lines", "first\rsecond\r", none, "first\nsecond\n"},
      {"carriage returns and line feeds", "a\r\nb\r\n\r\nc", none, "a\nb\n\nc"},
      {"a zero inside", std::string("ab\0cd", 5), none, "ab"},
      {"a length shorter than the text", "abcdef", [](ItModule& m) { m.MessageLength = 3; }, "abc"},
      {"no message", "", none, std::nullopt},
      {"the special bit off", "text", [](ItModule& m) { m.SpecialField = 0; }, std::nullopt},
      {"an offset past the file", "text", [](ItModule& m) { m.MessageOffset = 0xFFFFFF; }, std::nullopt},
      {"a zero first", std::string("\0text", 5), none, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItModule module = SmallIt();
    module.Message = c.message;
    c.edit(module);
    const LoadedSong loaded = Load(module);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    const Module& got = *loaded.module;
    if (!c.expected) {
      EXPECT_EQ(got.Message, nullptr);
      EXPECT_EQ(got.MessageLength, 0u);
      continue;
    }
    ASSERT_NE(got.Message, nullptr);
    EXPECT_EQ(std::string(got.Message, got.MessageLength), *c.expected);
    EXPECT_EQ(got.Message[got.MessageLength], '\0');
  }
}

// Every encoding gives the same frames: 8-bit values as their byte x 256, 16-bit ones whole,
// signed or unsigned, either byte order, plain or as deltas; a stereo sample's left and right
// channels (each stored whole, one after the other) mixed to one, (L + R) / 2 rounded down.
TEST(ItLoader, DecodesEachSampleEncoding) {
  const std::vector<std::int16_t> mono = {0x1234, -0x8000, 0x7FFF, -1, 0, 0x0080};
  const std::vector<std::int16_t> eight = {0x1200, -0x8000, 0x7F00, -0x100, 0, 0};
  // Left and right interleaved, as the writer takes them.
  const std::vector<std::int16_t> stereo = {0x1000, 0x3000, -0x4000, -0x2000, 0x7F00,  0x7F00,
                                            -0x100, 0,      3,       4,       -0x8000, -0x8000};
  constexpr std::uint8_t kSigned = tools::kItConvertSigned;
  constexpr std::uint8_t kBigEndian = tools::kItConvertBigEndian;
  constexpr std::uint8_t kDelta = tools::kItConvertDelta;
  struct Case {
    const char* name;
    bool sixteen_bit, stereo;
    std::uint8_t convert;
    std::vector<std::int16_t> frames;
  };
  const Case cases[] = {
      {"8-bit", false, false, kSigned, eight},
      {"8-bit unsigned", false, false, 0, eight},
      {"8-bit deltas", false, false, kSigned | kDelta, eight},
      {"8-bit unsigned deltas", false, false, kDelta, eight},
      {"16-bit", true, false, kSigned, mono},
      {"16-bit unsigned", true, false, 0, mono},
      {"16-bit high byte first", true, false, kSigned | kBigEndian, mono},
      {"16-bit deltas", true, false, kSigned | kDelta, mono},
      {"16-bit unsigned deltas high byte first", true, false, kBigEndian | kDelta, mono},
      {"8-bit stereo", false, true, kSigned, {0x2000, -0x3000, 0x7F00, -0x80, 0, -0x8000}},
      {"16-bit stereo", true, true, kSigned, {0x2000, -0x3000, 0x7F00, -0x80, 3, -0x8000}},
      {"16-bit stereo deltas", true, true, kSigned | kDelta, {0x2000, -0x3000, 0x7F00, -0x80, 3, -0x8000}},
  };
  ItModule module = SmallIt();
  module.Samples.clear();
  for (const Case& c : cases) {
    ItSample sample = Wave(c.stereo ? stereo : mono);
    sample.SixteenBit = c.sixteen_bit;
    sample.Stereo = c.stereo;
    sample.Convert = c.convert;
    module.Samples.push_back(sample);
  }
  const LoadedSong loaded = Load(module);
  ASSERT_TRUE(loaded.ok) << loaded.Refusal();
  ASSERT_EQ(loaded.module->SampleCount, std::size(cases));
  EXPECT_EQ(BrokenLimit(*loaded.song), "");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Sample& sample = SampleOf(*loaded.module, i);
    EXPECT_EQ(FramesIn(sample), c.frames);
    EXPECT_EQ(sample.Is16Bit, c.sixteen_bit ? 1 : 0);
  }
}

// Compressed data decodes as IT 2.14 packs it, or with the convert flags' delta bit as IT 2.15
// does, whose frames are the running sum of the running sum; here one block of codes at the
// widest width, each a difference, with the frames it makes.
TEST(ItLoader, DecodesCompressedSamples) {
  const auto block = [](const std::vector<std::int32_t>& deltas, std::uint32_t width) {
    std::vector<std::uint8_t> bits;
    std::uint32_t count = 0;
    for (const std::int32_t delta : deltas) {
      const auto code = static_cast<std::uint32_t>(delta) & ((1u << (width - 1)) - 1);
      for (std::uint32_t b = 0; b < width; ++b, ++count) {
        if (count % 8 == 0) bits.push_back(0);
        bits.back() = static_cast<std::uint8_t>(bits.back() | ((code >> b) & 1) << (count % 8));
      }
    }
    std::vector<std::uint8_t> data = {static_cast<std::uint8_t>(bits.size()), 0};
    data.insert(data.end(), bits.begin(), bits.end());
    return data;
  };
  struct Case {
    const char* name;
    bool sixteen_bit, it215;
    std::vector<std::int32_t> deltas;
    std::vector<std::int16_t> frames;
  };
  const Case cases[] = {
      {"8-bit", false, false, {10, 20, -5, -40}, {10 * 256, 30 * 256, 25 * 256, -15 * 256}},
      {"8-bit of IT 2.15", false, true, {10, 20, -5, -40}, {10 * 256, 40 * 256, 65 * 256, 50 * 256}},
      {"16-bit", true, false, {1000, 2000, -500, -4000}, {1000, 3000, 2500, -1500}},
      {"16-bit of IT 2.15", true, true, {1000, 2000, -500, -4000}, {1000, 4000, 6500, 5000}},
  };
  ItModule module = SmallIt();
  module.Samples.clear();
  for (const Case& c : cases) {
    ItSample sample;
    sample.SixteenBit = c.sixteen_bit;
    sample.Compressed = true;
    sample.Convert = static_cast<std::uint8_t>(tools::kItConvertSigned | (c.it215 ? tools::kItConvertDelta : 0));
    sample.LengthField = static_cast<std::uint32_t>(c.frames.size());
    sample.Data = block(c.deltas, c.sixteen_bit ? 17 : 9);
    module.Samples.push_back(sample);
  }
  const LoadedSong loaded = Load(module);
  ASSERT_TRUE(loaded.ok) << loaded.Refusal();
  EXPECT_EQ(BrokenLimit(*loaded.song), "");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(FramesIn(SampleOf(*loaded.module, i)), cases[i].frames);
  }
}

// A sample's header fields: volumes stop at 64, the panning byte's bit 7 makes the sample set
// the panning (0..64 spread over 0..255), a C-5 speed of 0 is 8363 and the highest 9999999, the
// vibrato's numbers stop at 64 and an unknown waveform is the sine. Without the data flag the
// sample is empty, its name kept.
TEST(ItLoader, ReadsEachSamplesFields) {
  struct Case {
    const char* name;
    std::function<void(ItSample&)> edit;
    std::uint32_t length;
    std::uint8_t volume, global_volume, panning_on, panning;
    std::uint32_t rate;
    std::array<std::uint8_t, 4> vibrato;  // type, speed, depth, rate
  };
  const Case cases[] = {
      {"the writer's defaults", [](ItSample&) {}, 4, 64, 64, 0, 128, 8363, {0, 0, 0, 0}},
      {"as stored",
       [](ItSample& s) {
         s.Volume = 48;
         s.GlobalVolume = 32;
         s.DefaultPan = 0x80 | 16;
         s.C5Speed = 22050;
         s.VibratoType = 2;
         s.VibratoSpeed = 10;
         s.VibratoDepth = 20;
         s.VibratoRate = 30;
       },
       4,
       48,
       32,
       1,
       64,
       22050,
       {2, 10, 20, 30}},
      {"past the ranges",
       [](ItSample& s) {
         s.Volume = 255;
         s.GlobalVolume = 65;
         s.DefaultPan = 0x80 | 100;
         s.C5Speed = 10000000;
         s.VibratoType = 4;
         s.VibratoSpeed = 65;
         s.VibratoDepth = 255;
         s.VibratoRate = 65;
       },
       4,
       64,
       64,
       1,
       255,
       9999999,
       {0, 64, 64, 64}},
      {"the left end and no speed",
       [](ItSample& s) {
         s.DefaultPan = 0x80;
         s.C5Speed = 0;
       },
       4,
       64,
       64,
       1,
       0,
       8363,
       {0, 0, 0, 0}},
      {"the right end", [](ItSample& s) { s.DefaultPan = 0x80 | 64; }, 4, 64, 64, 1, 255, 8363, {0, 0, 0, 0}},
      {"no data", [](ItSample& s) { s.FlagsField = 0; }, 0, 64, 64, 0, 128, 8363, {0, 0, 0, 0}},
  };
  ItModule module = SmallIt();
  module.Samples.clear();
  for (const Case& c : cases) {
    ItSample sample = Wave({0x100, 0x200, 0x300, 0x400});
    sample.Name = c.name;
    c.edit(sample);
    module.Samples.push_back(sample);
  }
  const LoadedSong loaded = Load(module);
  ASSERT_TRUE(loaded.ok) << loaded.Refusal();
  EXPECT_EQ(BrokenLimit(*loaded.song), "");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Sample& sample = SampleOf(*loaded.module, i);
    EXPECT_EQ(sample.Number, i + 1);
    EXPECT_EQ(sample.Length, c.length);
    EXPECT_EQ(sample.Volume, c.volume);
    EXPECT_EQ(sample.GlobalVolume, c.global_volume);
    EXPECT_EQ(sample.PanningOn, c.panning_on);
    EXPECT_EQ(sample.Panning, c.panning);
    EXPECT_EQ(sample.MiddleCRate, c.rate);
    EXPECT_EQ(
        (std::array<std::uint8_t, 4>{sample.VibratoType, sample.VibratoSpeed, sample.VibratoDepth, sample.VibratoRate}),
        c.vibrato);
    EXPECT_EQ(std::string(sample.Name), c.name);
    EXPECT_EQ(sample.Released, nullptr);
  }
}

// A loop runs from its start to the frame before its end, which is cut at the sample's end; one
// that is off or left empty is none. A sample with a sustain loop plays that loop while its note
// is held, and its Released record the sample's own loop (or none) after: the same frames, shared
// unless the loop guard one of them needs would change a frame the other plays. Each record plays
// the file's frames up to its loop's end, and the slot there holds the loop's guard.
TEST(ItLoader, ReadsLoopsAndSustainLoops) {
  struct Loop {
    std::uint32_t start, length;
    std::uint8_t type;
  };
  struct Case {
    const char* name;
    std::function<void(ItSample&)> edit;
    Loop loop;
    std::optional<Loop> released;
    bool shared = true;
  };
  const auto loop = [](std::uint32_t start, std::uint32_t end, bool ping_pong = false) {
    return [=](ItSample& s) {
      s.Loop = true;
      s.PingPong = ping_pong;
      s.LoopBegin = start;
      s.LoopEnd = end;
    };
  };
  const auto sustain = [](std::uint32_t start, std::uint32_t end, bool ping_pong = false) {
    return [=](ItSample& s) {
      s.SustainLoop = true;
      s.PingPongSustain = ping_pong;
      s.SustainBegin = start;
      s.SustainEnd = end;
    };
  };
  const auto both = [](std::function<void(ItSample&)> a, std::function<void(ItSample&)> b) {
    return [=](ItSample& s) {
      a(s);
      b(s);
    };
  };
  const Loop none = {0, 100, kNoLoop};
  const Case cases[] = {
      {"a loop", loop(10, 50), {10, 40, kForwardLoop}, std::nullopt},
      {"a ping-pong loop", loop(10, 50, true), {10, 40, kPingPongLoop}, std::nullopt},
      {"the whole sample", loop(0, 100), {0, 100, kForwardLoop}, std::nullopt},
      {"an end past the sample's", loop(30, 150), {30, 70, kForwardLoop}, std::nullopt},
      {"an empty loop", loop(50, 50), none, std::nullopt},
      {"a backwards loop", loop(60, 40), none, std::nullopt},
      {"a start past the end", loop(120, 150), none, std::nullopt},
      {"the loop flag off",
       [](ItSample& s) {
         s.LoopBegin = 10;
         s.LoopEnd = 50;
       },
       none, std::nullopt},
      {"a sustain loop to the end", sustain(20, 100), {20, 80, kForwardLoop}, none, false},
      {"a sustain loop to the end from a silent frame", sustain(0, 100), {0, 100, kForwardLoop}, none},
      {"a sustain loop inside", sustain(20, 60), {20, 40, kForwardLoop}, none, false},
      {"a ping-pong sustain loop and a loop",
       both(sustain(20, 60, true), loop(10, 90)),
       {20, 40, kPingPongLoop},
       Loop{10, 80, kForwardLoop},
       false},
      {"a sustain loop after the loop",
       both(sustain(50, 100), loop(10, 40)),
       {50, 50, kForwardLoop},
       Loop{10, 30, kForwardLoop},
       false},
      {"a sustain loop before the loop",
       both(sustain(10, 40), loop(50, 100)),
       {10, 30, kForwardLoop},
       Loop{50, 50, kForwardLoop},
       false},
      {"both to the end",
       both(sustain(20, 100), loop(0, 100)),
       {20, 80, kForwardLoop},
       Loop{0, 100, kForwardLoop},
       false},
      {"an empty sustain loop", both(sustain(60, 60), loop(10, 90)), {10, 80, kForwardLoop}, std::nullopt},
  };
  ItModule module = SmallIt();
  module.Samples.clear();
  for (const Case& c : cases) {
    ItSample sample = Wave(Ramp());
    sample.SixteenBit = true;
    c.edit(sample);
    module.Samples.push_back(sample);
  }
  const LoadedSong loaded = Load(module);
  ASSERT_TRUE(loaded.ok) << loaded.Refusal();
  EXPECT_EQ(BrokenLimit(*loaded.song), "");
  const std::vector<std::int16_t> ramp = Ramp();
  // The frames a record plays are the file's, and its guard lets the mixer run over its loop end.
  const auto expect_plays = [&](const Sample& record, const Loop& expected) {
    EXPECT_EQ(record.Length, 100u);
    EXPECT_EQ(record.LoopStart, expected.start);
    EXPECT_EQ(record.LoopLength, expected.length);
    EXPECT_EQ(record.LoopType, expected.type);
    const std::uint32_t end = record.LoopStart + record.LoopLength;
    EXPECT_TRUE(std::equal(record.Data, record.Data + end, ramp.begin()));
    const std::int16_t guard = record.LoopType == kForwardLoop    ? record.Data[record.LoopStart]
                               : record.LoopType == kPingPongLoop ? record.Data[end - 1]
                                                                  : 0;
    EXPECT_EQ(record.Data[end], guard);
    EXPECT_EQ(record.Data[-1], 0);
    EXPECT_EQ(record.Data[101], 0);
    EXPECT_EQ(record.Data[102], 0);
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Sample& sample = SampleOf(*loaded.module, i);
    expect_plays(sample, c.loop);
    ASSERT_EQ(sample.Released != nullptr, c.released.has_value());
    if (!c.released) continue;
    const Sample& released = *sample.Released;
    SCOPED_TRACE("released");
    expect_plays(released, *c.released);
    EXPECT_EQ(released.Released, nullptr);
    EXPECT_EQ(released.Number, sample.Number);
    EXPECT_EQ(std::string(released.Name), std::string(sample.Name));
    EXPECT_EQ(released.Data == sample.Data, c.shared);
  }
  EXPECT_EQ(loaded.module->SampleCount, std::size(cases));
}

// The fields of an instrument in the current layout, each kept within its range; a filter
// setting counts with bit 7 set, a default panning without it.
TEST(ItLoader, ReadsInstruments) {
  struct Fields {
    std::uint8_t action, check, check_action;
    std::uint16_t fadeout;
    std::int8_t separation;
    std::uint8_t centre, volume, panning, random_volume, random_panning, cutoff, resonance;
  };
  struct Case {
    const char* name;
    std::function<void(ItInstrument&)> edit;
    Fields fields;
  };
  constexpr std::uint8_t kNone = kNoDefaultPanning;
  constexpr std::uint8_t kOff = kNoFilterSetting;
  const Case cases[] = {
      {"the writer's defaults", [](ItInstrument&) {}, {0, 0, 0, 0, 0, 60, 128, kNone, 0, 0, kOff, kOff}},
      {"as stored",
       [](ItInstrument& i) {
         i.NewNoteAction = 3;
         i.DuplicateCheckType = 2;
         i.DuplicateCheckAction = 1;
         i.Fadeout = 100;
         i.PitchPanSeparation = -8;
         i.PitchPanCenter = 72;
         i.GlobalVolume = 64;
         i.DefaultPan = 16;
         i.RandomVolume = 25;
         i.RandomPan = 10;
         i.FilterCutoff = 0x80 | 0x30;
         i.FilterResonance = 0x80 | 0x7F;
       },
       {3, 2, 1, 6400, -8, 72, 64, 16, 25, 10, 0x30, 0x7F}},
      {"past the ranges",
       [](ItInstrument& i) {
         i.NewNoteAction = 4;
         i.DuplicateCheckType = 4;
         i.DuplicateCheckAction = 3;
         i.Fadeout = 1024;
         i.PitchPanSeparation = 40;
         i.PitchPanCenter = 120;
         i.GlobalVolume = 129;
         i.DefaultPan = 65;
         i.RandomVolume = 101;
         i.RandomPan = 65;
         i.FilterCutoff = 0x7F;
         i.FilterResonance = 0x40;
       },
       {0, 0, 0, 65535, 32, 119, 128, 64, 100, 64, kOff, kOff}},
      {"the low ends",
       [](ItInstrument& i) {
         i.Fadeout = 1;
         i.PitchPanSeparation = -40;
         i.PitchPanCenter = 0;
         i.GlobalVolume = 0;
         i.DefaultPan = 0;
         i.FilterCutoff = 0x80;
         i.FilterResonance = 0x80;
       },
       {0, 0, 0, 64, -32, 0, 0, 0, 0, 0, 0, 0}},
  };
  ItModule module = SmallIt();
  module.Samples.push_back(Wave({0x100}));
  for (const Case& c : cases) {
    ItInstrument instrument;
    instrument.Name = c.name;
    c.edit(instrument);
    module.Instruments.push_back(instrument);
  }
  const LoadedSong loaded = Load(module);
  ASSERT_TRUE(loaded.ok) << loaded.Refusal();
  EXPECT_EQ(BrokenLimit(*loaded.song), "");
  const Module& got = *loaded.module;
  ASSERT_EQ(got.InstrumentCount, std::size(cases));
  EXPECT_EQ(got.Rules & kInstrumentMode, kInstrumentMode);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Instrument& instrument = got.Instruments[i];
    ASSERT_NE(instrument.It, nullptr);
    const ItInstrumentPart& part = *instrument.It;
    const Fields& f = c.fields;
    EXPECT_EQ(std::string(instrument.Name), c.name);
    EXPECT_EQ(part.NewNoteAction, f.action);
    EXPECT_EQ(part.DuplicateCheckType, f.check);
    EXPECT_EQ(part.DuplicateCheckAction, f.check_action);
    EXPECT_EQ(instrument.Fadeout, f.fadeout);
    EXPECT_EQ(part.PitchPanSeparation, f.separation);
    EXPECT_EQ(part.PitchPanCentre, f.centre);
    EXPECT_EQ(part.GlobalVolume, f.volume);
    EXPECT_EQ(part.DefaultPanning, f.panning);
    EXPECT_EQ(part.RandomVolume, f.random_volume);
    EXPECT_EQ(part.RandomPanning, f.random_panning);
    EXPECT_EQ(part.FilterCutoff, f.cutoff);
    EXPECT_EQ(part.FilterResonance, f.resonance);
    EXPECT_EQ(instrument.VolumeType, 0);
    EXPECT_EQ(instrument.Keymap[0], 0);
    // Every instrument reaches every sample, through one block.
    ASSERT_EQ(instrument.SampleRefs.size(), 2u);
    EXPECT_EQ(instrument.SampleRefs.data(), got.Instruments[0].SampleRefs.data());
  }
}

// The keyboard gives each key a note and a sample: a note out of range plays the key itself,
// a sample past the module's none. Old and current layouts keep it in the same place.
TEST(ItLoader, ReadsTheKeyboard) {
  for (const std::uint16_t format : {0x0214, 0x0100}) {
    SCOPED_TRACE(format);
    ItModule module = SmallIt();
    module.Compatible = format;
    module.Samples.push_back(Wave({0x100}));
    ItInstrument instrument;
    instrument.Keyboard = tools::ItKeyboard(2);
    instrument.Keyboard[0] = {130, 3};
    instrument.Keyboard[1] = {119, 0};
    instrument.Keyboard[60] = {72, 1};
    instrument.Keyboard[119] = {0, 255};
    module.Instruments = {instrument};
    const LoadedSong loaded = Load(module);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    const ItInstrumentPart& part = *loaded.module->Instruments[0].It;
    const std::vector<std::array<int, 3>> expected = {{0, 0, 0}, {1, 119, 0}, {2, 2, 2}, {60, 72, 1}, {119, 0, 0}};
    for (const auto& [key, note, sample] : expected) {
      EXPECT_EQ(part.KeyNotes[key], note) << key;
      EXPECT_EQ(part.KeySamples[key], sample) << key;
    }
  }
}

// Format versions below 2.00 keep instruments in the old layout: a volume envelope whose nodes
// are (tick, value) bytes up to a tick of 0xFF, a fade-out at twice the scale, and a duplicate
// note check that is on or off; no panning or pitch envelope, no filter, and the full volume.
TEST(ItLoader, ReadsInstrumentsOfTheOldLayout) {
  ItModule module = SmallIt();
  module.Compatible = 0x0100;
  ItInstrument instrument;
  instrument.Name = "old";
  instrument.NewNoteAction = 2;
  instrument.DuplicateCheckType = 1;
  instrument.Fadeout = 32;
  instrument.Volume.Flags = kItEnvelopeOn | kItEnvelopeLoop | kItEnvelopeSustainLoop | kItEnvelopeCarry;
  instrument.Volume.Nodes = {{64, 0}, {32, 10}, {70, 20}, {0, 40}};
  instrument.Volume.LoopBegin = 1;
  instrument.Volume.LoopEnd = 3;
  instrument.Volume.SustainBegin = 2;
  instrument.Volume.SustainEnd = 4;  // past the last node
  ItInstrument plain;
  plain.Volume.Nodes = {{64, 0}};
  module.Instruments = {instrument, plain};
  const LoadedSong loaded = Load(module);
  ASSERT_TRUE(loaded.ok) << loaded.Refusal();
  EXPECT_EQ(BrokenLimit(*loaded.song), "");
  const Instrument& got = loaded.module->Instruments[0];
  const ItInstrumentPart& part = *got.It;
  EXPECT_EQ(std::string(got.Name), "old");
  EXPECT_EQ(got.Fadeout, 32 * 128);
  EXPECT_EQ(part.NewNoteAction, kNoteOffAction);
  EXPECT_EQ(part.DuplicateCheckType, kDuplicateCheckNote);
  EXPECT_EQ(part.DuplicateCheckAction, 0);
  EXPECT_EQ(part.GlobalVolume, 128);
  EXPECT_EQ(part.DefaultPanning, kNoDefaultPanning);
  EXPECT_EQ(part.FilterCutoff, kNoFilterSetting);
  EXPECT_EQ(part.FilterResonance, kNoFilterSetting);
  const ItEnvelope& volume = part.Envelopes[0];
  EXPECT_EQ(volume.Flags, kItEnvelopeOn | kItEnvelopeLoop);
  ASSERT_EQ(volume.Count, 4);
  const std::vector<std::pair<int, int>> nodes = {{0, 64}, {10, 32}, {20, 64}, {40, 0}};
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    EXPECT_EQ(volume.Nodes[n].Tick, nodes[n].first) << n;
    EXPECT_EQ(volume.Nodes[n].Value, nodes[n].second) << n;
  }
  EXPECT_EQ(volume.LoopStart, 1);
  EXPECT_EQ(volume.LoopEnd, 3);
  for (const int k : {1, 2}) {
    EXPECT_EQ(part.Envelopes[k].Flags, 0) << k;
    EXPECT_EQ(part.Envelopes[k].Count, 0) << k;
  }
  const ItInstrumentPart& other = *loaded.module->Instruments[1].It;
  EXPECT_EQ(other.DuplicateCheckType, kDuplicateCheckOff);
  EXPECT_EQ(other.Envelopes[0].Flags, 0);
  EXPECT_EQ(other.Envelopes[0].Count, 1);
}

// Envelopes keep at most 25 nodes, ticks that never fall (a falling one is raised to the one
// before), values within their range (volume 0..64, panning and pitch -32..32), and loops
// within the nodes, start at most end, else the loop is cleared. The carry bit stays; the filter
// bit only on the pitch envelope; an envelope without nodes has no flags.
TEST(ItLoader, ValidatesEnvelopes) {
  struct Expected {
    std::uint8_t flags, count, loop_start, loop_end, sustain_start, sustain_end;
    std::vector<std::pair<int, int>> nodes;  // tick, value
  };
  struct Case {
    const char* name;
    ItEnvelopeKind kind;
    tools::ItEnvelope in;
    Expected out;
  };
  constexpr std::uint8_t kOn = kItEnvelopeOn;
  constexpr std::uint8_t kLoops = kItEnvelopeLoop | kItEnvelopeSustainLoop;
  const std::vector<tools::ItEnvelopeNode> three = {{64, 0}, {32, 5}, {0, 10}};
  const std::vector<std::pair<int, int>> three_out = {{0, 64}, {5, 32}, {10, 0}};
  std::vector<tools::ItEnvelopeNode> many;
  for (int n = 0; n < 25; ++n) many.push_back({static_cast<std::int8_t>(n), static_cast<std::uint16_t>(n * 2)});
  std::vector<std::pair<int, int>> many_out;
  for (int n = 0; n < 25; ++n) many_out.push_back({n * 2, n});
  const Case cases[] = {
      {"as stored",
       ItEnvelopeKind::kVolume,
       WrittenEnvelope(kOn | kLoops, three, {}, 0, 2, 1, 1),
       {kOn | kLoops, 3, 0, 2, 1, 1, three_out}},
      {"25 nodes and a count of 30",
       ItEnvelopeKind::kVolume,
       WrittenEnvelope(kOn, many, 30),
       {kOn, 25, 0, 0, 0, 0, many_out}},
      {"a count below the nodes",
       ItEnvelopeKind::kVolume,
       WrittenEnvelope(kOn, three, 2),
       {kOn, 2, 0, 0, 0, 0, {{0, 64}, {5, 32}}}},
      {"falling ticks",
       ItEnvelopeKind::kPanning,
       WrittenEnvelope(kOn, {{0, 0}, {0, 10}, {0, 5}, {0, 20}, {0, 3}}),
       {kOn, 5, 0, 0, 0, 0, {{0, 0}, {10, 0}, {10, 0}, {20, 0}, {20, 0}}}},
      {"a loop past the last node",
       ItEnvelopeKind::kVolume,
       WrittenEnvelope(kOn | kLoops, three, {}, 1, 3, 0, 2),
       {kOn | kItEnvelopeSustainLoop, 3, 0, 0, 0, 2, three_out}},
      {"loops backwards",
       ItEnvelopeKind::kPitch,
       WrittenEnvelope(kOn | kLoops, {{0, 0}, {0, 1}, {0, 2}}, {}, 2, 1, 1, 0),
       {kOn, 3, 0, 0, 0, 0, {{0, 0}, {1, 0}, {2, 0}}}},
      {"volumes out of range",
       ItEnvelopeKind::kVolume,
       WrittenEnvelope(kOn, {{70, 0}, {-5, 1}, {127, 2}}),
       {kOn, 3, 0, 0, 0, 0, {{0, 64}, {1, 0}, {2, 64}}}},
      {"pannings out of range",
       ItEnvelopeKind::kPanning,
       WrittenEnvelope(kOn, {{40, 0}, {-40, 1}, {-32, 2}, {32, 3}}),
       {kOn, 4, 0, 0, 0, 0, {{0, 32}, {1, -32}, {2, -32}, {3, 32}}}},
      {"pitches out of range",
       ItEnvelopeKind::kPitch,
       WrittenEnvelope(kOn, {{127, 0}, {-128, 1}}),
       {kOn, 2, 0, 0, 0, 0, {{0, 32}, {1, -32}}}},
      {"no nodes", ItEnvelopeKind::kVolume, WrittenEnvelope(kOn | kLoops, {}), {0, 0, 0, 0, 0, 0, {}}},
      {"the carry and filter bits on the pitch envelope",
       ItEnvelopeKind::kPitch,
       WrittenEnvelope(kOn | kItEnvelopeCarry | kItEnvelopeFilter | 0x70, three),
       {kOn | kItEnvelopeCarry | kItEnvelopeFilter, 3, 0, 0, 0, 0, {{0, 32}, {5, 32}, {10, 0}}}},
      {"the carry and filter bits on the volume envelope",
       ItEnvelopeKind::kVolume,
       WrittenEnvelope(kOn | kItEnvelopeCarry | kItEnvelopeFilter, three),
       {kOn | kItEnvelopeCarry, 3, 0, 0, 0, 0, three_out}},
  };
  ItModule module = SmallIt();
  for (const Case& c : cases) {
    ItInstrument instrument;
    (c.kind == ItEnvelopeKind::kVolume    ? instrument.Volume
     : c.kind == ItEnvelopeKind::kPanning ? instrument.Panning
                                          : instrument.Pitch) = c.in;
    module.Instruments.push_back(instrument);
  }
  const LoadedSong loaded = Load(module);
  ASSERT_TRUE(loaded.ok) << loaded.Refusal();
  EXPECT_EQ(BrokenLimit(*loaded.song), "");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const ItEnvelope& got = loaded.module->Instruments[i].It->Envelopes[static_cast<int>(c.kind)];
    EXPECT_EQ(got.Flags, c.out.flags);
    ASSERT_EQ(got.Count, c.out.count);
    EXPECT_EQ((std::array<int, 4>{got.LoopStart, got.LoopEnd, got.SustainStart, got.SustainEnd}),
              (std::array<int, 4>{c.out.loop_start, c.out.loop_end, c.out.sustain_start, c.out.sustain_end}));
    for (std::size_t n = 0; n < c.out.nodes.size(); ++n) {
      EXPECT_EQ(got.Nodes[n].Tick, c.out.nodes[n].first) << n;
      EXPECT_EQ(got.Nodes[n].Value, c.out.nodes[n].second) << n;
    }
  }
}

// Without the instruments flag each sample is an instrument of its own, named after it, that
// plays it on every key as that key and sets nothing else; the file's instruments are not read.
// A cell's number past the samples stays, for playback to cut the note as Impulse Tracker does.
TEST(ItLoader, MakesAnInstrumentOfEachSampleInSampleMode) {
  ItModule module = SmallIt();
  module.Samples.push_back(Wave({0x100}));
  module.Samples.push_back(Wave({0x200}));
  for (std::size_t i = 0; i < module.Samples.size(); ++i) module.Samples[i].Name = "sample " + std::to_string(i + 1);
  ItInstrument ignored;
  ignored.Name = "ignored";
  ignored.Keyboard = tools::ItKeyboard(1);
  module.Instruments = {ignored};
  module.FlagsField = tools::kItStereo;
  tools::CellAt(module, 0, 1, 0) = WrittenCell(ItNote(5, 0), 3);
  tools::CellAt(module, 0, 2, 0) = WrittenCell(ItNote(5, 0), 4);
  const LoadedSong loaded = Load(module);
  ASSERT_TRUE(loaded.ok) << loaded.Refusal();
  EXPECT_EQ(BrokenLimit(*loaded.song), "");
  const Module& got = *loaded.module;
  EXPECT_EQ(got.Rules & kInstrumentMode, 0);
  ASSERT_EQ(got.InstrumentCount, 3);
  EXPECT_EQ(got.SampleCount, 3u);
  for (std::uint16_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Instrument& instrument = got.Instruments[i];
    const ItInstrumentPart& part = *instrument.It;
    EXPECT_EQ(std::string(instrument.Name), "sample " + std::to_string(i + 1));
    EXPECT_EQ(instrument.SampleRefs.size(), 3u);
    EXPECT_EQ(instrument.Fadeout, 0);
    for (int key = 0; key < kItKeys; ++key) {
      ASSERT_EQ(part.KeyNotes[key], key);
      ASSERT_EQ(part.KeySamples[key], i + 1);
    }
    EXPECT_EQ(part.NewNoteAction, kNoteCutAction);
    EXPECT_EQ(part.DuplicateCheckType, kDuplicateCheckOff);
    EXPECT_EQ(part.GlobalVolume, 128);
    EXPECT_EQ(part.DefaultPanning, kNoDefaultPanning);
    EXPECT_EQ(part.FilterCutoff, kNoFilterSetting);
    EXPECT_EQ(part.FilterResonance, kNoFilterSetting);
    EXPECT_EQ(part.RandomVolume, 0);
    for (const ItEnvelope& envelope : part.Envelopes) EXPECT_EQ(envelope.Flags | envelope.Count, 0);
  }
  EXPECT_EQ(CellOf(got, 0, 1, 0).InstrumentNumber, 3);
  EXPECT_EQ(CellOf(got, 0, 2, 0).InstrumentNumber, 4);

  // Without samples, the one record a module always has plays nothing.
  module.Samples.clear();
  const LoadedSong empty = Load(module);
  ASSERT_TRUE(empty.ok) << empty.Refusal();
  EXPECT_EQ(empty.module->InstrumentCount, 0);
  ASSERT_NE(empty.module->Instruments[0].It, nullptr);
  EXPECT_EQ(empty.module->Instruments[0].It->KeySamples[60], 0);
  EXPECT_EQ(BrokenLimit(*empty.song), "");
}

// Notes 0..119 become 1..120, 254 and 255 stay the note cut and off, anything else is a note
// fade (253); a volume column byte stays as it is up to 212, and a cell without one, or with an
// unused value, has kItNoVolume; commands keep their letters (1..26, any other is none); an
// instrument number stays as stored, also past the module's instruments, whose notes Impulse
// Tracker plays as nothing (InstrumentNumberChange.it and SampleNumberChange.it of the corpus
// rely on it). Each packing gives the same cells.
TEST(ItLoader, UnpacksPackedCells) {
  struct Case {
    const char* name;
    ItCell in;
    Cell out;
  };
  const Case cases[] = {
      {"everything", WrittenCell(ItNote(5, 0), 1, 64, 1, 3), {61, 1, 64, 1, 3}},
      {"everything again", WrittenCell(ItNote(5, 0), 1, 64, 1, 3), {61, 1, 64, 1, 3}},
      {"C-0", WrittenCell(0, 1), {1, 1, kItNoVolume, 0, 0}},
      {"B-9", WrittenCell(119, {}, 10), {120, 0, 10, 0, 0}},
      {"120 fades", WrittenCell(120), {kItNoteFade, 0, kItNoVolume, 0, 0}},
      {"253 fades", WrittenCell(253), {kItNoteFade, 0, kItNoVolume, 0, 0}},
      {"note cut", WrittenCell(254), {kItNoteCut, 0, kItNoVolume, 0, 0}},
      {"note off", WrittenCell(255), {kItNoteOff, 0, kItNoVolume, 0, 0}},
      {"note off again", WrittenCell(255), {kItNoteOff, 0, kItNoVolume, 0, 0}},
      {"volume 0", WrittenCell({}, {}, 0), {0, 0, 0, 0, 0}},
      {"panning 192", WrittenCell({}, {}, 192), {0, 0, 192, 0, 0}},
      {"vibrato 212", WrittenCell({}, {}, 212), {0, 0, 212, 0, 0}},
      {"unused 213", WrittenCell({}, {}, 213), {0, 0, kItNoVolume, 0, 0}},
      {"unused 255", WrittenCell({}, {}, 255), {0, 0, kItNoVolume, 0, 0}},
      {"Z", WrittenCell({}, {}, {}, 26, 0xFF), {0, 0, kItNoVolume, 26, 0xFF}},
      {"Z again", WrittenCell({}, {}, {}, 26, 0xFF), {0, 0, kItNoVolume, 26, 0xFF}},
      {"command 27", WrittenCell({}, {}, {}, 27, 0x42), {0, 0, kItNoVolume, 0, 0x42}},
      {"command 0", WrittenCell({}, {}, {}, 0, 0x42), {0, 0, kItNoVolume, 0, 0x42}},
      {"instrument 2 of 1", WrittenCell(ItNote(4, 0), 2), {49, 2, kItNoVolume, 0, 0}},
      {"instrument 255", WrittenCell({}, 255), {0, 255, kItNoVolume, 0, 0}},
      {"nothing", {}, kEmpty},
  };
  for (const ItPacking packing : {ItPacking::kFull, ItPacking::kReuseMask, ItPacking::kCompact}) {
    SCOPED_TRACE(static_cast<int>(packing));
    ItModule module = SmallIt();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      tools::CellAt(module, 0, static_cast<int>(i), 1) = cases[i].in;
      tools::CellAt(module, 0, static_cast<int>(i), 2) = cases[i].in;
    }
    module.Patterns[0].Packing = packing;
    const LoadedSong loaded = Load(module);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    EXPECT_EQ(BrokenLimit(*loaded.song), "");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].name);
      const auto row = static_cast<std::uint32_t>(i);
      EXPECT_EQ(Fields(CellOf(*loaded.module, 0, row, 1)), Fields(cases[i].out));
      EXPECT_EQ(Fields(CellOf(*loaded.module, 0, row, 2)), Fields(cases[i].out));
    }
    EXPECT_EQ(Fields(CellOf(*loaded.module, 0, 63, 0)), Fields(kEmpty));
  }
}

// A pattern keeps its rows, 1 to 256; a parapointer of 0, or one past the file's end, is 64
// empty rows without cells; packed data that ends early leaves the rest empty.
TEST(ItLoader, ReadsEachPatternsRows) {
  struct Case {
    const char* name;
    std::function<void(tools::ItPattern&)> edit;
    std::uint16_t rows;
    bool cells;
  };
  const Case cases[] = {
      {"64 rows", [](tools::ItPattern&) {}, 64, true},
      {"1 row", [](tools::ItPattern& p) { p.Rows = 1; }, 1, true},
      {"200 rows", [](tools::ItPattern& p) { p.Rows = 200; }, 200, true},
      {"256 rows", [](tools::ItPattern& p) { p.Rows = 256; }, 256, true},
      {"no pointer", [](tools::ItPattern& p) { p.ZeroPointer = true; }, 64, false},
      {"rows ending early",
       [](tools::ItPattern& p) {
         p.Packed = std::vector<std::uint8_t>{0x81, 1, 60, 0};
       },
       64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItModule module = SmallIt();
    module.Patterns[0].Cells.clear();
    c.edit(module.Patterns[0]);
    if (!module.Patterns[0].Packed)
      tools::CellAt(module, 0, module.Patterns[0].Rows - 1, 0) = WrittenCell(ItNote(5, 0));
    const LoadedSong loaded = Load(module);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    const Pattern& pattern = loaded.module->Patterns[0];
    EXPECT_EQ(pattern.Rows, c.rows);
    EXPECT_EQ(pattern.Cells != nullptr, c.cells);
    if (c.cells && !module.Patterns[0].Packed) {
      EXPECT_EQ(CellOf(*loaded.module, 0, c.rows - 1u, 0).Note, 61);
    }
    if (module.Patterns[0].Packed) {
      EXPECT_EQ(CellOf(*loaded.module, 0, 0, 0).Note, 61);
      EXPECT_EQ(Fields(CellOf(*loaded.module, 0, 1, 0)), Fields(kEmpty));
    }
    EXPECT_EQ(BrokenLimit(*loaded.song), "");
  }

  // A pattern pointer past the file's end.
  ItModule module = SmallIt();
  ItImage image = WriteIt(module);
  image.Bytes[image.PatternPointersAt + 3] = 0x7F;
  const LoadedSong past = LoadModule(image.Bytes);
  ASSERT_TRUE(past.ok) << past.Refusal();
  EXPECT_EQ(past.module->Patterns[0].Rows, 64);
  EXPECT_EQ(past.module->Patterns[0].Cells, nullptr);
}

// Every refusal of an IT file, with the reason given.
TEST(ItLoader, RefusesWhatItCannotReadAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(ItModule&)> edit;
    std::string refusal;  // empty: the file loads
  };
  const auto rows = [](std::uint16_t rows) { return [=](ItModule& m) { m.Patterns[0].RowsField = rows; }; };
  const auto frames = [](std::uint32_t length) {
    return [=](ItModule& m) {
      m.Samples.push_back(Wave({0x100}));
      m.Samples.back().LengthField = length;
    };
  };
  const Case cases[] = {
      {"the small module", [](ItModule&) {}, ""},
      {"no orders", [](ItModule& m) { m.Orders.clear(); }, "the song length is 0 (1 to 256)"},
      {"an end marker first",
       [](ItModule& m) {
         m.Orders = {255, 0};
       },
       "the song length is 0 (1 to 256)"},
      {"only skip markers",
       [](ItModule& m) {
         m.Orders = {254, 254, 255};
       },
       "the song length is 0 (1 to 256)"},
      {"a pattern of 0 rows", rows(0), "pattern 0 declares 0 rows (at least 1)"},
      {"a pattern of 257 rows", rows(257), "pattern 0 declares 257 rows (at most 256)"},
      {"a pattern of 1024 rows", rows(1024), "pattern 0 declares 1024 rows (at most 256)"},
      {"a sample of 4194303 frames", frames(4194303), ""},
      {"a sample of 4194304 frames", frames(4194304), "sample 2 has 4194304 frames (at most 4194303)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItModule module = SmallIt();
    c.edit(module);
    const LoadedSong loaded = Load(module);
    EXPECT_EQ(loaded.ok, c.refusal.empty());
    EXPECT_EQ(loaded.Refusal(), c.refusal);
    if (loaded.ok) {
      EXPECT_EQ(BrokenLimit(*loaded.song), "");
    }
  }

  // Samples past the song's memory ceiling.
  ItModule large = SmallIt();
  large.Samples[0].LengthField = 4000000;
  const LoadedSong refused = LoadModule(WriteIt(large).Bytes, 1 << 20);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.refusal.Cause, RefusalCause::kSongMemoryCeiling);
}

// What lies past the end of a file cut short reads as silence, unsigned and delta data too,
// whose zero bytes would otherwise read as the lowest value or hold the last one; a 16-bit
// frame cut in two is silent.
TEST(ItLoader, ReadsWhatIsMissingAsSilence) {
  ItModule module = SmallIt();
  ItSample eight = Wave(std::vector<std::int16_t>(8, 0x4000));
  eight.Convert = 0;
  ItSample sixteen = Wave(std::vector<std::int16_t>(8, 0x4000));
  sixteen.SixteenBit = true;
  sixteen.Convert = 0;
  ItSample deltas = Wave(std::vector<std::int16_t>(8, 0x4000));
  deltas.Convert = tools::kItConvertSigned | tools::kItConvertDelta;
  module.Samples = {eight, sixteen, deltas};
  const ItImage image = WriteIt(module);
  const std::vector<std::int16_t> whole(8, 0x4000);
  const std::vector<std::int16_t> none(8, 0);
  const auto first = [](int present) {
    std::vector<std::int16_t> frames(8, 0);
    std::fill_n(frames.begin(), present, 0x4000);
    return frames;
  };
  struct Case {
    const char* name;
    std::size_t size;
    std::array<std::vector<std::int16_t>, 3> frames;
  };
  const Case cases[] = {
      {"inside the 8-bit data", image.SampleDataAt[0] + 3, {first(3), none, none}},
      {"inside a 16-bit frame", image.SampleDataAt[1] + 5, {whole, first(2), none}},
      {"inside the deltas", image.SampleDataAt[2] + 5, {whole, whole, first(5)}},
      {"the whole file", image.Bytes.size(), {whole, whole, whole}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes(image.Bytes.begin(),
                                          image.Bytes.begin() + static_cast<std::ptrdiff_t>(c.size));
    const LoadedSong loaded = LoadModule(bytes);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    EXPECT_EQ(BrokenLimit(*loaded.song), "");
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(FramesIn(SampleOf(*loaded.module, i)), c.frames[i]) << "sample " << i + 1;
    }
  }

  // Cut inside a pattern, the rest of it is empty; cut before the sample headers, the samples
  // are there but empty.
  ItModule notes = SmallIt();
  tools::CellAt(notes, 0, 1, 0) = WrittenCell(ItNote(5, 1), 1);
  tools::CellAt(notes, 0, 2, 0) = WrittenCell(ItNote(5, 2), 1);
  const ItImage written = WriteIt(notes);
  notes.TruncateAt = written.PatternAt[0] + 8 + 5 + 4;  // row 0, and row 1's cell without its row end
  const LoadedSong cut = Load(notes);
  ASSERT_TRUE(cut.ok) << cut.Refusal();
  EXPECT_EQ(CellOf(*cut.module, 0, 0, 0).Note, 61);
  EXPECT_EQ(CellOf(*cut.module, 0, 1, 0).Note, 62);
  EXPECT_EQ(Fields(CellOf(*cut.module, 0, 2, 0)), Fields(kEmpty));
  EXPECT_EQ(FramesIn(SampleOf(*cut.module, 0)), std::vector<std::int16_t>(4, 0));
  EXPECT_EQ(BrokenLimit(*cut.song), "");

  notes.TruncateAt = written.SampleAt[0];
  const LoadedSong headers_only = Load(notes);
  ASSERT_TRUE(headers_only.ok) << headers_only.Refusal();
  EXPECT_EQ(headers_only.module->SampleCount, 1u);
  EXPECT_EQ(SampleOf(*headers_only.module, 0).Length, 0u);
  EXPECT_EQ(headers_only.module->Patterns[0].Cells, nullptr);
  EXPECT_EQ(BrokenLimit(*headers_only.song), "");

  // Cut inside the header, the order list is gone.
  notes.TruncateAt = 0x20;
  EXPECT_EQ(Load(notes).Refusal(), "the song length is 0 (1 to 256)");
}

std::vector<std::filesystem::path> CorpusItFiles() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path root = XMCUE_CORPUS_DIR;
  for (const char* folder : {"it", "songs"}) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root / folder, error)) {
      if (entry.is_regular_file() && entry.path().extension() == ".it") files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Every IT file of the corpus loads, within the limits the player relies on: the test cases of
// both instrument modes, and the two songs, one of them saved by Impulse Tracker 1.03 with its
// instruments in the old layout.
TEST(ItLoader, LoadsTheCorpusFiles) {
  const std::vector<std::filesystem::path> files = CorpusItFiles();
  if (files.empty()) GTEST_SKIP() << "no IT files in " << XMCUE_CORPUS_DIR;
  for (const std::filesystem::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const LoadedSong loaded = LoadModule(bytes);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    EXPECT_EQ(loaded.module->Format, ModuleFormat::kIt);
    EXPECT_EQ(BrokenLimit(*loaded.song), "");
    if (path.filename() != "Fight2.it") continue;
    // Its second instrument: a volume envelope falling to 0 over three nodes, a fade-out of 11.
    const Instrument& bass = loaded.module->Instruments[1];
    EXPECT_EQ(std::string(bass.Name), "Final Fantasy 2 PickBass");
    EXPECT_EQ(bass.Fadeout, 11 * 128);
    const ItEnvelope& volume = bass.It->Envelopes[0];
    EXPECT_EQ(volume.Flags, kItEnvelopeOn);
    ASSERT_EQ(volume.Count, 3);
    EXPECT_EQ(volume.Nodes[1].Tick, 15);
    EXPECT_EQ(volume.Nodes[1].Value, 19);
    EXPECT_EQ(volume.Nodes[2].Tick, 34);
    EXPECT_EQ(volume.Nodes[2].Value, 0);
    EXPECT_EQ(bass.It->KeySamples[60], 2);
  }
}

}  // namespace
}  // namespace player::test
