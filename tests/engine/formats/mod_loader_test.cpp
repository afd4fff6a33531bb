// The MOD loader: the tags it knows and the channels they name, the files it refuses and why,
// how it tells a 15-sample Soundtracker file from other bytes, and what it makes of the sample
// headers, the periods, the order table and files cut short.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/song_fixture.h"
#include "tools/mod_writer.h"

namespace player::test {
namespace {

using tools::ModImage;
using tools::ModModule;
using tools::ModPeriod;
using tools::ModSample;
using tools::WriteMod;

const std::string kNotAModule =
    "not an XM, MOD, S3M or IT module (no XM, S3M or IT signature, no MOD tag, and no header of one)";

ModSample Bytes(std::vector<std::int8_t> data) {
  ModSample sample;
  sample.Data = std::move(data);
  return sample;
}

// An "M.K." file of one pattern and one short sample, with C-2 on the first row.
ModModule SmallMod() {
  ModModule module;
  module.Samples = {Bytes({16, 32, -16, 0})};
  tools::CellAt(module, 0, 0, 0) = {ModPeriod(12), 1, 0, 0};
  return module;
}

// The same as a Soundtracker file: 15 sample slots, no tag, two patterns.
ModModule SmallSoundtracker() {
  ModModule module = SmallMod();
  module.Tag = "";
  module.Orders = {0, 1};
  return module;
}

LoadedSong Load(const ModModule& module) { return LoadModule(WriteMod(module).Bytes); }

const Cell& CellOf(const Module& module, std::size_t pattern, std::uint32_t row, std::uint32_t channel) {
  return module.Patterns[pattern].Cells[std::size_t{row} * module.ChannelCount + channel];
}

// Each tag names a channel count; only four-channel files play by ProTracker's rules. A note in
// the last channel must land there, which it does only when every row is read with the tag's
// width. FLT8 stores its 8 channels as two 4-channel patterns, so the last channel's cell is
// written into the second one.
TEST(ModLoader, ReadsEachTagWithItsChannels) {
  struct Case {
    const char* tag;
    std::uint32_t channels;
    bool protracker;
    const char* tracker;
  };
  const Case cases[] = {
      {"M.K.", 4, true, "ProTracker"},         {"M!K!", 4, true, "ProTracker"},
      {"4CHN", 4, true, "multichannel MOD"},   {"6CHN", 6, false, "multichannel MOD"},
      {"8CHN", 8, false, "multichannel MOD"},  {"FLT4", 4, true, "Startrekker"},
      {"FLT8", 8, false, "Startrekker"},       {"10CH", 10, false, "multichannel MOD"},
      {"32CH", 32, false, "multichannel MOD"}, {"16CN", 16, false, "multichannel MOD"},
      {"CD81", 8, false, "8-channel MOD"},     {"OKTA", 8, false, "8-channel MOD"},
      {"OCTA", 8, false, "8-channel MOD"},     {"TDZ3", 3, false, "multichannel MOD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const bool split = std::string(c.tag) == "FLT8";
    ModModule module = SmallMod();
    module.Tag = c.tag;
    module.Channels = split ? 4 : static_cast<int>(c.channels);
    if (split) module.PatternCount = 2;
    const int last = split ? 3 : static_cast<int>(c.channels) - 1;
    tools::CellAt(module, split ? 1 : 0, 63, last) = {ModPeriod(35), 1, 0xC, 0x20};
    const LoadedSong loaded = Load(module);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    const Module& got = *loaded.module;
    EXPECT_EQ(got.Format, ModuleFormat::kMod);
    EXPECT_EQ(got.ChannelCount, c.channels);
    EXPECT_EQ(got.Rules, c.protracker ? kChannelPanning | kProTrackerRules : kChannelPanning);
    EXPECT_EQ(std::string(got.TrackerName), c.tracker);
    EXPECT_EQ(got.InstrumentCount, 31);
    EXPECT_EQ(got.StoredPatterns, 1);
    const Cell& first = CellOf(got, 0, 0, 0);
    EXPECT_EQ(first.Note, 49);
    EXPECT_EQ(first.InstrumentNumber, 1);
    const Cell& cell = CellOf(got, 0, 63, c.channels - 1);
    EXPECT_EQ(cell.Note, 72);
    EXPECT_EQ(cell.InstrumentNumber, 1);
    EXPECT_EQ(cell.Effect, 0xC);
    EXPECT_EQ(cell.Parameter, 0x20);
    // The Amiga's channels 1 and 4 play on the left, 2 and 3 on the right.
    EXPECT_LT(got.ChannelPanning[0], 128);
    EXPECT_GT(got.ChannelPanning[1], 128);
    EXPECT_GT(got.ChannelPanning[2], 128);
    EXPECT_LT(got.ChannelPanning[3], 128);
  }
}

// Startrekker's FLT8 files keep the first four channels of an 8-channel pattern in pattern 2n
// and the last four in pattern 2n + 1, and their order table names the first half: 0, 2, 4.
TEST(ModLoader, JoinsTheHalvesOfStartrekkerEightChannelPatterns) {
  ModModule module = SmallMod();
  module.Tag = "FLT8";
  // Pattern 4, past the song's end, is stored too. The file holds six halves, not six 8-channel
  // patterns: counted in the wrong unit, it would look too short for them, and the sample data
  // would be read from the fifth half.
  module.Orders = {0, 2, 2, 0, 4};
  module.SongLength = 4;
  module.PatternCount = 6;
  tools::CellAt(module, 0, 5, 3) = {ModPeriod(1), 1, 0, 0};
  tools::CellAt(module, 1, 5, 0) = {ModPeriod(2), 1, 0, 0};
  tools::CellAt(module, 2, 7, 0) = {ModPeriod(3), 1, 0, 0};
  tools::CellAt(module, 3, 63, 3) = {ModPeriod(4), 1, 0, 0};
  module.Samples[0].Data = {100, -100};
  const LoadedSong loaded = Load(module);
  ASSERT_TRUE(loaded.ok) << loaded.Refusal();
  const Module& got = *loaded.module;
  EXPECT_EQ(got.ChannelCount, 8u);
  EXPECT_EQ(got.StoredPatterns, 3);
  EXPECT_EQ(std::vector<int>(got.OrderTable, got.OrderTable + got.SongLength), (std::vector<int>{0, 1, 1, 0}));
  EXPECT_EQ(CellOf(got, 0, 5, 3).Note, 38);
  EXPECT_EQ(CellOf(got, 0, 5, 4).Note, 39);
  EXPECT_EQ(CellOf(got, 1, 7, 0).Note, 40);
  EXPECT_EQ(CellOf(got, 1, 63, 7).Note, 41);
  // The sample data follows the last half.
  EXPECT_EQ(got.Instruments[0].SampleRefs[0]->Data[0], 100 * 256);
}

// Every refusal of a MOD file, and the files that are no module at all, with the reasons given.
TEST(ModLoader, RefusesWhatItCannotReadAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(ModModule&)> edit;
    std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)> bytes;
    std::string refusal;  // empty: the file loads
  };
  const auto tag = [](const char* text, int channels) {
    return [text, channels](ModModule& m) {
      m.Tag = text;
      m.Channels = channels;
    };
  };
  const auto none = [](ModModule&) {};
  // A fixed run of arbitrary bytes, the same on every run.
  const auto noise = [](std::vector<std::uint8_t>) {
    std::vector<std::uint8_t> bytes(3000);
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    return bytes;
  };
  const auto text = [](std::vector<std::uint8_t>) {
    std::string lines;
    while (lines.size() < 2000) lines += "Greetings to everyone who still listens to four channels.\n";
    return std::vector<std::uint8_t>(lines.begin(), lines.end());
  };
  // An AC1D-packed file: no tag, and its first bytes no Soundtracker header.
  const auto packed = [](std::vector<std::uint8_t>) {
    std::vector<std::uint8_t> bytes(2000, 0);
    bytes[2] = 0xAC;
    bytes[3] = 0x1D;
    return bytes;
  };
  const auto title_ac1d = [](std::vector<std::uint8_t> bytes) {
    bytes[2] = 0xAC;
    bytes[3] = 0x1D;
    return bytes;
  };
  const Case cases[] = {
      {"the small module", none, nullptr, ""},
      {"00CH", tag("00CH", 4), nullptr, "the channel count is 0 (1 to 64)"},
      {"0CHN", tag("0CHN", 4), nullptr, "the channel count is 0 (1 to 64)"},
      {"TDZ0", tag("TDZ0", 4), nullptr, "the channel count is 0 (1 to 64)"},
      {"65CH", tag("65CH", 65), nullptr, "the channel count is 65 (1 to 64)"},
      {"99CN", tag("99CN", 64), nullptr, "the channel count is 99 (1 to 64)"},
      {"64CH", tag("64CH", 64), nullptr, ""},
      {"1CHN", tag("1CHN", 1), nullptr, ""},
      {"song length 0", [](ModModule& m) { m.SongLength = 0; }, nullptr, "the song length is 0 (1 to 128)"},
      {"song length 129", [](ModModule& m) { m.SongLength = 129; }, nullptr, "the song length is 129 (1 to 128)"},
      {"song length 255", [](ModModule& m) { m.SongLength = 255; }, nullptr, "the song length is 255 (1 to 128)"},
      {"song length 128", [](ModModule& m) { m.Orders.assign(128, 0); }, nullptr, ""},
      {"arbitrary bytes", none, noise, kNotAModule},
      {"a text file", none, text, kNotAModule},
      {"an empty file", none, [](std::vector<std::uint8_t>) { return std::vector<std::uint8_t>{}; }, kNotAModule},
      {"AC1D-packed", none, packed, "a MOD packed by the AC1D packer, which is not read (unpack it first)"},
      // A tag or a Soundtracker header goes before the packer's mark, which lies in the title.
      {"a tagged file with AC 1D in its title", none, title_ac1d, ""},
      {"a Soundtracker file with AC 1D in its title", [](ModModule& m) { m = SmallSoundtracker(); }, title_ac1d, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModModule module = SmallMod();
    c.edit(module);
    std::vector<std::uint8_t> bytes = WriteMod(module).Bytes;
    if (c.bytes) bytes = c.bytes(bytes);
    const LoadedSong loaded = LoadModule(bytes);
    EXPECT_EQ(loaded.ok, c.refusal.empty());
    EXPECT_EQ(loaded.Refusal(), c.refusal);
  }
}

// A 15-sample Soundtracker file has no tag, so the loader reads it as one only when its header
// could be one: Soundtracker's volumes, finetunes and lengths, a song length of 1 to 128,
// pattern numbers below 128, at least one sample, and the file holds every pattern the order
// table names. Anything else is no module it knows.
TEST(ModLoader, TellsSoundtrackerFilesFromOtherBytes) {
  struct Case {
    const char* name;
    std::function<void(ModModule&)> edit;
    std::function<void(std::vector<std::uint8_t>&, const ModImage&)> cut;
    bool loads;
  };
  const auto none = [](ModModule&) {};
  const Case cases[] = {
      {"the small module", none, nullptr, true},
      {"names of any bytes", [](ModModule& m) { m.Samples[0].Name = "\xFF\x01\x80 st-01:lead"; }, nullptr, true},
      {"volume 64", [](ModModule& m) { m.Samples[0].Volume = 64; }, nullptr, true},
      {"volume 65", [](ModModule& m) { m.Samples[0].Volume = 65; }, nullptr, false},
      {"volume 65 in an empty slot",
       [](ModModule& m) {
         m.Samples.resize(15);
         m.Samples[14].Volume = 65;
       },
       nullptr, false},
      {"finetune byte 15", [](ModModule& m) { m.Samples[0].Finetune = 15; }, nullptr, true},
      {"finetune byte 16", [](ModModule& m) { m.Samples[0].Finetune = 16; }, nullptr, false},
      {"a sample of 32768 words", [](ModModule& m) { m.Samples[0].LengthWords = 32768; }, nullptr, true},
      {"a sample of 32769 words", [](ModModule& m) { m.Samples[0].LengthWords = 32769; }, nullptr, false},
      {"no sample with data", [](ModModule& m) { m.Samples.clear(); }, nullptr, false},
      {"song length 0", [](ModModule& m) { m.SongLength = 0; }, nullptr, false},
      {"song length 128", [](ModModule& m) { m.Orders.assign(128, 1); }, nullptr, true},
      {"song length 129", [](ModModule& m) { m.SongLength = 129; }, nullptr, false},
      {"order 127 past the song's end",
       [](ModModule& m) {
         m.Orders = {0, 1, 127};
         m.SongLength = 2;
       },
       nullptr, true},
      {"order 128 past the song's end",
       [](ModModule& m) {
         m.Orders = {0, 1, 128};
         m.SongLength = 2;
         m.PatternCount = 2;
       },
       nullptr, false},
      {"cut inside its sample data", none,
       [](std::vector<std::uint8_t>& b, const ModImage& i) { b.resize(i.SampleDataAt[0] + 1); }, true},
      {"cut after its patterns", none,
       [](std::vector<std::uint8_t>& b, const ModImage& i) { b.resize(i.SampleDataAt[0]); }, true},
      {"cut inside its last pattern", none,
       [](std::vector<std::uint8_t>& b, const ModImage& i) { b.resize(i.SampleDataAt[0] - 1); }, false},
      {"its last pattern missing", [](ModModule& m) { m.PatternCount = 1; }, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModModule module = SmallSoundtracker();
    c.edit(module);
    const ModImage image = WriteMod(module);
    std::vector<std::uint8_t> bytes = image.Bytes;
    if (c.cut) c.cut(bytes, image);
    const LoadedSong loaded = LoadModule(bytes);
    ASSERT_EQ(loaded.ok, c.loads) << loaded.Refusal();
    if (!c.loads) {
      EXPECT_EQ(loaded.Refusal(), kNotAModule);
      continue;
    }
    const Module& got = *loaded.module;
    EXPECT_EQ(got.Format, ModuleFormat::kMod);
    EXPECT_EQ(std::string(got.TrackerName), "Soundtracker");
    EXPECT_EQ(got.InstrumentCount, 15);
    EXPECT_EQ(got.ChannelCount, 4u);
    EXPECT_EQ(got.Rules, kChannelPanning | kProTrackerRules);
    EXPECT_EQ(CellOf(got, 0, 0, 0).Note, 49);
  }

  // Sample numbers above 15 name no sample of a 15-sample file.
  ModModule module = SmallSoundtracker();
  tools::CellAt(module, 0, 1, 0) = {ModPeriod(12), 16, 0, 0};
  tools::CellAt(module, 0, 2, 0) = {ModPeriod(12), 15, 0, 0};
  const LoadedSong loaded = Load(module);
  ASSERT_TRUE(loaded.ok) << loaded.Refusal();
  EXPECT_EQ(CellOf(*loaded.module, 0, 1, 0).InstrumentNumber, 0);
  EXPECT_EQ(CellOf(*loaded.module, 0, 2, 0).InstrumentNumber, 15);
}

// Lengths and loops are stored in words, the finetune as a signed nibble, the volume as 0..64.
// ProTracker stores a loop of one word for a sample without a loop. Soundtracker files, and
// some later ones, give the loop start in bytes; a start that fits only when read as bytes is
// read so, and a loop that fits neither way is cut at the sample's end.
TEST(ModLoader, ReadsSampleHeadersInWords) {
  struct Case {
    const char* name;
    std::uint16_t loop_start_words, loop_length_words;
    std::uint8_t finetune_byte, volume_byte;
    std::uint32_t loop_start, loop_length;  // of a sample of 100 bytes
    std::uint8_t loop_type;
    std::int8_t finetune;
    std::uint8_t volume;
  };
  const Case cases[] = {
      {"no loop", 0, 1, 0, 64, 0, 100, kNoLoop, 0, 64},
      {"a loop", 10, 20, 0, 64, 20, 40, kForwardLoop, 0, 64},
      {"a loop to the end", 30, 20, 0, 64, 60, 40, kForwardLoop, 0, 64},
      {"a loop of two words", 5, 2, 0, 64, 10, 4, kForwardLoop, 0, 64},
      {"a loop of one word", 10, 1, 0, 64, 0, 100, kNoLoop, 0, 64},
      {"a loop of no word", 10, 0, 0, 64, 0, 100, kNoLoop, 0, 64},
      {"a loop start in bytes", 40, 30, 0, 64, 40, 60, kForwardLoop, 0, 64},  // as words, 80 + 60 passes the end
      {"a loop past the end either way", 40, 35, 0, 64, 80, 20, kForwardLoop, 0, 64},
      {"a loop starting past the end", 200, 10, 0, 64, 0, 100, kNoLoop, 0, 64},
      {"finetune +7", 0, 1, 0x07, 64, 0, 100, kNoLoop, 112, 64},
      {"finetune -8", 0, 1, 0x08, 64, 0, 100, kNoLoop, -128, 64},
      {"finetune -1", 0, 1, 0x0F, 64, 0, 100, kNoLoop, -16, 64},
      {"finetune -1 with a high nibble", 0, 1, 0xFF, 64, 0, 100, kNoLoop, -16, 64},
      {"volume 0", 0, 1, 0, 0, 0, 100, kNoLoop, 0, 0},
      {"volume 65", 0, 1, 0, 65, 0, 100, kNoLoop, 0, 64},
      {"volume 255", 0, 1, 0, 255, 0, 100, kNoLoop, 0, 64},
  };
  // One file with all of them, each in its own sample slot.
  ModModule module = SmallMod();
  module.Samples.clear();
  for (const Case& c : cases) {
    ModSample sample = Bytes(std::vector<std::int8_t>(100, 1));
    sample.LoopStartWords = c.loop_start_words;
    sample.LoopLengthWords = c.loop_length_words;
    sample.Finetune = c.finetune_byte;
    sample.Volume = c.volume_byte;
    module.Samples.push_back(sample);
  }
  ASSERT_LE(module.Samples.size(), 31u);
  const LoadedSong loaded = Load(module);
  ASSERT_TRUE(loaded.ok) << loaded.Refusal();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Sample& sample = *loaded.module->Instruments[i].SampleRefs[0];
    EXPECT_EQ(sample.Length, 100u);
    EXPECT_EQ(sample.LoopStart, c.loop_start);
    EXPECT_EQ(sample.LoopLength, c.loop_length);
    EXPECT_EQ(sample.LoopType, c.loop_type);
    EXPECT_EQ(sample.Finetune, c.finetune);
    EXPECT_EQ(sample.Volume, c.volume);
  }
}

// 8-bit data becomes 16-bit frames of 256 times each byte, an odd length's pad byte included;
// a file cut inside the sample data reads the missing frames as silence.
TEST(ModLoader, WidensSampleDataAndReadsWhatIsMissingAsSilence) {
  ModModule module = SmallMod();
  ModSample named = Bytes({1, -1, 127, -128, 64});
  named.Name = "bass";
  module.Samples = {named, Bytes({10, 20, 30, 40})};
  const ModImage image = WriteMod(module);
  std::vector<std::uint8_t> bytes = image.Bytes;
  bytes.resize(image.SampleDataAt[1] + 2);
  const LoadedSong loaded = LoadModule(bytes);
  ASSERT_TRUE(loaded.ok) << loaded.Refusal();
  const Sample& first = *loaded.module->Instruments[0].SampleRefs[0];
  const Sample& second = *loaded.module->Instruments[1].SampleRefs[0];
  EXPECT_EQ(std::string(first.Name), "bass");
  EXPECT_EQ(std::string(loaded.module->Instruments[0].Name), "bass");
  ASSERT_EQ(first.Length, 6u);
  EXPECT_EQ(std::vector<std::int16_t>(first.Data, first.Data + 7),
            (std::vector<std::int16_t>{256, -256, 32512, -32768, 16384, 0, 0}));
  ASSERT_EQ(second.Length, 4u);
  EXPECT_EQ(std::vector<std::int16_t>(second.Data, second.Data + 4), (std::vector<std::int16_t>{2560, 5120, 0, 0}));
}

// A note is stored as its period. ProTracker's three octaves at finetune 0 are the engine's
// notes 37 to 72; a period between two of them is the nearest note. Files from trackers with
// more octaves store periods past ProTracker's range: those follow the equal temperament of
// its table, and since ProTracker itself could not play them, the module loses its rules.
TEST(ModLoader, ReadsPeriodsAsNotes) {
  ModModule module = SmallMod();
  for (int note = 0; note < 36; ++note) tools::CellAt(module, 0, note, 1) = {ModPeriod(note), 1, 0, 0};
  const LoadedSong table = Load(module);
  ASSERT_TRUE(table.ok) << table.Refusal();
  EXPECT_EQ(table.module->Rules & kProTrackerRules, kProTrackerRules);
  for (std::uint32_t note = 0; note < 36; ++note) EXPECT_EQ(CellOf(*table.module, 0, note, 1).Note, 37 + note);

  struct Case {
    std::uint16_t period;
    std::uint8_t note;
    bool protracker;
  };
  const Case cases[] = {
      {907, 37, true},    // C-1 at finetune -8, ProTracker's lowest note
      {108, 72, true},    // B-3 at finetune +7, its highest
      {833, 37, true},    // nearer C-1 (856) than C#-1 (808)
      {831, 38, true},    // nearer C#-1
      {908, 36, false},   // B-0
      {107, 73, false},   // C-4
      {1712, 25, false},  // C-0, an octave below C-1
      {57, 84, false},    // B-4, an octave above B-3
      {28, 96, false},    // as high as the engine goes
      {4095, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    tools::CellAt(module, 0, 40, 2) = {c.period, 1, 0, 0};
    const LoadedSong loaded = Load(module);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    EXPECT_EQ(CellOf(*loaded.module, 0, 40, 2).Note, c.note);
    EXPECT_EQ(loaded.module->Rules & kProTrackerRules, c.protracker ? kProTrackerRules : 0);
  }
}

// Trackers store every pattern up to the highest that the whole order table names, also past
// the song's end; some save only the patterns the song plays. The loader counts the patterns
// by the whole table when the file is long enough for them, else by the song's part of it, so
// that the sample data is read from where it starts either way.
TEST(ModLoader, CountsThePatternsTheFileHolds) {
  struct Case {
    const char* name;
    std::size_t written;
    std::uint16_t stored;
  };
  const Case cases[] = {
      {"every pattern the table names", 4, 4},
      {"the song's patterns only", 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModModule module = SmallMod();
    module.Orders = {1, 0, 0, 0, 0, 3};
    module.SongLength = 2;
    module.PatternCount = c.written;
    tools::CellAt(module, 1, 63, 3) = {ModPeriod(5), 1, 0, 0};
    module.Samples[0].Data = {-7, 7};
    const LoadedSong loaded = Load(module);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    EXPECT_EQ(loaded.module->StoredPatterns, c.stored);
    EXPECT_EQ(loaded.module->SongLength, 2);
    EXPECT_EQ(CellOf(*loaded.module, 1, 63, 3).Note, 42);
    EXPECT_EQ(loaded.module->Instruments[0].SampleRefs[0]->Data[0], -7 * 256);
  }

  // A file cut inside a pattern reads the rest of it as empty cells.
  ModModule module = SmallMod();
  tools::CellAt(module, 0, 1, 0) = {ModPeriod(1), 1, 0, 0};
  tools::CellAt(module, 0, 2, 0) = {ModPeriod(2), 1, 0, 0};
  module.TruncateAt = WriteMod(module).PatternAt[0] + 8 * 4;  // rows 0 and 1
  const LoadedSong cut = Load(module);
  ASSERT_TRUE(cut.ok) << cut.Refusal();
  EXPECT_EQ(CellOf(*cut.module, 0, 1, 0).Note, 38);
  EXPECT_EQ(CellOf(*cut.module, 0, 2, 0).Note, 0);
  EXPECT_EQ(cut.module->Instruments[0].SampleRefs[0]->Data[0], 0);
}

// The byte after the song length is the order a song restarts at, when it lies within the song;
// ProTracker writes 0x7F there, which restarts at the first order.
TEST(ModLoader, ReadsTheRestartOrderAndTheTitle) {
  struct Case {
    std::uint8_t restart;
    std::uint16_t position;
  };
  const Case cases[] = {{0, 0}, {2, 2}, {3, 0}, {0x7F, 0}, {0xFF, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.restart});
    ModModule module = SmallMod();
    module.Orders = {0, 0, 0};
    module.Restart = c.restart;
    module.Title = "space debris";
    const LoadedSong loaded = Load(module);
    ASSERT_TRUE(loaded.ok) << loaded.Refusal();
    EXPECT_EQ(loaded.module->RestartPosition, c.position);
    EXPECT_EQ(std::string(loaded.module->Title), "space debris");
    EXPECT_EQ(loaded.Title(), "space debris");
  }
}

}  // namespace
}  // namespace player::test
