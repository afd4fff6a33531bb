// The XM loader: which modules it rejects, and what it makes of the header, the title, the
// order table, patterns and their cells, instruments and samples.
#include <gtest/gtest.h>

#include <functional>
#include <memory_resource>
#include <new>
#include <sstream>

#include "platform/resource_table.h"
#include "engine/playback/sequencer_fixture.h"
#include "engine/song_fixture.h"
#include "tools/xm_writer.h"

namespace player::test {
namespace {

using tools::XmEncoding;
using tools::XmImage;

// Builds an XmSample that holds only the given frames, with every other field at its XmSample
// default; callers that want 16-bit or 4-bit data set Encoding themselves.
XmSample EightBit(std::vector<std::int16_t> frames) {
  XmSample sample;
  sample.Frames = std::move(frames);
  return sample;
}

// Two channels, one pattern of two rows, one instrument with a four-frame 8-bit sample.
XmModule SmallModule() {
  // Each case below starts from a fresh copy of this module, so an edit made by one case never
  // leaks into the next; the four cells are two rows of two channels, so index 3 is row 1, channel
  // 1.
  XmModule module;
  module.Channels = 2;
  module.Orders = {0};
  XmPattern pattern;
  pattern.Rows = 2;
  pattern.Cells = {{49, 1, 0x40, 0, 0}, {}, {}, {97, 0, 0, 0x0F, 3}};
  module.Patterns = {pattern};
  XmInstrument instrument;
  instrument.Samples = {EightBit({256, 512, -256, 0})};
  module.Instruments = {instrument};
  return module;
}

// The first line of `a` that differs from the line of `b` in its place, or an empty text.
std::string FirstDifference(const std::string& a, const std::string& b) {
  // Compares line by line; returning an empty text means every line matched and neither side had
  // extra lines. Lines are cut to 200 characters to keep failure messages short.
  std::istringstream a_lines(a);
  std::istringstream b_lines(b);
  std::string a_line;
  std::string b_line;
  while (std::getline(a_lines, a_line)) {
    // Example: a = "x\ny" and b = "x" match on "x", then b runs out, so "y" is returned.
    if (!std::getline(b_lines, b_line) || a_line != b_line) return a_line.substr(0, 200);
  }
  // Here a is exhausted; any line left in b is reported with the "(missing) " prefix so an extra
  // line in b is still a difference.
  return std::getline(b_lines, b_line) ? "(missing) " + b_line.substr(0, 200) : "";
}

// Replaces pattern 0's cells with rows × channels empty cells, so the writer has one cell for
// every channel of every row after the shape changes; ResizeCells(m, 257, 2) gives 514 cells.
void ResizeCells(XmModule& module, std::uint16_t rows, std::size_t channels) {
  module.Patterns[0].Rows = rows;
  module.Patterns[0].Cells.assign(rows * channels, XmCell{});
}

// Every check the loader makes, passed and failed, with the reason it gives for a refusal.
TEST(ModuleLoader, AcceptsOrRefusesEachKindOfHeaderAndSaysWhy) {
  // One loader check: edit changes the model before it is written, corrupt changes the written
  // bytes afterwards using the image's recorded offsets, and refusal is the exact text expected.
  struct Case {
    const char* name;
    std::function<void(XmModule&)> edit;
    std::function<void(std::vector<std::uint8_t>&, const XmImage&)> corrupt;
    std::string refusal;  // empty: the module loads
  };
  // The no-op edit, for cases that only corrupt the bytes or only load the small module.
  const auto none = [](XmModule&) {};
  // Without a recognised signature, header fields out of range give this generic text instead of
  // the specific refusal, as the no-signature cases below show.
  const std::string not_xm =
      "not an XM, MOD, S3M or IT module (no XM, S3M or IT signature, no MOD tag, and no header of one)";
  // The same text is expected for 8-bit, 16-bit and 4-bit samples, so the limit is on frames, not
  // bytes: a 16-bit length field of 8388608 bytes is 4194304 frames.
  const std::string too_long = "sample 1 of instrument 1 has 4194304 frames (at most 4194303)";
  const Case cases[] = {
      {"the small module", none, nullptr, ""},
      {"no stored pattern", [](XmModule& m) { m.PatternCount = 0; }, nullptr, "the pattern count is 0 (at least 1)"},
      {"song length 0", [](XmModule& m) { m.SongLength = 0; }, nullptr, "the song length is 0 (1 to 256)"},
      {"song length 257", [](XmModule& m) { m.SongLength = 257; }, nullptr, "the song length is 257 (1 to 256)"},
      {"song length 256", [](XmModule& m) { m.Orders.assign(256, 0); }, nullptr, ""},
      {"no channel", [](XmModule& m) { m.Channels = 0; }, nullptr, "the channel count is 0 (1 to 64)"},
      {"65 channels",
       [](XmModule& m) {
         // The cells are resized to 65 channels so the writer still produces a consistent image
         // and only the channel count is out of range.
         m.Channels = 65;
         ResizeCells(m, 2, 65);
       },
       nullptr, "the channel count is 65 (1 to 64)"},
      {"64 channels",
       [](XmModule& m) {
         // 64 is the largest channel count the loader accepts.
         m.Channels = 64;
         ResizeCells(m, 2, 64);
       },
       nullptr, ""},
      {"a channel word of 256 has no channel", [](XmModule& m) { m.Channels = 0x100; }, nullptr,
       "the channel count is 0 (1 to 64)"},
      {"the channel word's high byte is ignored", [](XmModule& m) { m.Channels = 0x0302; }, nullptr, ""},
      {"the instrument word's high byte is ignored", [](XmModule& m) { m.InstrumentCount = 0x0101; }, nullptr, ""},
      {"no signature, and song length 0",
       [](XmModule& m) {
         // A near-miss signature counts as none; with no signature, a song length of 0 is reported
         // as not_xm rather than as the song-length refusal.
         m.IdText = "Extended Module! ";
         m.SongLength = 0;
       },
       nullptr, not_xm},
      {"no signature, and no channel",
       [](XmModule& m) {
         // An empty signature together with zero channels likewise falls back to the generic
         // refusal.
         m.IdText = "";
         m.Channels = 0;
       },
       nullptr, not_xm},
      {"no signature, and no stored pattern",
       [](XmModule& m) {
         // A stored pattern count of 0 without a signature is also reported as not_xm.
         m.IdText = "Extended module: ";
         m.PatternCount = 0;
       },
       nullptr, not_xm},
      {"no signature, and a header that reads as one", [](XmModule& m) { m.IdText = ""; }, nullptr, ""},
      {"no signature, and a pattern of 257 rows",
       [](XmModule& m) {
         // With no signature but a header whose fields are in range, the module is read on, and
         // later checks still give their own refusals, here the row limit.
         m.IdText = "";
         ResizeCells(m, 257, 2);
       },
       nullptr, "pattern 0 declares 257 rows (at most 256)"},
      {"a stored pattern of 0 rows with data",
       [](XmModule& m) {
         // A stored pattern of 0 rows is refused only when it carries packed data; the 0-row case
         // without data further down loads.
         m.Patterns[0].Rows = 0;
         m.Patterns[0].Packed = std::vector<std::uint8_t>{0x80};
       },
       nullptr, "pattern 0 declares 0 rows (at least 1)"},
      {"a stored pattern of 257 rows", [](XmModule& m) { ResizeCells(m, 257, 2); }, nullptr,
       "pattern 0 declares 257 rows (at most 256)"},
      {"a second stored pattern of 33538 rows",
       [](XmModule& m) {
         // The refusal names patterns from 0, while instruments and samples are named from 1 in
         // their texts.
         m.Patterns.push_back(XmPattern{});
         m.Patterns[1].Rows = 33538;
         m.Patterns[1].Packed = std::vector<std::uint8_t>{0x80};
       },
       nullptr, "pattern 1 declares 33538 rows (at most 256)"},
      {"a stored pattern of 256 rows", [](XmModule& m) { ResizeCells(m, 256, 2); }, nullptr, ""},
      {"a pattern of 0 rows without data", [](XmModule& m) { ResizeCells(m, 0, 2); }, nullptr, ""},
      {"a pattern of 300 rows without data",
       [](XmModule& m) {
         // Clearing the cells leaves the pattern without stored data, and the row limit is applied
         // only to patterns that have data, so 300 rows load.
         m.Patterns[0].Rows = 300;
         m.Patterns[0].Cells.clear();
       },
       nullptr, ""},
      {"300 stored patterns without data", [](XmModule& m) { m.Patterns.assign(300, XmPattern{}); }, nullptr, ""},
      {"a sample header size of 41", [](XmModule& m) { m.Instruments[0].SampleHeaderSize = 41; }, nullptr,
       "instrument 1 declares sample headers of 41 bytes (at most 40)"},
      {"a sample header size of 2^32 - 1 in the third instrument",
       [](XmModule& m) {
         // Three copies of the instrument; only the third is bad, and the refusal names it as
         // instrument 3 and prints the full 32-bit value.
         m.Instruments.resize(3, m.Instruments[0]);
         m.Instruments[2].SampleHeaderSize = 0xFFFFFFFF;
       },
       nullptr, "instrument 3 declares sample headers of 4294967295 bytes (at most 40)"},
      {"a sample header size of 41 without samples",
       [](XmModule& m) {
         // An instrument without samples has its sample header size left unchecked, so 41 is
         // accepted here.
         m.Instruments[0] = XmInstrument{};
         m.Instruments[0].HeaderSize = 33;
         m.Instruments[0].SampleHeaderSize = 41;
       },
       nullptr, ""},
      {"16 samples", [](XmModule& m) { m.Instruments[0].Samples.resize(16, EightBit({1})); }, nullptr, ""},
      {"17 samples", [](XmModule& m) { m.Instruments[0].Samples.resize(17, EightBit({1})); }, nullptr, ""},
      {"255 samples", [](XmModule& m) { m.Instruments[0].Samples.resize(255, EightBit({1})); }, nullptr, ""},
      {"the sample count word's high byte is ignored", [](XmModule& m) { m.Instruments[0].SampleCount = 0x0100; },
       nullptr, ""},
      {"sample headers of 0 bytes", [](XmModule& m) { m.Instruments[0].SampleHeaderSize = 0; }, nullptr, ""},
      {"an 8-bit sample of 4194304 frames", [](XmModule& m) { m.Instruments[0].Samples[0].LengthField = 4194304; },
       nullptr, too_long},
      {"an 8-bit sample of 4194303 frames", [](XmModule& m) { m.Instruments[0].Samples[0].LengthField = 4194303; },
       nullptr, ""},
      {"a 16-bit sample of 8388608 bytes",
       [](XmModule& m) {
         // For 16-bit data LengthField counts bytes: 8388608 bytes halve to 4194304 frames, one
         // over the limit.
         m.Instruments[0].Samples[0].Encoding = XmEncoding::kDelta16;
         m.Instruments[0].Samples[0].LengthField = 8388608;
       },
       nullptr, too_long},
      {"a 16-bit sample of 8388607 bytes",
       [](XmModule& m) {
         // 8388607 bytes give 4194303 frames with one byte to spare, which is accepted.
         m.Instruments[0].Samples[0].Encoding = XmEncoding::kDelta16;
         m.Instruments[0].Samples[0].LengthField = 8388607;
       },
       nullptr, ""},
      {"a 4-bit sample of 4194304 frames",
       [](XmModule& m) {
         // A 4-bit sample of 4194304 frames is refused with the same frame text as the 8-bit one.
         m.Instruments[0].Samples[0].Encoding = XmEncoding::kDeltaTable4;
         m.Instruments[0].Samples[0].LengthField = 4194304;
       },
       nullptr, too_long},
      {"a sample length of 2^32 - 1 bytes as the 20th sample of the second instrument",
       [](XmModule& m) {
         // The check reaches samples past the sixteenth: sample 20 of instrument 2 is counted
         // within its instrument, from 1.
         m.Instruments.resize(2, m.Instruments[0]);
         m.Instruments[1].Samples.resize(20, EightBit({1}));
         m.Instruments[1].Samples[19].LengthField = 0xFFFFFFFF;
       },
       nullptr, "sample 20 of instrument 2 has 4294967295 frames (at most 4194303)"},
      {"version 0x0102, a sample header size of 41",
       [](XmModule& m) {
         // The older layout of version 0x0102 gets the same sample-header-size check as 0x0104.
         m.Version = 0x0102;
         m.Instruments[0].SampleHeaderSize = 41;
       },
       nullptr, "instrument 1 declares sample headers of 41 bytes (at most 40)"},
      {"version 0x0102, a sample of 4194304 frames",
       [](XmModule& m) {
         // The frame limit holds in the 0x0102 layout too.
         m.Version = 0x0102;
         m.Instruments[0].Samples[0].LengthField = 4194304;
       },
       nullptr, too_long},
      {"version 0x0103, a stored pattern of 257 rows",
       [](XmModule& m) {
         // Version 0x0103 keeps the row limit of the 0x0104 layout.
         m.Version = 0x0103;
         ResizeCells(m, 257, 2);
       },
       nullptr, "pattern 0 declares 257 rows (at most 256)"},
      {"version 0x0103, a stored pattern of 0 rows with data",
       [](XmModule& m) {
         // And the 0x0103 layout refuses a 0-row pattern with data just as 0x0104 does.
         m.Version = 0x0103;
         m.Patterns[0].Rows = 0;
         m.Patterns[0].Packed = std::vector<std::uint8_t>{0x80};
       },
       nullptr, "pattern 0 declares 0 rows (at least 1)"},
      {"cut inside its last instrument header", none,
       [](std::vector<std::uint8_t>& b, const XmImage& i) { b.resize(i.InstrumentAt.back() + 100); }, ""},
      {"cut inside its last sample's data", none,
       [](std::vector<std::uint8_t>& b, const XmImage& i) { b.resize(i.SampleDataAt.back() + 1); }, ""},
      {"cut inside its header after the pattern count", none,
       [](std::vector<std::uint8_t>& b, const XmImage&) { b.resize(72); }, ""},
      {"cut inside its header before the song length", none,
       [](std::vector<std::uint8_t>& b, const XmImage&) { b.resize(64); }, "the song length is 0 (1 to 256)"},
      {"an empty source", none, [](std::vector<std::uint8_t>& b, const XmImage&) { b.clear(); }, not_xm},
  };
  // Every case rebuilds the small module, edits it, writes it, optionally corrupts the bytes and
  // loads them.
  for (const Case& c : cases) {
    XmModule module = SmallModule();
    c.edit(module);
    // The image carries the bytes and the offsets of instruments and sample data that the corrupt
    // functions cut at.
    const XmImage image = WriteXm(module);
    std::vector<std::uint8_t> bytes = image.Bytes;
    // corrupt is null for most cases, and those load the bytes exactly as written.
    if (c.corrupt) c.corrupt(bytes, image);
    const LoadedSong loaded = LoadModule(bytes);
    // Both the success flag and the refusal text are checked, each message tagged with the case
    // name.
    EXPECT_EQ(loaded.ok, c.refusal.empty()) << c.name;
    EXPECT_EQ(loaded.Refusal(), c.refusal) << c.name;
  }
}

// RefusalText returns the full text length whatever the buffer size, writing as much as fits plus
// a terminating zero.
TEST(ModuleLoader, RefusalTextsFitTheirBufferAndAreCutToASmallerOne) {
  const LoadRefusal rows{.Cause = RefusalCause::kPatternRows, .Pattern = 3, .Value = 33538};
  const std::string whole = "pattern 3 declares 33538 rows (at most 256)";
  std::array<char, 8> small;
  // Filling with 'x' exposes a missing terminator: the string read back would run on into the x's.
  small.fill('x');
  // The whole text is 43 characters, and that is returned even though only 8 bytes are available.
  EXPECT_EQ(RefusalText(rows, small), whole.size());
  // Eight bytes hold seven characters and the zero, which cuts the text to "pattern".
  EXPECT_EQ(std::string(small.data()), "pattern");
  // An empty buffer receives nothing but still gets the full length back.
  EXPECT_EQ(RefusalText(rows, {}), whole.size());

  // The longest text of each cause, with the widest values.
  constexpr std::uint64_t kWidest = ~std::uint64_t{0};
  // The loop covers every cause value from 0 through kOutOfMemory.
  for (int cause = 0; cause <= static_cast<int>(RefusalCause::kOutOfMemory); ++cause) {
    // Every numeric field is set to its widest value so each text reaches its greatest length.
    const LoadRefusal refusal{static_cast<RefusalCause>(cause), 65535, 255, 255, kWidest, kWidest};
    std::array<char, kRefusalTextSize> text;
    text.fill('x');
    const std::size_t length = RefusalText(refusal, text);
    // Strictly less than the buffer size, so the terminator fits and nothing is cut.
    EXPECT_LT(length, kRefusalTextSize) << cause;
    // The zero sits exactly at the returned length, so the text was written whole.
    EXPECT_EQ(std::string(text.data()).size(), length) << cause;
  }
}

TEST(ModuleLoader, SetsUpTheSongToPlayFromOrderZeroRowZero) {
  XmModule module = SmallModule();
  module.Channels = 0x0503;  // the high byte starts the global volume slide memory
  // The low byte of the channel word gives 3 channels, so pattern 0 is resized to 2 rows of 3
  // cells.
  ResizeCells(module, 2, 3);
  // Restart position, frequency flags and a speed of 0 are stored as given, even a restart past
  // the song length.
  module.Restart = 300;
  module.Flags = 0x8001;
  module.Speed = 0;
  module.Tempo = 7;
  module.Orders = {0, 0, 0};
  const LoadedSong loaded = LoadModule(WriteXm(module).Bytes);
  ASSERT_TRUE(loaded.ok);
  const Song& song = *loaded.song;
  EXPECT_EQ(song.Module->ChannelCount, 3u);
  EXPECT_EQ(song.GlobalVolumeSlideMemory, 5);
  EXPECT_EQ(song.Module->RestartPosition, 300);
  EXPECT_EQ(song.Module->FrequencyFlags, 0x8001);
  EXPECT_EQ(song.Module->SongLength, 3);
  // Frames per tick are 120000 divided by the tempo with integer division: tempo 7 gives 17142.
  EXPECT_EQ(song.TickFrames, 120000u / 7);
  EXPECT_EQ(song.Module->DefaultSpeed, 0);
  EXPECT_EQ(song.Speed, 0);
  EXPECT_EQ(song.Module->DefaultTempo, 7);
  EXPECT_EQ(song.GlobalVolume, 64);
  EXPECT_EQ(song.TickFramesLeft, 0u);
  EXPECT_EQ(song.Tick, 0);
  EXPECT_EQ(song.PatternDelay, 0);
  // Playback is pending at order 0, row 0 right after loading.
  EXPECT_EQ(PendingOf(song), (PendingPosition{0, 0}));
  // Each channel owns two voices: the channel points at the first of its pair, which steps by 1,
  // while the second starts at step 0; no sample is bound yet.
  for (std::uint32_t i = 0; i < song.Module->ChannelCount; ++i) {
    const Channel& channel = song.Channels[i];
    EXPECT_EQ(channel.Voice, &song.Voices[2 * i]);
    EXPECT_EQ(song.Voices[2 * i].StepInt, 1u);
    EXPECT_EQ(song.Voices[2 * i + 1].StepInt, 0u);
    EXPECT_EQ(song.Voices[2 * i].SampleRef, nullptr);
    EXPECT_EQ(channel.Volume, 0);
    EXPECT_EQ(channel.VolEnvValue, 0);
  }

  // Tempo 0 gives 120000 frames, the same as a tempo of 1, so no division by zero is made.
  module.Tempo = 0;
  EXPECT_EQ(LoadModule(WriteXm(module).Bytes).song->TickFrames, 120000u);
  module.Tempo = 125;
  // Tempo 125 gives 120000 / 125 = 960 frames per tick.
  EXPECT_EQ(LoadModule(WriteXm(module).Bytes).song->TickFrames, 960u);
}

TEST(ModuleLoader, EmptySampleIsAllZeroAfterEveryLoad) {
  const std::vector<std::uint8_t> bytes = WriteXm(SmallModule()).Bytes;
  // Source, module, heap and title buffer are reused across both loads to check that nothing from
  // the first load leaks into the second.
  auto source = std::make_unique<ModuleSource>();
  auto module = std::make_unique<Module>();
  SongHeap heap;
  std::array<char, kTitleTextSize> title{};
  for (int load = 0; load < 2; ++load) {
    // Each load points the source at the same bytes again before ReadModule reads them.
    SelectMemorySource(*source, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ASSERT_TRUE(ReadModule(*module, *source, heap, title));
    const Sample& empty = module->EmptySample;
    EXPECT_EQ(empty.Length, 0u);
    EXPECT_EQ(empty.LoopLength, 0u);
    EXPECT_EQ(empty.LoopType, 0);
    EXPECT_EQ(empty.Volume, 0);
    EXPECT_EQ(empty.Finetune, 0);
    EXPECT_EQ(empty.Panning, 0);
    // Data has a guard slot before its first frame, so Data[-1] through Data[2] must all read 0.
    for (int f = -1; f < 3; ++f) EXPECT_EQ(empty.Data[f], 0);
    module->EmptySample.Finetune = 5;  // the record is loaded into again
    // Source and heap are released after each load, before the next load selects the source again.
    SourceClose(*source);
    SongHeapRelease(heap);
  }
}

TEST(ModuleLoader, RepositionsByTheHeaderSize) {
  // The loader reaches the pattern data by the header size field rather than by a fixed layout, so
  // every size here must land on the same patterns.
  for (std::uint32_t header_size : {276u, 300u, 20u + 16u}) {
    XmModule module = SmallModule();
    module.HeaderSize = header_size;  // 20 + 16: the order table ends after 16 entries
    module.Orders = {0, 1, 0};
    module.Patterns.push_back(XmPattern{});
    module.Patterns[1].Rows = 2;
    // Pattern 1, row 1, channel 1 is cell index 1 × 2 + 1 = 3, the cell checked after loading.
    CellAt(module, 1, 1, 1).Note = 60;
    const LoadedSong loaded = LoadModule(WriteXm(module).Bytes);
    ASSERT_TRUE(loaded.ok) << header_size;
    EXPECT_EQ(loaded.song->Module->Patterns[1].Cells[3].Note, 60) << header_size;
    ASSERT_NE(loaded.song->Module->Instruments[0].SampleRefs[0], nullptr) << header_size;
    // The sample's second frame being 512 shows the sample data was found after the patterns as
    // well.
    EXPECT_EQ(loaded.song->Module->Instruments[0].SampleRefs[0]->Data[1], 512) << header_size;
  }
}

TEST(ModuleLoader, TitleKeepsOnlyPrintableAsciiAndEndsWithFourZeros) {
  struct Case {
    std::string name;
    std::string title;
  };
  // The cases show that bytes below 0x20 and bytes 0x80 and above are dropped, 0x7F is kept,
  // twenty characters are kept whole, and an embedded zero is skipped instead of ending the title.
  const Case cases[] = {
      {"Dans la rue", "Dans la rue"},
      {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
      {std::string("\x01"
                   "A\x7F"
                   "B\x80"
                   "C\xFF"
                   "D\x1F"
                   " E",
                   11),
       "A\x7F"
       "BCD E"},
      {std::string("\x00\x01\x1F\x80\x9B\xFF", 6), ""},
      {std::string("Hi\0there", 8), "Hithere"},
  };
  for (const Case& c : cases) {
    XmModule module = SmallModule();
    module.Name = c.name;
    const LoadedSong loaded = LoadModule(WriteXm(module).Bytes);
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.Title(), c.title);
    // Four zero bytes follow the kept title text in the buffer.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(loaded.title[c.title.size() + i], '\0');
  }
}

// Names keep the file's bytes up to the first zero, whatever they are; the display converts them.
TEST(ModuleLoader, KeepsTheNamesAsStoredUpToTheFirstZero) {
  // The same stored bytes go into the tracker name, an instrument name, a sample name and the name
  // of an instrument without samples.
  struct Case {
    std::string stored;
    std::string kept;
  };
  const Case cases[] = {
      {"", ""},
      {"Lead \x01\xB0\xFF", "Lead \x01\xB0\xFF"},
      {std::string("Hi\0there", 8), "Hi"},
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuv"},  // 22 bytes stored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    XmModule module = SmallModule();
    // The tracker name is compared only up to kTrackerNameBytes, since its field may be shorter
    // than the 22 bytes stored for the other names.
    module.Tracker = c.stored;
    module.Instruments[0].Name = c.stored;
    module.Instruments[0].Samples[0].Name = c.stored;
    XmInstrument without_samples;
    without_samples.Name = c.stored;
    module.Instruments.push_back(without_samples);
    const LoadedSong loaded = LoadModule(WriteXm(module).Bytes);
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(std::string(loaded.module->TrackerName), c.kept.substr(0, kTrackerNameBytes));
    EXPECT_EQ(std::string(loaded.module->Instruments[0].Name), c.kept);
    EXPECT_EQ(std::string(loaded.module->Instruments[0].SampleRefs[0]->Name), c.kept);
    // An instrument without samples keeps its name like any other.
    EXPECT_EQ(std::string(loaded.module->Instruments[1].Name), c.kept);
  }
}

// Samples are numbered in file order over all instruments, from 1; the empty sample is 0.
TEST(ModuleLoader, NumbersTheSamplesOfAllInstruments) {
  XmModule module = SmallModule();
  // The first instrument gets a second sample, the second instrument none, and the third one
  // sample, so three samples are numbered 1, 2 and 3.
  module.Instruments[0].Samples.push_back(EightBit({1}));
  module.Instruments.push_back(XmInstrument{});
  XmInstrument third;
  third.Samples = {EightBit({2})};
  module.Instruments.push_back(third);
  const LoadedSong loaded = LoadModule(WriteXm(module).Bytes);
  ASSERT_TRUE(loaded.ok);
  const Module& loaded_module = *loaded.module;
  // The count covers samples only; the empty instrument adds nothing, and the empty sample is
  // numbered 0.
  EXPECT_EQ(loaded_module.SampleCount, 3u);
  EXPECT_EQ(loaded_module.EmptySample.Number, 0);
  EXPECT_EQ(loaded_module.Instruments[0].SampleRefs[0]->Number, 1);
  EXPECT_EQ(loaded_module.Instruments[0].SampleRefs[1]->Number, 2);
  EXPECT_EQ(loaded_module.Instruments[2].SampleRefs[0]->Number, 3);
}

TEST(ModuleLoader, GivesEveryPlayedPatternNumberASlot) {
  struct Case {
    std::vector<std::uint8_t> orders;
    std::uint16_t song_length;
    std::uint16_t slots;
  };
  // Slots are the larger of the stored pattern count and the highest pattern number among the
  // first song-length orders plus 1: {0, 5, 9, 1} gives 9 + 1 = 10.
  const Case cases[] = {
      {{0, 1, 2, 3, 4, 5}, 6, 6},
      {{0, 5, 9, 1}, 4, 10},            // 6 to 9 are unstored, empty 64-row patterns
      {{0, 1, 2, 3, 4, 5, 200}, 6, 6},  // entries past the song length do not count
      {{3, 3}, 2, 6},                   // fewer named than stored: the stored count
  };
  for (const Case& c : cases) {
    XmModule module = SmallModule();
    // Six stored copies of the two-row pattern, so slots 0 to 5 always hold stored data.
    module.Patterns.assign(6, module.Patterns[0]);
    module.Orders = c.orders;
    module.SongLength = c.song_length;
    const LoadedSong loaded = LoadModule(WriteXm(module).Bytes);
    ASSERT_TRUE(loaded.ok);
    const Song& song = *loaded.song;
    EXPECT_EQ(song.Module->PatternSlots, c.slots);
    for (int p = 0; p < song.Module->PatternSlots; ++p) {
      const Pattern& pattern = song.Module->Patterns[p];
      ASSERT_NE(pattern.Cells, nullptr) << p;
      // Stored patterns keep their 2 rows and their first note.
      if (p < 6) {
        EXPECT_EQ(pattern.Rows, 2) << p;
        EXPECT_EQ(pattern.Cells[0].Note, 49) << p;
        continue;
      }
      // Unstored slots are 64 rows of 2 channels, 128 cells, all of them zero.
      EXPECT_EQ(pattern.Rows, 64) << p;
      for (int i = 0; i < 64 * 2; ++i) {
        const Cell& cell = pattern.Cells[i];
        // OR-ing all five fields is 0 only if every one of them is 0.
        EXPECT_EQ(cell.Note | cell.InstrumentNumber | cell.VolumeColumn | cell.Effect | cell.Parameter, 0);
      }
    }
  }
}

TEST(ModuleLoader, AStoredPatternWithoutDataHasNoCellsAndItsRowsAsStored) {
  XmModule module = SmallModule();
  // An empty pattern is put in front, so SmallModule's pattern becomes pattern 1 and the orders
  // are shifted to match.
  module.Patterns.insert(module.Patterns.begin(), XmPattern{});
  module.Patterns[0].Rows = 300;
  module.Orders = {1, 0};
  const LoadedSong loaded = LoadModule(WriteXm(module).Bytes);
  ASSERT_TRUE(loaded.ok);
  // A stored pattern without data gets no cells, yet its row count stays as stored, even 300.
  EXPECT_EQ(loaded.song->Module->Patterns[0].Cells, nullptr);
  EXPECT_EQ(loaded.song->Module->Patterns[0].Rows, 300);
  EXPECT_EQ(loaded.song->Module->Patterns[1].Cells[3].Note, 97);
}

TEST(ModuleLoader, UnpacksCellsAndDropsUnknownInstrumentNumbers) {
  XmModule module = SmallModule();
  // One channel, so each of the seven packed cells is one row.
  module.Channels = 1;
  module.Patterns[0].Rows = 7;
  // A byte with its top bit set is a flag byte whose bits 0 to 4 select note, instrument, volume,
  // effect and parameter; any other byte is a note followed by all four other fields. 0x89 sets
  // bits 0 and 3: note 49, effect 0x0F.
  module.Patterns[0].Packed = std::vector<std::uint8_t>{
      0x89, 49,   0x0F,                    // note and effect only
      12,   1,    0x30, 0x0C, 0x20,        // a whole cell: note, instrument, volume, effect, parameter
      0x80,                                // nothing at all
      0xFF, 96,   1,    2,    3,    4,     // bits 5 and 6 are ignored
      0x82, 2,                             // instrument 2 of 1: none
      0x9F, 0x85, 0x80, 0xFF, 0xFE, 0xFD,  // fields as stored, instrument 128 of 1: none
      0x90, 0x33,                          // parameter only
  };
  // A wrong packed size does not matter: the next pattern starts where the last cell ended.
  module.Patterns[0].PackedSize = 3;
  // A second pattern after the first shows that reading resumes right after the last cell,
  // whatever the packed size says.
  XmPattern second;
  second.Rows = 1;
  second.Cells = {{50, 1, 0, 0, 0}};
  module.Patterns.push_back(second);
  module.Orders = {0, 1};
  const LoadedSong loaded = LoadModule(WriteXm(module).Bytes);
  ASSERT_TRUE(loaded.ok);
  struct Want {
    int note, instrument, volume, effect, parameter;
  };
  // Instruments 2 and 128 exceed the one instrument and read as 0, while note 0x85 and the other
  // stored fields are kept as they are.
  const Want want[] = {{49, 0, 0, 15, 0}, {12, 1, 0x30, 0x0C, 0x20},   {0, 0, 0, 0, 0},   {96, 1, 2, 3, 4},
                       {0, 0, 0, 0, 0},   {0x85, 0, 0xFF, 0xFE, 0xFD}, {0, 0, 0, 0, 0x33}};
  for (int i = 0; i < 7; ++i) {
    const Cell& cell = loaded.song->Module->Patterns[0].Cells[i];
    EXPECT_EQ(cell.Note, want[i].note) << i;
    EXPECT_EQ(cell.InstrumentNumber, want[i].instrument) << i;
    EXPECT_EQ(cell.VolumeColumn, want[i].volume) << i;
    EXPECT_EQ(cell.Effect, want[i].effect) << i;
    EXPECT_EQ(cell.Parameter, want[i].parameter) << i;
  }
  // The second pattern's note and instrument come through intact, so no byte was lost or skipped.
  EXPECT_EQ(loaded.song->Module->Patterns[1].Cells[0].Note, 50);
  EXPECT_EQ(loaded.song->Module->Patterns[1].Cells[0].InstrumentNumber, 1);
}

TEST(ModuleLoader, SkipsEmptyInstrumentsOfEveryHeaderSize) {
  XmModule module = SmallModule();
  XmInstrument short_empty;  // the common 29-byte header: the loader reads 33 and steps back 4
  XmInstrument full_empty;
  // An empty instrument with the full 33-byte header.
  full_empty.HeaderSize = 33;
  XmInstrument long_empty;
  // A 263-byte header with no samples; the loader must skip by the header size to find the next
  // instrument.
  long_empty.HeaderSize = 263;
  // The last instrument carries the only samples, with frames and a keymap that differ from the
  // defaults so they are recognisable.
  XmInstrument last = module.Instruments[0];
  last.Samples[0].Frames = {1024, 2048};
  last.Keymap.fill(3);
  module.Instruments = {short_empty, full_empty, long_empty, short_empty, last};
  // Instrument 5 of 5 is in range and so is kept, unlike the out-of-range numbers dropped by the
  // packed cells elsewhere.
  module.Patterns[0].Cells[0].Instrument = 5;
  const LoadedSong loaded = LoadModule(WriteXm(module).Bytes);
  ASSERT_TRUE(loaded.ok);
  const Song& song = *loaded.song;
  EXPECT_EQ(song.Module->InstrumentCount, 5);
  EXPECT_EQ(song.Module->Patterns[0].Cells[0].InstrumentNumber, 5);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(song.Module->Instruments[i].SampleRefs.empty()) << i;
    // Empty instruments have no sample references and a zero keymap.
    EXPECT_EQ(song.Module->Instruments[i].Keymap[0], 0) << i;
  }
  const Instrument& instrument = song.Module->Instruments[4];
  // Entry 95 is the last of the 96 keymap entries, so the whole keymap of the last instrument was
  // read.
  EXPECT_EQ(instrument.Keymap[95], 3);
  ASSERT_NE(instrument.SampleRefs[0], nullptr);
  EXPECT_EQ(instrument.SampleRefs[0]->Length, 2u);
  EXPECT_EQ(instrument.SampleRefs[0]->Data[1], 2048);
}

TEST(ModuleLoader, FindsSampleHeadersByTheInstrumentHeaderSize) {
  // Sample headers are found by seeking past the declared instrument header size, so longer
  // headers than 241 bytes still land on the right sample data.
  for (std::uint32_t header_size : {241u, 263u, 400u}) {
    XmModule module = SmallModule();
    module.Instruments[0].HeaderSize = header_size;
    module.Instruments.push_back(module.Instruments[0]);
    module.Instruments[1].Samples[0].Frames = {-512};
    const LoadedSong loaded = LoadModule(WriteXm(module).Bytes);
    ASSERT_TRUE(loaded.ok) << header_size;
    EXPECT_EQ(loaded.song->Module->Instruments[0].SampleRefs[0]->Data[1], 512) << header_size;
    // The second instrument's own frame shows that the position after the first instrument's data
    // is right too.
    EXPECT_EQ(loaded.song->Module->Instruments[1].SampleRefs[0]->Data[0], -512) << header_size;
  }
}

TEST(ModuleLoader, ReadsInstrumentSettingsAndAdjustsThem) {
  XmModule module = SmallModule();
  XmInstrument& instrument = module.Instruments[0];
  // Keymap entries up to 19 are kept as stored, even though the instrument has only one sample.
  for (int n = 0; n < 96; ++n) instrument.Keymap[n] = static_cast<std::uint8_t>(n % 20);
  for (int p = 0; p < 12; ++p) {
    instrument.VolumeEnvelope[p] = {static_cast<std::uint16_t>(p * 10), static_cast<std::uint16_t>(p * 7)};
    instrument.PanningEnvelope[p] = {static_cast<std::uint16_t>(p * 300), static_cast<std::uint16_t>(60 + p)};
  }
  // 0xFFFF in the last volume point reads as 64.
  instrument.VolumeEnvelope[11].Value = 0xFFFF;
  instrument.VolumePoints = 12;
  // 13 panning points are kept as stored even though only 12 points exist.
  instrument.PanningPoints = 13;
  instrument.VolumeSustain = 2;
  instrument.VolumeLoopStart = 3;
  instrument.VolumeLoopEnd = 4;
  instrument.PanningSustain = 5;
  instrument.PanningLoopStart = 6;
  instrument.PanningLoopEnd = 7;
  instrument.VolumeType = 7;
  instrument.PanningType = 3;
  instrument.VibratoType = 1;
  instrument.VibratoSweep = 2;
  instrument.VibratoDepth = 3;
  instrument.VibratoRate = 4;
  instrument.Fadeout = 40000;  // doubled to 80000, kept to 16 bits
  const LoadedSong loaded = LoadModule(WriteXm(module).Bytes);
  ASSERT_TRUE(loaded.ok);
  const Instrument& got = loaded.song->Module->Instruments[0];
  for (int n = 0; n < 96; ++n) EXPECT_EQ(got.Keymap[n], n % 20);
  // Values above 64 read as 64, in both envelopes and in every stored point.
  for (int p = 0; p < 12; ++p) {
    EXPECT_EQ(got.VolumeEnvelope[p].Tick, p * 10);
    // Volume values above 64 become 64: p × 7 passes 64 at p = 10, and point 11 is 0xFFFF.
    EXPECT_EQ(got.VolumeEnvelope[p].Value, p == 11 ? 64 : std::min(p * 7, 64));
    EXPECT_EQ(got.PanningEnvelope[p].Tick, p * 300);
    EXPECT_EQ(got.PanningEnvelope[p].Value, std::min(60 + p, 64));
  }
  EXPECT_EQ(got.VolumePoints, 12);
  EXPECT_EQ(got.PanningPoints, 13);
  EXPECT_EQ(got.VolumeSustain, 2);
  EXPECT_EQ(got.VolumeLoopStart, 3);
  EXPECT_EQ(got.VolumeLoopEnd, 4);
  EXPECT_EQ(got.PanningSustain, 5);
  EXPECT_EQ(got.PanningLoopStart, 6);
  EXPECT_EQ(got.PanningLoopEnd, 7);
  EXPECT_EQ(got.VolumeType, 7);
  EXPECT_EQ(got.PanningType, 3);
  EXPECT_EQ(got.VibratoType, 1);
  EXPECT_EQ(got.VibratoSweep, 2);
  EXPECT_EQ(got.VibratoDepth, 3);
  EXPECT_EQ(got.VibratoRate, 4);
  // 40000 × 2 = 80000, kept to 16 bits: 80000 − 65536 = 14464.
  EXPECT_EQ(got.Fadeout, 80000 - 65536);

  // An envelope of fewer than two points is off, whatever its type says.
  instrument.VolumePoints = 1;
  instrument.PanningPoints = 0;
  const LoadedSong off = LoadModule(WriteXm(module).Bytes);
  ASSERT_TRUE(off.ok);
  EXPECT_EQ(off.song->Module->Instruments[0].VolumeType, 0);
  EXPECT_EQ(off.song->Module->Instruments[0].PanningType, 0);
  // Vibrato settings are not touched by the envelope rule.
  EXPECT_EQ(off.song->Module->Instruments[0].VibratoRate, 4);
}

TEST(ModuleLoader, DecodesEveryEncodingIntoItsBlockWithGuardAndZeroSlots) {
  XmModule module = SmallModule();
  XmSample eight;
  // 8-bit data are deltas summed in 8 bits and scaled by 256: 0x10 gives 16 × 256 = 4096, and 0x7F
  // twice sums to 254, which wraps to −2 and becomes −512.
  eight.Data = std::vector<std::uint8_t>{0x10, 0xF0, 0x7F, 0x7F, 0x80};
  eight.LengthField = 5;
  eight.LoopType = kForwardLoop;
  eight.LoopStart = 2;
  eight.LoopLength = 2;
  eight.Volume = 40;
  eight.Finetune = -16;
  eight.Panning = 200;
  eight.RelativeNote = -12;
  XmSample sixteen;
  sixteen.Encoding = XmEncoding::kDelta16;
  // 16-bit frames are given directly and come back unchanged.
  sixteen.Frames = {1000, -1000, 31767, -31769, 999};
  sixteen.LoopType = kPingPongLoop;
  sixteen.LoopStart = 2;
  sixteen.LoopLength = 3;
  XmSample four;
  four.Encoding = XmEncoding::kDeltaTable4;
  four.DeltaTable = {0, 1, 2, 4, 8, 16, 32, 64, -1, -2, -4, -8, -16, -32, -64, -128};
  four.Data = std::vector<std::uint8_t>(four.DeltaTable.begin(), four.DeltaTable.end());
  four.Data->insert(four.Data->end(), {0x73, 0xF7, 0x16});
  four.LengthField = 5;
  module.Instruments[0].Samples = {eight, sixteen, four};
  const LoadedSong loaded = LoadModule(WriteXm(module).Bytes);
  ASSERT_TRUE(loaded.ok);
  const Instrument& instrument = loaded.song->Module->Instruments[0];
  struct Want {
    std::uint32_t loop_start, loop_length;
    std::uint8_t loop_type, is_16bit, packing;
    std::vector<std::int16_t> slots;  // Data[-1] to Data[Length + 2]
  };
  // Slot 0 of each row is Data[-1], the guard; the three slots after the last frame are zero
  // except where a loop repeats a frame.
  const Want want[] = {
      // The forward loop over frames 2 and 3 repeats frame 2 in slot 4, past the loop end.
      {2, 2, kForwardLoop, 0, 0, {0, 4096, 0, 32512, -512, 32512, 0, 0, 0}},
      // The ping-pong loop 2..4 repeats frame 4 in slot 5.
      {2, 3, kPingPongLoop, 1, 0, {0, 1000, -1000, 31767, -31769, 999, 999, 0, 0}},
      // The odd length's extra frame lands in slot 5.
      {0, 5, kNoLoop, 0, 0xAD, {0, 1024, 17408, -31744, 1024, 9216, 9472, 0, 0}},
  };
  for (int s = 0; s < 3; ++s) {
    const Sample* sample = instrument.SampleRefs[s];
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->Length, 5u) << s;
    EXPECT_EQ(sample->LoopStart, want[s].loop_start) << s;
    EXPECT_EQ(sample->LoopLength, want[s].loop_length) << s;
    EXPECT_EQ(sample->LoopType, want[s].loop_type) << s;
    EXPECT_EQ(sample->Is16Bit, want[s].is_16bit) << s;
    EXPECT_EQ(sample->Packing, want[s].packing) << s;
    // Nine values, Data[-1] through Data[7], to see the guard, the five frames and the slots after
    // them.
    const std::vector<std::int16_t> slots(sample->Data - 1, sample->Data + 8);
    EXPECT_EQ(slots, want[s].slots) << s;
  }
  EXPECT_EQ(instrument.SampleRefs.size(), 3u);
  EXPECT_EQ(instrument.SampleRefs[0]->Volume, 40);
  EXPECT_EQ(instrument.SampleRefs[0]->Finetune, -16);
  EXPECT_EQ(instrument.SampleRefs[0]->Panning, 200);
  EXPECT_EQ(instrument.SampleRefs[0]->RelativeNote, -12);
}

// Files saved by later trackers give an instrument more than 16 samples, up to 255. Each sample
// keeps its header and data in order; a keymap entry at or past the instrument's sample count
// names no sample, and its note plays the song's empty sample.
TEST(ModuleLoader, LoadsAndPlaysInstrumentsOfMoreThanSixteenSamples) {
  // 17 is just past sixteen; 255 is the most an instrument may have.
  for (const std::size_t count : {std::size_t{17}, std::size_t{255}}) {
    SCOPED_TRACE(count);
    XmModule module = SequencerModule(1, 4);
    XmInstrument& many = module.Instruments[0];
    many.Samples.clear();
    for (std::size_t s = 0; s < count; ++s) {
      // Each sample's first frame is s shifted by 8 in 16 bits, wrapping negative from s = 128 on,
      // so every sample can be told apart.
      XmSample sample = EightBit({static_cast<std::int16_t>(s << 8), 256});
      sample.RelativeNote = static_cast<std::int8_t>(s - 128);
      many.Samples.push_back(sample);
    }
    // Note 1 maps to sample 0, note 2 to the last sample, and notes 3 and 4 to entries at or past
    // the count, which name no sample.
    many.Keymap[0] = 0;
    many.Keymap[1] = static_cast<std::uint8_t>(count - 1);
    many.Keymap[2] = static_cast<std::uint8_t>(count);
    many.Keymap[3] = 255;
    XmInstrument after;
    after.Samples = {EightBit({-512})};
    module.Instruments.push_back(after);
    // One row per note 1 to 4, each with instrument 1.
    module.Patterns[0].Cells = {{1, 1, 0, 0, 0}, {2, 1, 0, 0, 0}, {3, 1, 0, 0, 0}, {4, 1, 0, 0, 0}};

    LoadedSong loaded = LoadPlayable(module);
    Song& song = *loaded.song;
    const std::span<const Sample*> samples = song.Module->Instruments[0].SampleRefs;
    ASSERT_EQ(samples.size(), count);
    for (std::size_t s = 0; s < count; ++s) {
      EXPECT_EQ(samples[s]->Length, 2u) << s;
      EXPECT_EQ(samples[s]->Data[0], static_cast<std::int16_t>(s << 8)) << s;
      EXPECT_EQ(samples[s]->RelativeNote, static_cast<std::int8_t>(s - 128)) << s;
    }
    // The next instrument's data starts where the last sample's ended.
    ASSERT_EQ(song.Module->Instruments[1].SampleRefs.size(), 1u);
    // The instrument after the many samples must read its own frame, so the sample data positions
    // did not drift.
    EXPECT_EQ(song.Module->Instruments[1].SampleRefs[0]->Data[0], -512);

    // Rows 2 and 3 have keymap entries at or past the count, so they play the empty sample.
    const Sample* played[4] = {samples[0], samples[count - 1], &song.Module->EmptySample, &song.Module->EmptySample};
    for (int row = 0; row < 4; ++row) {
      // One tick triggers row 0; six more ticks are stepped before checking each later row.
      PlayTicks(song, row == 0 ? 1 : 6);
      EXPECT_EQ(song.Channels[0].Voice->SampleRef, played[row]) << "row " << row;
    }
  }
}

// Versions 0x0102 and 0x0103 store the instruments with their sample headers before the
// patterns and all sample data after them, and 0x0102 gives a pattern's rows minus 1 in one
// byte. A module saved in either loads to the same song as saved in 0x0104; every other
// version is read as 0x0104 is.
TEST(ModuleLoader, LoadsTheOlderLayoutsToTheSameSong) {
  XmModule module = SmallModule();
  module.Channels = 3;
  // 256 rows of 3 channels; in 0x0102 that is stored as 255 in one byte.
  ResizeCells(module, 256, 3);
  // Pattern 0, row 255, channel 2 is cell 255 × 3 + 2, the cell checked after the 0x0104 load.
  CellAt(module, 0, 255, 2) = {60, 2, 0x20, 0x0C, 0x30};
  CellAt(module, 2, 0, 1) = {61, 3, 0, 0, 0};
  // Pattern 2 is cut to a single row, the smallest count the 0x0102 rows-minus-1 byte stores (0).
  module.Patterns[2].Rows = 1;
  module.Patterns[2].Cells.resize(3);
  module.Patterns[1].Rows = 200;  // stored without data
  module.Orders = {0, 2, 1, 4};   // pattern 3 unstored, named by none
  // A 16-bit ping-pong sample and a 4-bit sample sit among 20 samples, so every encoding is read
  // in both layouts.
  XmSample sixteen;
  sixteen.Encoding = XmEncoding::kDelta16;
  sixteen.Frames = {1000, -1000, 31767};
  sixteen.LoopType = kPingPongLoop;
  sixteen.LoopLength = 2;
  XmSample four;
  four.Encoding = XmEncoding::kDeltaTable4;
  four.DeltaTable = {0, 1, 2, 4, 8, 16, 32, 64, -1, -2, -4, -8, -16, -32, -64, -128};
  four.Nibbles = {1, 2, 3, 9, 10};
  XmInstrument second;
  // 20 samples, more than 16, to check that the older layouts keep headers and data in order past
  // the sixteenth.
  second.Samples.assign(20, EightBit({512, -512, 256}));
  second.Samples[5] = sixteen;
  second.Samples[19] = four;
  second.Keymap.fill(19);
  second.VolumePoints = 2;
  second.VolumeType = 1;
  second.VolumeEnvelope[1] = {10, 64};
  second.Fadeout = 300;
  module.Instruments.push_back(XmInstrument{});  // the common empty instrument of 29 bytes
  module.Instruments.push_back(second);
  // The swap leaves the 20-sample instrument second and the empty one last.
  std::swap(module.Instruments[1], module.Instruments[2]);

  const LoadedSong newest = LoadModule(WriteXm(module).Bytes);
  ASSERT_TRUE(newest.ok) << newest.Refusal();
  EXPECT_EQ(newest.song->Module->Patterns[2].Rows, 1);
  EXPECT_EQ(newest.song->Module->Patterns[0].Cells[255 * 3 + 2].InstrumentNumber, 2);
  EXPECT_EQ(newest.song->Module->Instruments[1].SampleRefs.size(), 20u);
  // The digest of the 0x0104 load is the reference every other version must match.
  const std::string expected = Digest(*newest.module);
  // Versions other than 0x0102 and 0x0103, including 0x0000 and 0xFFFF, are read as 0x0104.
  for (const std::uint16_t version : {0x0102, 0x0103, 0x0000, 0x0101, 0x0105, 0xFFFF}) {
    module.Version = version;
    const XmImage image = WriteXm(module);
    const bool old_layout = version == 0x0102 || version == 0x0103;
    // Only the older layouts put the first instrument before the first pattern.
    EXPECT_EQ(image.InstrumentAt[0] < image.PatternAt[0], old_layout) << version;
    const LoadedSong loaded = LoadModule(image.Bytes);
    ASSERT_TRUE(loaded.ok) << version << ": " << loaded.Refusal();
    // FirstDifference names the first digest line that differs, so a mismatch shows where the
    // songs part.
    EXPECT_EQ(FirstDifference(Digest(*loaded.module), expected), "") << version;
  }
}

TEST(ModuleLoader, AnOddSixteenBitLengthLeavesItsLastByteToTheNextSample) {
  XmModule module = SmallModule();
  XmSample odd;
  odd.Encoding = XmEncoding::kDelta16;
  odd.LengthField = 7;  // three frames; the seventh byte is the next sample's first
  // The three little-endian delta pairs are 0x0100 = 256 each, summing to 256, 512 and 768.
  odd.Data = std::vector<std::uint8_t>{0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x05};
  XmSample next;
  next.LengthField = 2;
  next.Data = std::vector<std::uint8_t>{0x01};
  module.Instruments[0].Samples = {odd, next};
  const LoadedSong loaded = LoadModule(WriteXm(module).Bytes);
  ASSERT_TRUE(loaded.ok);
  const Sample& first = *loaded.song->Module->Instruments[0].SampleRefs[0];
  const Sample& second = *loaded.song->Module->Instruments[0].SampleRefs[1];
  EXPECT_EQ(first.Length, 3u);
  // Data[3] after the third frame is a zero slot.
  EXPECT_EQ(std::vector<std::int16_t>(first.Data, first.Data + 4), (std::vector<std::int16_t>{256, 512, 768, 0}));
  EXPECT_EQ(second.Length, 2u);
  // The next 8-bit sample starts at the left-over byte 5: 5 × 256, then 5 + 1 = 6 gives 6 × 256.
  EXPECT_EQ(std::vector<std::int16_t>(second.Data, second.Data + 2), (std::vector<std::int16_t>{5 * 256, 6 * 256}));
}

TEST(ModuleLoader, ReadsShortSampleHeadersWithTheirMissingFieldsZero) {
  XmModule module = SmallModule();
  // Three frames, looped over frames 1 and 2, with a volume and panning that the short header will
  // partly drop.
  XmSample first = EightBit({256, 512, 768});
  first.LoopType = kForwardLoop;
  first.LoopStart = 1;
  first.LoopLength = 2;
  first.Volume = 50;
  first.Panning = 99;
  XmSample second = EightBit({-256, -512});
  second.Volume = 60;
  module.Instruments[0].Samples = {first, second};
  module.Instruments[0].SampleHeaderSize = 13;  // lengths, loop and volume only
  const LoadedSong loaded = LoadModule(WriteXm(module).Bytes);
  ASSERT_TRUE(loaded.ok);
  const Instrument& instrument = loaded.song->Module->Instruments[0];
  const Sample& a = *instrument.SampleRefs[0];
  const Sample& b = *instrument.SampleRefs[1];
  EXPECT_EQ(a.Volume, 50);
  EXPECT_EQ(a.LoopType, kNoLoop);  // the type byte was not read
  // With the loop type unread, the sample counts as unlooped, so its loop length is its length, 3.
  EXPECT_EQ(a.LoopLength, 3u);
  // Panning lies past the 13 bytes read, so it stays 0.
  EXPECT_EQ(a.Panning, 0);
  EXPECT_EQ(b.Volume, 60);
  EXPECT_EQ(b.Panning, 0);
  // The second sample's data still follows the first's, so data positions do not depend on the
  // header size.
  EXPECT_EQ(std::vector<std::int16_t>(b.Data, b.Data + 2), (std::vector<std::int16_t>{-256, -512}));
}

TEST(ModuleLoader, AModuleCutShortReadsZerosWhereItEnds) {
  XmModule module = SmallModule();
  module.Instruments[0].Samples[0].Frames = {256, 512, 768, 1024};
  const XmImage image = WriteXm(module);
  std::vector<std::uint8_t> bytes = image.Bytes;
  // Two bytes of sample data remain: the first two deltas give 256 and 512, and the missing ones
  // read as 0.
  bytes.resize(image.SampleDataAt[0] + 2);
  const LoadedSong loaded = LoadModule(bytes);
  ASSERT_TRUE(loaded.ok);
  const Sample& sample = *loaded.song->Module->Instruments[0].SampleRefs[0];
  // The two missing deltas read as 0: the sum stays where it was.
  EXPECT_EQ(std::vector<std::int16_t>(sample.Data, sample.Data + 4), (std::vector<std::int16_t>{256, 512, 512, 512}));

  // Cut inside the last instrument header: its missing settings and samples read as zero.
  bytes = image.Bytes;
  // 40 bytes into the instrument header, before the keymap and sample headers are complete.
  bytes.resize(image.InstrumentAt[0] + 40);
  const LoadedSong cut = LoadModule(bytes);
  ASSERT_TRUE(cut.ok);
  EXPECT_EQ(cut.song->Module->Instruments[0].Keymap[10], 0);
  ASSERT_NE(cut.song->Module->Instruments[0].SampleRefs[0], nullptr);
  // The sample reference still exists, but its length reads as 0 from the missing bytes.
  EXPECT_EQ(cut.song->Module->Instruments[0].SampleRefs[0]->Length, 0u);
}

TEST(ModuleLoader, RefusesASongThatWouldPassTheMemoryCeiling) {
  // One stored pattern of 4 rows (8 cells, 40 bytes), one named but unstored pattern
  // (128 cells, 640 bytes) and a 10-frame sample (13 slots, 26 bytes): 706 bytes in all.
  XmModule module = SmallModule();
  // Four rows of two channels, the 8 cells counted in the ceiling total.
  ResizeCells(module, 4, 2);
  module.Orders = {0, 1};
  module.Instruments[0].Samples[0].Frames.assign(10, 256);
  const std::vector<std::uint8_t> bytes = WriteXm(module).Bytes;
  // 706 is exactly enough, so the ceiling is inclusive.
  EXPECT_TRUE(LoadModule(bytes, 706).ok);
  EXPECT_EQ(LoadModule(bytes, 705).Refusal(), "pattern cells and sample frames need at least 706 bytes (at most 705)");
  // With 679 the refusal reports 680 = 40 + 640, the total when the unstored pattern passed the
  // ceiling, not the full 706; patterns are counted before the sample.
  EXPECT_EQ(LoadModule(bytes, 40 + 639).Refusal(),
            "pattern cells and sample frames need at least 680 bytes (at most 679)");
  // With 39 the first stored pattern alone, 40 bytes, passes the ceiling.
  EXPECT_EQ(LoadModule(bytes, 39).Refusal(), "pattern cells and sample frames need at least 40 bytes (at most 39)");
}

// Hands out `blocks` upstream blocks, then fails.
class FailingResource final : public std::pmr::memory_resource {
 public:
  // blocks is how many upstream allocations succeed before every later one throws.
  explicit FailingResource(int blocks) : blocks_(blocks) {}

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    // The count is tested before it is decremented: with blocks 1 the first call passes and the
    // second throws bad_alloc.
    if (blocks_-- <= 0) throw std::bad_alloc();
    return std::pmr::new_delete_resource()->allocate(bytes, alignment);
  }
  // Deallocation always forwards, whatever the count, so memory handed out is returned.
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
    std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
  }
  // Only the same object compares equal.
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
  int blocks_;
};

