// The S3M loader: the header's speed, tempo, volumes and the tracker that saved it, the channels
// in use and their pannings, the order list without its markers and where jumps land, samples
// in each of their encodings and loops, AdLib instruments, packed patterns, the files it
// refuses and why, and files cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/mix/mixer.h"
#include "engine/playback/sequencer_fixture.h"
#include "engine/song_fixture.h"
#include "tools/s3m_writer.h"

namespace player::test {
namespace {

using tools::S3mAdlib;
using tools::S3mCell;
using tools::S3mEmptySlot;
using tools::S3mImage;
using tools::S3mModule;
using tools::S3mNote;
using tools::S3mSample;
using tools::WriteS3m;

constexpr std::uint16_t kBaseRules = kChannelPanning | kScreamTrackerRules;

S3mSample Wave(std::vector<std::int16_t> frames) {
  S3mSample sample;
  sample.Frames = std::move(frames);
  return sample;
}

// Sixteen channels, one pattern with C-4 of its one sample on the first row.
S3mModule SmallS3m() {
  S3mModule module;
  module.Instruments = {Wave({0x1000, 0x2000, -0x1000, 0})};
  tools::CellAt(module, 0, 0, 0) = {S3mNote(4, 0), 1, 255, 0, 0};
  return module;
}

LoadedSong Load(const S3mModule& module) { return LoadModule(WriteS3m(module).Bytes); }

const Cell& CellOf(const Module& module, std::size_t pattern, std::uint32_t row, std::uint32_t channel) {
  return module.Patterns[pattern].Cells[std::size_t{row} * module.ChannelCount + channel];
}

std::vector<std::int16_t> SampleFrames(const Module& module, std::size_t instrument) {
  const Sample& sample = *module.Instruments[instrument].SampleRefs[0];
  return {sample.Data, sample.Data + sample.Length};
}

// A cell's fields, to compare and print.
std::array<int, 5> Fields(const Cell& cell) {
  return {cell.Note, cell.InstrumentNumber, cell.VolumeColumn, cell.Effect, cell.Parameter};
}

// Speed 0 and 255, and tempos below 32, are none and leave the defaults; the global volume
// stops at 64, the master volume keeps within 16..64. The version word names the tracker, and
// Scream Tracker's own files, its version 3.00 and the header flags choose how volume slides
// and periods behave.
TEST(S3mLoader, ReadsTheHeader) {
  struct Case {
    const char* name;
    std::function<void(S3mModule&)> edit;
    std::uint16_t speed, tempo;
    std::uint8_t global_volume, master_volume;
    std::uint16_t rules;
    const char* tracker;
  };
  constexpr std::uint16_t kScreamTracker = kBaseRules | kNoCombinedSlidesOnFirstTick;
  const auto set = [](std::uint8_t speed, std::uint8_t tempo, std::uint8_t global, std::uint8_t master = 48) {
    return [=](S3mModule& m) {
      m.Speed = speed;
      m.Tempo = tempo;
      m.GlobalVolume = global;
      m.MasterVolume = master;
    };
  };
  const auto saved_by = [](std::uint16_t version, std::uint16_t flags) {
    return [=](S3mModule& m) {
      m.Version = version;
      m.Flags = flags;
    };
  };
  const Case cases[] = {
      {"as written", set(3, 150, 48), 3, 150, 48, 48, kScreamTracker, "Scream Tracker 3.20"},
      {"speed 0", set(0, 125, 64), 6, 125, 64, 48, kScreamTracker, "Scream Tracker 3.20"},
      {"speed 255", set(255, 125, 64), 6, 125, 64, 48, kScreamTracker, "Scream Tracker 3.20"},
      {"speed 254", set(254, 125, 64), 254, 125, 64, 48, kScreamTracker, "Scream Tracker 3.20"},
      {"tempo 0", set(6, 0, 64), 6, 125, 64, 48, kScreamTracker, "Scream Tracker 3.20"},
      {"tempo 31", set(6, 31, 64), 6, 125, 64, 48, kScreamTracker, "Scream Tracker 3.20"},
      {"tempo 32", set(6, 32, 64), 6, 32, 64, 48, kScreamTracker, "Scream Tracker 3.20"},
      {"tempo 255", set(6, 255, 64), 6, 255, 64, 48, kScreamTracker, "Scream Tracker 3.20"},
      {"global volume 0", set(6, 125, 0), 6, 125, 0, 48, kScreamTracker, "Scream Tracker 3.20"},
      {"global volume 65", set(6, 125, 65), 6, 125, 64, 48, kScreamTracker, "Scream Tracker 3.20"},
      {"global volume 255", set(6, 125, 255), 6, 125, 64, 48, kScreamTracker, "Scream Tracker 3.20"},
      {"master volume 0", set(6, 125, 64, 0), 6, 125, 64, 16, kScreamTracker, "Scream Tracker 3.20"},
      {"master volume 127", set(6, 125, 64, 127), 6, 125, 64, 64, kScreamTracker, "Scream Tracker 3.20"},
      {"Scream Tracker 3.00", saved_by(0x1300, 0), 6, 125, 64, 48, kScreamTracker | kFastVolumeSlides,
       "Scream Tracker 3.00"},
      {"fast slides flag", saved_by(0x1320, 0x40), 6, 125, 64, 48, kScreamTracker | kFastVolumeSlides,
       "Scream Tracker 3.20"},
      {"Amiga limits flag", saved_by(0x1320, 0x10), 6, 125, 64, 48, kScreamTracker | kAmigaLimits,
       "Scream Tracker 3.20"},
      {"Imago Orpheus", saved_by(0x2104, 0), 6, 125, 64, 48, kBaseRules, "Imago Orpheus 1.04"},
      {"Impulse Tracker with both flags", saved_by(0x3214, 0x50), 6, 125, 64, 48,
       kBaseRules | kFastVolumeSlides | kAmigaLimits, "Impulse Tracker 2.14"},
      {"Schism Tracker", saved_by(0x4A21, 0), 6, 125, 64, 48, kBaseRules, "Schism Tracker"},
      {"OpenMPT", saved_by(0x5130, 0), 6, 125, 64, 48, kBaseRules, "OpenMPT"},
      {"no version", saved_by(0, 0), 6, 125, 64, 48, kBaseRules, "unknown tracker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S3mModule module = SmallS3m();
    module.Title = "a title of twenty-eight bytes";
    c.edit(module);
    const LoadedSong loaded = Load(module);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    const Module& got = *loaded.module;
    EXPECT_EQ(got.Format, ModuleFormat::kS3m);
    EXPECT_EQ(got.DefaultSpeed, c.speed);
    EXPECT_EQ(got.DefaultTempo, c.tempo);
    EXPECT_EQ(got.GlobalVolume, c.global_volume);
    EXPECT_EQ(got.MasterVolume, c.master_volume);
    EXPECT_EQ(got.Rules, c.rules);
    EXPECT_EQ(std::string(got.TrackerName), c.tracker);
    EXPECT_EQ(got.FrequencyFlags, 0);
    EXPECT_EQ(std::string(got.Title), "a title of twenty-eight byte");
    EXPECT_EQ(loaded.Title(), "a title of twenty-ei");
    EXPECT_EQ(BrokenLimit(*loaded.song), "");
  }
}

// The song has the channels up to the last one in use (setting 255 is none): a muted channel
// (bit 7 set) is in use, and so is one between two others.
TEST(S3mLoader, CountsTheChannelsUpToTheLastInUse) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::uint8_t>> settings;  // channel and setting; the rest unused
    std::uint32_t channels;
  };
  const Case cases[] = {
      {"the first", {{0, 0}}, 1},
      {"a gap", {{0, 0}, {5, 8}}, 6},
      {"the last muted", {{0, 0}, {3, 0x83}}, 4},
      {"an AdLib channel last", {{0, 0}, {9, 20}}, 10},
      {"the 32nd", {{31, 15}}, 32},
      {"all muted", {{0, 0x80}, {1, 0x88}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S3mModule module = SmallS3m();
    module.ChannelSettings.fill(255);
    for (const auto& [channel, setting] : c.settings) module.ChannelSettings[channel] = setting;
    const LoadedSong loaded = Load(module);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    EXPECT_EQ(loaded.module->ChannelCount, c.channels);
    EXPECT_EQ(BrokenLimit(*loaded.song), "");
  }
}

// Skip markers (254) are taken out and the first end marker (255) ends the song; a jump to a
// file position lands on the position that plays in its place: a skip marker's next pattern,
// the end for an end marker and everything after it.
TEST(S3mLoader, DropsTheOrderMarkersAndMapsJumps) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> orders;
    std::vector<std::uint8_t> played;
    std::vector<std::uint8_t> jumps;  // of file positions 0 on; the rest go to the end
  };
  const Case cases[] = {
      {"no markers", {0, 1, 2}, {0, 1, 2}, {0, 1, 2}},  // written with an end marker after them
      {"skips and an end", {0, 254, 1, 255, 2, 1}, {0, 1}, {0, 1, 1}},
      {"skips first", {254, 254, 3, 0}, {3, 0}, {0, 0, 0, 1}},
      {"a skip last", {0, 1, 254, 254}, {0, 1}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S3mModule module = SmallS3m();
    module.Orders = c.orders;
    const LoadedSong loaded = Load(module);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    const Module& got = *loaded.module;
    EXPECT_EQ(std::vector<std::uint8_t>(got.OrderTable, got.OrderTable + got.SongLength), c.played);
    std::vector<std::uint8_t> jumps = c.jumps;
    jumps.resize(256, static_cast<std::uint8_t>(c.played.size()));
    EXPECT_EQ(std::vector<std::uint8_t>(got.JumpTargets, got.JumpTargets + 256), jumps);
    EXPECT_EQ(BrokenLimit(*loaded.song), "");
  }

  // A file may hold more than 256 positions: a jump into a run of skip markers still lands on
  // the pattern after the run, also when that lies past the positions a jump can name.
  S3mModule module = SmallS3m();
  module.Orders.assign(100, 0);
  module.Orders.resize(299, 254);
  module.Orders.push_back(1);
  const LoadedSong loaded = Load(module);
  ASSERT_TRUE(loaded.ok) << loaded.Refusal();
  const Module& got = *loaded.module;
  ASSERT_EQ(got.SongLength, 101);
  EXPECT_EQ(got.OrderTable[100], 1);
  EXPECT_EQ(got.JumpTargets[99], 99);
  EXPECT_EQ(got.JumpTargets[100], 100);
  EXPECT_EQ(got.JumpTargets[255], 100);
}

// Channels 0..7 start on the left (nibble 3) and 8..15 on the right (nibble 12), a nibble being
// a 17th of the way across. The file's pannings, when its header says they follow, override
// those where a byte has bit 0x20; a mono song plays every channel in the middle.
TEST(S3mLoader, SetsEachChannelsPanning) {
  struct Case {
    const char* name;
    bool stereo, pannings_follow;
    std::array<std::uint8_t, 5> expected;
  };
  const Case cases[] = {
      {"left and right", true, false, {51, 51, 204, 204, 51}},
      {"the file's pannings", true, true, {0, 255, 204, 136, 51}},
      {"mono", false, true, {128, 128, 128, 128, 128}},
      {"mono without pannings", false, false, {128, 128, 128, 128, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S3mModule module = SmallS3m();
    module.ChannelSettings.fill(255);
    const std::uint8_t settings[] = {0, 7, 8, 15, 0x83};
    std::copy(std::begin(settings), std::end(settings), module.ChannelSettings.begin());
    // Full left and right, one without the bit (the right default stays), one at nibble 8, and
    // one that leaves the muted channel's default.
    const std::uint8_t pannings[] = {0x20, 0x2F, 0x07, 0x28, 0x00};
    std::copy(std::begin(pannings), std::end(pannings), module.Panning.begin());
    module.Stereo = c.stereo;
    module.DefaultPanning = c.pannings_follow;
    const LoadedSong loaded = Load(module);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    EXPECT_EQ(std::vector<std::uint8_t>(loaded.module->ChannelPanning, loaded.module->ChannelPanning + 5),
              std::vector<std::uint8_t>(c.expected.begin(), c.expected.end()));
  }
}

// Signed and unsigned files give the same frames: 8-bit data as its bytes x 256, 16-bit data
// whole, a stereo sample's left and right channels mixed to one, (L + R) / 2 rounded down.
TEST(S3mLoader, DecodesEachSampleEncoding) {
  const std::vector<std::int16_t> mono = {0x1234, -0x8000, 0x7FFF, -1, 0, 0x0080};
  // Left and right interleaved, as the writer takes them.
  const std::vector<std::int16_t> stereo = {0x1000, 0x3000, -0x4000, -0x2000, 0x7F00,  0x7F00,
                                            -0x100, 0,      3,       4,       -0x8000, -0x8000};
  struct Case {
    const char* name;
    bool sixteen_bit, stereo;
    std::uint8_t volume;
    std::uint32_t rate;
    std::vector<std::int16_t> frames;
    std::uint8_t expected_volume;
  };
  const Case cases[] = {
      {"8-bit", false, false, 0, 8363, {0x1200, -0x8000, 0x7F00, -0x100, 0, 0}, 0},
      {"16-bit", true, false, 64, 22050, mono, 64},
      {"8-bit stereo", false, true, 65, 0, {0x2000, -0x3000, 0x7F00, -0x80, 0, -0x8000}, 64},
      {"16-bit stereo", true, true, 255, 44100, {0x2000, -0x3000, 0x7F00, -0x80, 3, -0x8000}, 64},
  };
  for (const std::uint16_t format : {1, 2}) {
    SCOPED_TRACE(format == 1 ? "signed" : "unsigned");
    S3mModule module = SmallS3m();
    module.SampleFormat = format;
    module.Instruments.clear();
    for (const Case& c : cases) {
      S3mSample sample = Wave(c.stereo ? stereo : mono);
      sample.SixteenBit = c.sixteen_bit;
      sample.Stereo = c.stereo;
      sample.Volume = c.volume;
      sample.C2Speed = c.rate;
      sample.Name = c.name;
      module.Instruments.push_back(sample);
    }
    const LoadedSong loaded = Load(module);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    EXPECT_EQ(loaded.module->SampleCount, 4u);
    EXPECT_EQ(BrokenLimit(*loaded.song), "");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.name);
      const Sample& sample = *loaded.module->Instruments[i].SampleRefs[0];
      EXPECT_EQ(SampleFrames(*loaded.module, i), c.frames);
      EXPECT_EQ(sample.Is16Bit, c.sixteen_bit ? 1 : 0);
      EXPECT_EQ(sample.Volume, c.expected_volume);
      EXPECT_EQ(sample.MiddleCRate, c.rate);
      EXPECT_EQ(sample.Panning, 128);
      EXPECT_EQ(std::string(sample.Name), c.name);
      EXPECT_EQ(std::string(loaded.module->Instruments[i].Name), c.name);
    }
  }
}

// Some trackers pack 8-bit samples as 4-bit steps through a table of 16 signed bytes, low
// nibble first; the steps add up from 0, signed or unsigned as the header says.
TEST(S3mLoader, ReadsSamplesPackedAsDeltasThroughATable) {
  for (const std::uint16_t format : {1, 2}) {
    S3mModule module = SmallS3m();
    module.SampleFormat = format;
    S3mSample& sample = std::get<S3mSample>(module.Instruments[0]);
    sample.Pack = 4;
    sample.LengthField = 5;
    sample.Data = std::vector<std::uint8_t>{0,    1,    2,    4,    8,    16,   32,   64,   0xFF, 0xFE,
                                            0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x21, 0x98, 0x07};
    const LoadedSong loaded = Load(module);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    EXPECT_EQ(SampleFrames(*loaded.module, 0), (std::vector<std::int16_t>{0x100, 0x300, 0x200, 0, 0x4000}))
        << (format == 1 ? "signed" : "unsigned");
  }
}

// A loop plays from its start up to its end, counted in frames whatever the data; its end is
// cut at the sample's end, and one that is off, empty or backwards is no loop.
TEST(S3mLoader, NormalisesLoops) {
  struct Case {
    const char* name;
    bool loop, sixteen_bit;
    std::uint32_t start, end;
    std::uint32_t loop_start, loop_length;  // of a sample of 100 frames
    std::uint8_t loop_type;
  };
  const Case cases[] = {
      {"a loop", true, false, 10, 50, 10, 40, kForwardLoop},
      {"a 16-bit loop", true, true, 10, 50, 10, 40, kForwardLoop},
      {"the whole sample", true, false, 0, 100, 0, 100, kForwardLoop},
      {"an end past the sample's", true, true, 30, 150, 30, 70, kForwardLoop},
      {"the loop flag off", false, false, 10, 50, 0, 100, kNoLoop},
      {"an empty loop", true, false, 50, 50, 0, 100, kNoLoop},
      {"a backwards loop", true, false, 60, 40, 0, 100, kNoLoop},
      {"a start at the sample's end", true, false, 100, 120, 0, 100, kNoLoop},
  };
  S3mModule module = SmallS3m();
  module.Instruments.clear();
  for (const Case& c : cases) {
    std::vector<std::int16_t> frames(100);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<std::int16_t>(i * 256);
    S3mSample sample = Wave(frames);
    sample.Loop = c.loop;
    sample.SixteenBit = c.sixteen_bit;
    sample.LoopStart = c.start;
    sample.LoopEnd = c.end;
    module.Instruments.push_back(sample);
  }
  const LoadedSong loaded = Load(module);
  ASSERT_TRUE(loaded.ok) << loaded.Refusal();
  EXPECT_EQ(BrokenLimit(*loaded.song), "");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Sample& sample = *loaded.module->Instruments[i].SampleRefs[0];
    EXPECT_EQ(sample.Length, 100u);
    EXPECT_EQ(sample.LoopStart, c.loop_start);
    EXPECT_EQ(sample.LoopLength, c.loop_length);
    EXPECT_EQ(sample.LoopType, c.loop_type);
  }
}

// AdLib instruments are counted but hold no sample, so that their notes play silent, as an
// empty slot's do; their names are kept, all 28 bytes.
TEST(S3mLoader, CountsAdlibInstrumentsAndPlaysThemSilent) {
  S3mAdlib organ;
  organ.Name = "organ of twenty-eight bytes!";
  organ.Operators = {0x21, 0x31, 0x4F, 0x00, 0xF2, 0xD2, 0x52, 0x73, 0x00, 0x00, 0x06, 0x00};
  S3mAdlib hihat;
  hihat.Type = 7;
  S3mSample unknown = Wave({0x4000, 0x4000});
  unknown.TypeField = 8;
  S3mModule module = SmallS3m();
  module.Instruments = {organ, Wave({0x4000, -0x4000, 0x4000, -0x4000}), hihat, S3mEmptySlot{"text"}, unknown};
  const LoadedSong loaded = Load(module);
  ASSERT_TRUE(loaded.ok) << loaded.Refusal();
  const Module& got = *loaded.module;
  EXPECT_EQ(got.InstrumentCount, 5);
  EXPECT_EQ(got.SynthInstruments, 2);
  EXPECT_EQ(got.SampleCount, 1u);
  EXPECT_EQ(std::string(got.Instruments[0].Name), "organ of twenty-eight bytes!");
  EXPECT_EQ(std::string(got.Instruments[3].Name), "text");
  for (const std::size_t i : {0, 2, 3, 4}) EXPECT_TRUE(got.Instruments[i].SampleRefs.empty()) << i;

  // A note of each instrument: only the sample sounds.
  for (const std::uint8_t instrument : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(int{instrument});
    module.Patterns.clear();
    tools::CellAt(module, 0, 0, 0) = {S3mNote(4, 0), instrument, 255, 0, 0};
    LoadedSong song = Load(module);
    ASSERT_TRUE(song.ok) << song.Refusal();
    PlayTicks(*song.song, 1);
    std::array<std::int32_t, 2 * kBlockFrames> mix{};
    MixVoices(*song.song, mix, 0, 256);
    const bool silent = std::all_of(mix.begin(), mix.end(), [](std::int32_t sum) { return sum == 0; });
    EXPECT_EQ(silent, instrument != 2);
  }
}

// Notes are octave x 12 + semitone + 1 up to B-7, 254 cuts the note, anything else is none;
// the volume column sets a volume of at most 64; commands keep their letters; an instrument
// number past the module's is none.
TEST(S3mLoader, UnpacksPackedCells) {
  struct Case {
    const char* name;
    S3mCell in;
    Cell out;
  };
  const Case cases[] = {
      {"everything", {S3mNote(4, 0), 1, 40, 1, 3}, {49, 1, 0x38, 1, 3}},
      {"C-0", {S3mNote(0, 0), 1, 255, 0, 0}, {1, 1, 0, 0, 0}},
      {"B-7", {S3mNote(7, 11), 0, 255, 0, 0}, {96, 0, 0, 0, 0}},
      {"C-8", {S3mNote(8, 0), 1, 255, 0, 0}, {0, 1, 0, 0, 0}},
      {"semitone 12", {0x4C, 1, 255, 0, 0}, {0, 1, 0, 0, 0}},
      {"note cut", {254, 0, 255, 0, 0}, {97, 0, 0, 0, 0}},
      {"volume 0", {255, 0, 0, 0, 0}, {0, 0, 0x10, 0, 0}},
      {"volume 64", {255, 0, 64, 0, 0}, {0, 0, 0x50, 0, 0}},
      {"volume 65", {255, 0, 65, 0, 0}, {0, 0, 0x50, 0, 0}},
      {"volume 254", {255, 0, 254, 0, 0}, {0, 0, 0x50, 0, 0}},
      {"Z", {255, 0, 255, 26, 0xFF}, {0, 0, 0, 26, 0xFF}},
      {"a parameter alone", {255, 0, 255, 0, 0x42}, {0, 0, 0, 0, 0x42}},
      {"instrument 2 of 1", {S3mNote(4, 0), 2, 255, 0, 0}, {49, 0, 0, 0, 0}},
  };
  S3mModule module = SmallS3m();
  for (std::size_t i = 0; i < std::size(cases); ++i) tools::CellAt(module, 0, static_cast<int>(i), 1) = cases[i].in;
  const LoadedSong loaded = Load(module);
  ASSERT_TRUE(loaded.ok) << loaded.Refusal();
  EXPECT_EQ(BrokenLimit(*loaded.song), "");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(Fields(CellOf(*loaded.module, 0, static_cast<std::uint32_t>(i), 1)), Fields(cases[i].out));
  }
}

// A muted channel and an AdLib channel keep only their commands, a channel not in use or past
// the song's channels nothing. Patterns are 64 rows; one whose parapointer is 0, or that the
// file does not store, has no cells; one whose rows end early has the rest empty.
TEST(S3mLoader, KeepsWhatEachChannelPlays) {
  S3mModule module = SmallS3m();
  module.ChannelSettings.fill(255);
  const std::uint8_t settings[] = {0, 0x88, 16, 255, 9};
  std::copy(std::begin(settings), std::end(settings), module.ChannelSettings.begin());
  const S3mCell full = {S3mNote(5, 2), 1, 30, 4, 0x12};
  for (int channel = 0; channel < 6; ++channel) tools::CellAt(module, 0, 10, channel) = full;
  module.Orders = {0, 1, 2, 3};
  module.Patterns.resize(3);
  module.Patterns[2].Packed = std::vector<std::uint8_t>{0x20, S3mNote(4, 0), 1, 0, 0x24, S3mNote(4, 2), 1};
  module.PatternCount = 3;  // pattern 3 is named but not stored
  S3mImage image = WriteS3m(module);
  const std::size_t pattern_pointers = image.OrdersAt + module.Orders.size() + 2 * module.Instruments.size();
  image.Bytes[pattern_pointers + 2] = 0;  // pattern 1's parapointer
  image.Bytes[pattern_pointers + 3] = 0;
  const LoadedSong loaded = LoadModule(image.Bytes);
  ASSERT_TRUE(loaded.ok) << loaded.Refusal();
  const Module& got = *loaded.module;
  ASSERT_EQ(got.ChannelCount, 5u);
  const Cell played = {63, 1, 0x10 + 30, 4, 0x12};
  const Cell command = {0, 0, 0, 4, 0x12};
  EXPECT_EQ(Fields(CellOf(got, 0, 10, 0)), Fields(played));
  EXPECT_EQ(Fields(CellOf(got, 0, 10, 1)), Fields(command));
  EXPECT_EQ(Fields(CellOf(got, 0, 10, 2)), Fields(command));
  EXPECT_EQ(Fields(CellOf(got, 0, 10, 3)), Fields(Cell{}));
  EXPECT_EQ(Fields(CellOf(got, 0, 10, 4)), Fields(played));
  EXPECT_EQ(Fields(CellOf(got, 0, 11, 0)), Fields(Cell{}));

  EXPECT_EQ(got.StoredPatterns, 3);
  EXPECT_EQ(got.PatternSlots, 4);
  for (const std::size_t p : {0, 1, 2, 3}) EXPECT_EQ(got.Patterns[p].Rows, 64) << p;
  EXPECT_EQ(got.Patterns[1].Cells, nullptr);
  EXPECT_EQ(got.Patterns[3].Cells, nullptr);
  ASSERT_NE(got.Patterns[2].Cells, nullptr);
  EXPECT_EQ(CellOf(got, 2, 0, 0).Note, 49);
  EXPECT_EQ(CellOf(got, 2, 1, 4).Note, 51);
  EXPECT_EQ(Fields(CellOf(got, 2, 2, 4)), Fields(Cell{}));
  EXPECT_EQ(BrokenLimit(*loaded.song), "");
}