TEST(ModuleLoader, FailsWhenTheHeapCannotSupplyABlock) {
  XmModule module = SmallModule();
  module.Instruments[0].Samples[0].Frames.assign(100000, 256);  // beyond the arena's first buffer
  const std::vector<std::uint8_t> bytes = WriteXm(module).Bytes;
  // With 0 or 1 blocks the load fails, so this module needs at least two upstream blocks.
  for (int blocks : {0, 1}) {
    FailingResource upstream(blocks);
    const LoadedSong loaded = LoadModule(bytes, kSongMemoryCeiling, &upstream);
    // The failure is reported as a refusal with cause kOutOfMemory.
    EXPECT_FALSE(loaded.ok) << blocks;
    EXPECT_EQ(loaded.refusal.Cause, RefusalCause::kOutOfMemory) << blocks;
    // Only the start and end of the text are checked; the byte count in between is left open.
    EXPECT_TRUE(loaded.Refusal().starts_with("the system cannot supply ")) << loaded.Refusal();
    EXPECT_TRUE(loaded.Refusal().ends_with(" bytes of memory for the song")) << loaded.Refusal();
  }
  // Two blocks are enough for this module to load.
  FailingResource enough(2);
  EXPECT_TRUE(LoadModule(bytes, kSongMemoryCeiling, &enough).ok);
}