// Every refusal of an S3M file, with the reason given.
TEST(S3mLoader, RefusesWhatItCannotReadAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(S3mModule&)> edit;
    std::string refusal;  // empty: the file loads
  };
  const auto packed = [](std::uint8_t pack) {
    return [pack](S3mModule& m) {
      S3mSample sample = Wave({0x100, 0x200});
      sample.Pack = pack;
      m.Instruments.push_back(sample);
    };
  };
  const auto frames = [](std::uint32_t length) {
    return [length](S3mModule& m) { std::get<S3mSample>(m.Instruments[0]).LengthField = length; };
  };
  const Case cases[] = {
      {"the small module", [](S3mModule&) {}, ""},
      {"no channel in use", [](S3mModule& m) { m.ChannelSettings.fill(255); }, "the channel count is 0 (1 to 64)"},
      {"every channel muted", [](S3mModule& m) { m.ChannelSettings.fill(0x80); }, ""},
      {"no orders", [](S3mModule& m) { m.Orders.clear(); }, "the song length is 0 (1 to 256)"},
      {"an end marker first",
       [](S3mModule& m) {
         m.Orders = {255, 0};
       },
       "the song length is 0 (1 to 256)"},
      {"only skip markers",
       [](S3mModule& m) {
         m.Orders = {254, 254, 254};
       },
       "the song length is 0 (1 to 256)"},
      {"a sample packed by DP30ADPCM", packed(1), "instrument 2 holds a sample packed by DP30ADPCM, which is not read"},
      {"a packing byte of 2", packed(2), ""},
      {"a sample of 4194303 frames", frames(4194303), ""},
      {"a sample of 4194304 frames", frames(4194304), "sample 1 of instrument 1 has 4194304 frames (at most 4194303)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S3mModule module = SmallS3m();
    c.edit(module);
    const LoadedSong loaded = Load(module);
    EXPECT_EQ(loaded.ok, c.refusal.empty());
    EXPECT_EQ(loaded.Refusal(), c.refusal);
    if (loaded.ok) {
      EXPECT_EQ(BrokenLimit(*loaded.song), "");
    }
  }
}

// What lies past the end of a file cut short reads as silence, also in an unsigned file, whose
// zero bytes would otherwise be the lowest value; a 16-bit frame cut in two is silent too.
TEST(S3mLoader, ReadsWhatIsMissingAsSilence) {
  S3mModule module = SmallS3m();
  module.SampleFormat = 2;
  S3mSample eight = Wave(std::vector<std::int16_t>(8, 0x4000));
  S3mSample sixteen = Wave(std::vector<std::int16_t>(8, 0x4000));
  sixteen.SixteenBit = true;
  S3mSample stereo;
  for (int i = 0; i < 8; ++i) stereo.Frames.insert(stereo.Frames.end(), {0x4000, 0x2000});
  stereo.Stereo = true;
  module.Instruments = {eight, sixteen, stereo};
  const S3mImage image = WriteS3m(module);
  const std::vector<std::int16_t> whole(8, 0x4000);
  const std::vector<std::int16_t> none(8, 0);
  const auto first = [](int present, std::int16_t value, std::int16_t rest) {
    std::vector<std::int16_t> frames(8, rest);
    std::fill_n(frames.begin(), present, value);
    return frames;
  };
  struct Case {
    const char* name;
    std::size_t size;
    std::array<std::vector<std::int16_t>, 3> frames;
  };
  const Case cases[] = {
      {"inside the 8-bit data", image.SampleDataAt[0] + 3, {first(3, 0x4000, 0), none, none}},
      {"inside a 16-bit frame", image.SampleDataAt[1] + 5, {whole, first(2, 0x4000, 0), none}},
      {"inside the right channel", image.SampleDataAt[2] + 8 + 4, {whole, whole, first(4, 0x3000, 0x2000)}},
      {"the whole file", image.Bytes.size(), {whole, whole, std::vector<std::int16_t>(8, 0x3000)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes(image.Bytes.begin(),
                                          image.Bytes.begin() + static_cast<std::ptrdiff_t>(c.size));
    const LoadedSong loaded = LoadModule(bytes);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    EXPECT_EQ(BrokenLimit(*loaded.song), "");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(SampleFrames(*loaded.module, i), c.frames[i]) << "sample " << i + 1;
  }

  // Cut inside a pattern, the rest of it is empty; cut before the instruments, they are empty.
  S3mModule notes = SmallS3m();
  tools::CellAt(notes, 0, 1, 0) = {S3mNote(4, 1), 1, 255, 0, 0};
  tools::CellAt(notes, 0, 2, 0) = {S3mNote(4, 2), 1, 255, 0, 0};
  const S3mImage written = WriteS3m(notes);
  notes.TruncateAt = written.PatternAt[0] + 2 + 4 + 3;  // row 0, and row 1's cell without its row end
  const LoadedSong cut = Load(notes);
  ASSERT_TRUE(cut.ok) << cut.Refusal();
  EXPECT_EQ(CellOf(*cut.module, 0, 0, 0).Note, 49);
  EXPECT_EQ(CellOf(*cut.module, 0, 1, 0).Note, 50);
  EXPECT_EQ(CellOf(*cut.module, 0, 2, 0).Note, 0);
  EXPECT_EQ(SampleFrames(*cut.module, 0), std::vector<std::int16_t>(4, 0));
  EXPECT_EQ(BrokenLimit(*cut.song), "");

  notes.TruncateAt = written.InstrumentAt[0];
  const LoadedSong headers_only = Load(notes);
  ASSERT_TRUE(headers_only.ok) << headers_only.Refusal();
  EXPECT_EQ(headers_only.module->InstrumentCount, 1);
  EXPECT_TRUE(headers_only.module->Instruments[0].SampleRefs.empty());
  EXPECT_EQ(Fields(CellOf(*headers_only.module, 0, 0, 0)), Fields(Cell{}));
  EXPECT_EQ(BrokenLimit(*headers_only.song), "");
}

}  // namespace
}  // namespace player::test