TEST(ModuleLoader, LoadsTheSameSongFromEveryKindOfSource) {
  XmModule module = SmallModule();
  // 30000 frames of i × 97, wrapping in 16 bits, give data too large to be read in one small
  // piece.
  module.Instruments[0].Samples[0].Frames.assign(30000, 0);
  for (std::size_t i = 0; i < 30000; ++i)
    module.Instruments[0].Samples[0].Frames[i] = static_cast<std::int16_t>(i * 97);
  module.Instruments[0].Samples[0].Encoding = XmEncoding::kDelta16;
  const std::vector<std::uint8_t> bytes = WriteXm(module).Bytes;
  const LoadedSong from_memory = LoadModule(bytes);
  ASSERT_TRUE(from_memory.ok);

  // A one-entry resource table holding the written bytes under id 7.
  const platform::ResourceEntry entries[] = {{nullptr, 7, bytes.data(), static_cast<std::uint32_t>(bytes.size())}};
  const platform::ResourceTable table{entries};
  auto source = std::make_unique<ModuleSource>();
  // The resource source looks up id 7 in the table and reads its bytes.
  SelectResourceSource(*source, platform::ResourceId(7), &table);
  const LoadedSong from_resource = LoadFrom(*source);
  ASSERT_TRUE(from_resource.ok);
  // Equal digests mean reading through a resource gives the same song as reading from memory.
  EXPECT_EQ(Digest(*from_resource.module), Digest(*from_memory.module));
}

}  // namespace
}  // namespace player::test
