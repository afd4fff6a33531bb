// The live view's model drawn into cells at several sizes (full, compact, one line), the pattern
// rows in tracker notation, the names and keys panels, the plain view, and the screen updates
// that send only what changed.
#include "program/xmcue/play_view.h"

#include <gtest/gtest.h>

#include "program/xmcue/module_file.h"
#include "program/xmcue/play_keys.h"
#include "tools/it_writer.h"
#include "tools/xm_writer.h"

namespace xmcue {
namespace {

std::string RowText(const platform::CellGrid& grid, int y) {
  std::string text;
  for (int x = 0; x < grid.Width(); ++x) text += static_cast<char>(grid.At(x, y).Char);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string AllText(const platform::CellGrid& grid) {
  std::string text;
  for (int y = 0; y < grid.Height(); ++y) text += RowText(grid, y) + "\n";
  return text;
}

PlayViewModel Model() {
  PlayViewModel model;
  model.FileName = "songs/tune.xm";
  model.FileNumber = 2;
  model.FileCount = 3;
  model.Title = "A Title";
  model.Channels = 8;
  model.Order = 3;
  model.SongLength = 20;
  model.Pattern = 5;
  model.Row = 17;
  model.PatternRows = 64;
  model.Speed = 6;
  model.Tempo = 125;
  model.ElapsedMs = 65500;
  model.PassMs = 190000;
  model.Progress = 0.25;
  model.Volume = 21;
  model.ChannelLevels = {0, 64, 127, 0, 0, 0, 0, 0};
  return model;
}

// A two-channel module of one 32-row pattern at four order positions, with one note on row 17
// and an instrument with a named sample, opened as a song.
struct SmallModule {
  SmallModule() {
    tools::XmModule module;
    module.Orders = {0, 0, 0, 0};
    module.Patterns.resize(1);
    module.Patterns[0].Rows = 32;
    tools::CellAt(module, 0, 17, 0) = {49, 1, 0x50, 0x0A, 0x0F};
    tools::CellAt(module, 0, 17, 1) = {97, 0, 0x65, 0, 0};
    tools::XmInstrument& instrument = module.Instruments.emplace_back();
    instrument.Name = "Lead \x82  ";
    instrument.Samples.emplace_back().Name = "square";
    const tools::XmImage image = tools::WriteXm(module);
    song.reset(XmcueOpenMemory(image.Bytes.data(), image.Bytes.size(), nullptr, nullptr));
  }
  Song song;
};

TEST(PlayViewTest, ShowsTheSongItsPositionTimeAndControls) {
  PlayViewModel model = Model();
  platform::CellGrid grid = DrawPlayView(model, 80, 24);
  EXPECT_EQ(RowText(grid, 0), " xmcue  songs/tune.xm  (2 of 3)");
  EXPECT_EQ(RowText(grid, 1), " A Title");
  EXPECT_EQ(RowText(grid, 2), " Channels 8   Order 3/20   Row 17/64   Pattern 5   Speed 6   Tempo 125");
  EXPECT_EQ(RowText(grid, 3), " Time 1:05 / 3:10");
  EXPECT_NE(RowText(grid, 4).find("25%"), std::string::npos);
  EXPECT_EQ(RowText(grid, 5).rfind(" Volume 21/25    Playing", 0), 0u);
  EXPECT_NE(RowText(grid, 5).find("Active 2"), std::string::npos);
  EXPECT_NE(RowText(grid, 23).find("space pause"), std::string::npos);

  model.Status = PlayStatus::kPaused;
  model.FileCount = 1;
  model.Looping = true;
  model.Title = "Padded\x01  ";
  model.TrackerName = "Tracker 2.0 ";
  grid = DrawPlayView(model, 80, 24);
  EXPECT_EQ(RowText(grid, 0), " xmcue  songs/tune.xm");
  EXPECT_EQ(RowText(grid, 1), " Padded\x01   (Tracker 2.0)");  // code page 437 glyphs, trimmed
  EXPECT_EQ(RowText(grid, 3), " Time 1:05 / 3:10  (repeating)");
  EXPECT_EQ(RowText(grid, 5).rfind(" Volume 21/25    Paused", 0), 0u);
}

TEST(PlayViewTest, FitsEachSizeDownToOneStatusLine) {
  SmallModule small;
  PlayViewModel model = Model();
  ASSERT_NE(small.song, nullptr);
  model.Song = small.song.get();
  model.Channels = 2;
  model.ChannelLevels = {100, 0};
  struct Case {
    int width, height;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {120, 40, {"A Title", "Tempo 125", " 17 ", "C-4 01 40 A0F", "=== .. -5 ...", "space pause"}},
      {80, 24, {"A Title", "Tempo 125", "C-4 01 40 A0F", "space pause"}},
      {40, 10, {"Playing 1:05/3:10 3/20:17", "songs/tune.xm (2/3)", "C-4 01 40 A0F"}},
      {30, 3, {"Playing 1:05/3:10 3/20:17 V21"}},
      {30, 1, {"Playing 1:05/3:10"}},
  };
  for (const Case& c : cases) {
    const platform::CellGrid grid = DrawPlayView(model, c.width, c.height);
    ASSERT_EQ(grid.Width(), c.width);
    ASSERT_EQ(grid.Height(), c.height);
    const std::string text = AllText(grid);
    for (const std::string& part : c.shown) EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
  }
}

TEST(PlayViewTest, PatternRowsCentreTheOnePlayingAndShowMutes) {
  SmallModule small;
  PlayViewModel model = Model();
  ASSERT_NE(small.song, nullptr);
  model.Song = small.song.get();
  model.Channels = 2;
  model.MutedChannels = 2;
  const platform::CellGrid grid = DrawPlayView(model, 80, 24);
  // Rows 8..22 hold rows 10..24 of the pattern, 17 in the middle behind the pointer.
  EXPECT_EQ(RowText(grid, 15),
            "\x10 17 \xB3"
            "C-4 01 40 A0F\xB3=== .. -5 ...");
  EXPECT_EQ(RowText(grid, 14), "  16 \xB3... .. .. ...\xB3... .. .. ...");
  EXPECT_NE(RowText(grid, 7).find("2 muted"), std::string::npos);
  EXPECT_EQ(grid.At(6, 15).Attributes >> 4, 1);  // the row playing stands out

  model.Plain = true;
  const platform::CellGrid plain = DrawPlayView(model, 80, 24);
  EXPECT_EQ(RowText(plain, 15), "> 17 |C-4 01 40 A0F|=== .. -5 ...");
  for (int y = 0; y < plain.Height(); ++y) {
    for (int x = 0; x < plain.Width(); ++x) {
      ASSERT_LT(plain.At(x, y).Char, 0x80);
      ASSERT_EQ(plain.At(x, y).Attributes, 0x07);
    }
  }
}

// An IT's cells are one character wider, for the three characters of its volume column; its
// instruments share its samples, which the names panel lists after them, numbered.
TEST(PlayViewTest, ShowsAnItsCellsAndNamesAsImpulseTrackerDoes) {
  tools::ItModule module;
  module.Orders = {0, 0, 0, 0, tools::kItOrderEnd};
  module.Samples.emplace_back().Frames.assign(64, 1000);
  module.Samples.back().Name = "bell";
  tools::CellAt(module, 0, 17, 0) = {tools::ItNote(5, 0), 1, 160, 19, 0xD1};
  tools::CellAt(module, 0, 17, 1) = {tools::kItNoteFade, std::nullopt, 64, std::nullopt, 0};
  const tools::ItImage image = tools::WriteIt(module);
  const Song song(XmcueOpenMemory(image.Bytes.data(), image.Bytes.size(), nullptr, nullptr));
  ASSERT_NE(song, nullptr);
  PlayViewModel model = Model();
  model.Song = song.get();
  model.Format = XmcueFormatIt;
  model.Channels = 2;
  const platform::CellGrid grid = DrawPlayView(model, 80, 24);
  EXPECT_EQ(RowText(grid, 15),
            "\x10 17 \xB3"
            "C-5 01 P32 SD1\xB3~~~ ..  64 ...");
  EXPECT_EQ(RowText(grid, 14), "  16 \xB3... .. ... ...\xB3... .. ... ...");

  model.Panel = PlayPanel::kNames;
  const platform::CellGrid names = DrawPlayView(model, 80, 24);
  EXPECT_EQ(RowText(names, 7), " 01  bell");  // the instrument a sample is in sample mode
  EXPECT_EQ(RowText(names, 8), " 01  bell");
}

TEST(PlayViewTest, PanelsShowNamesAndKeys) {
  SmallModule small;
  PlayViewModel model = Model();
  ASSERT_NE(small.song, nullptr);
  model.Song = small.song.get();
  model.Panel = PlayPanel::kNames;
  platform::CellGrid grid = DrawPlayView(model, 80, 24);
  EXPECT_EQ(RowText(grid, 7), " 01  Lead \x82");
  EXPECT_EQ(RowText(grid, 8), "     square");

  model.Panel = PlayPanel::kHelp;
  grid = DrawPlayView(model, 80, 24);
  const std::string text = AllText(grid);
  for (const PlayKey& key : PlayKeys()) EXPECT_NE(text.find(key.Does), std::string::npos) << key.Does;
}

TEST(PlayViewTest, CellsInTrackerNotation) {
  struct Case {
    XmcueCell cell;
    int width;
    const char* text;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0}, 13, "... .. .. ..."},           {{1, 0x1F, 0x10, 0x00, 0x37}, 13, "C-0 1F 00 037"},
      {{96, 2, 0x40, 0x0F, 0x06}, 13, "B-7 02 30 F06"}, {{26, 0, 0x7A, 0x10, 0x40}, 13, "C#2 .. +A G40"},
      {{97, 0, 0xF3, 0x21, 0x12}, 13, "=== .. M3 X12"}, {{49, 3, 0x05, 0x1B, 0x00}, 13, "C-4 03 .. R00"},
      {{49, 3, 0x50, 0x0E, 0xC2}, 6, "C-4 03"},         {{49, 3, 0x50, 0x0E, 0xC2}, 3, "C-4"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatCell(c.cell, c.width), c.text) << c.text;
  // An S3M's cells as Scream Tracker shows them: note cuts, instruments and volumes in decimal,
  // lettered commands.
  const Case s3m_cases[] = {
      {{97, 0, 0, 0, 0}, 13, "^^^ .. .. ..."},        {{49, 12, 0x30, 19, 0xB1}, 13, "C-4 12 32 SB1"},
      {{61, 99, 0x50, 1, 0x06}, 13, "C-5 99 64 A06"}, {{61, 100, 0, 26, 0x06}, 13, "C-5 64 .. Z06"},
      {{0, 0, 0, 0, 0x37}, 13, "... .. .. .37"},
  };
  for (const Case& c : s3m_cases) EXPECT_EQ(FormatCell(c.cell, c.width, XmcueFormatS3m), c.text) << c.text;
  // An IT's as Impulse Tracker shows them: notes up to B-9, note off, cut and fade, instruments
  // in decimal, the volume column three wide (volumes, pannings, the lettered commands A..H and
  // an empty one), lettered commands.
  const Case it_cases[] = {
      {{0, 0, 255, 0, 0}, 14, "... .. ... ..."},
      {{61, 1, 64, 19, 0xD1}, 14, "C-5 01  64 SD1"},
      {{120, 99, 160, 7, 0x20}, 14, "B-9 99 P32 G20"},
      {{1, 12, 0, 0, 0}, 14, "C-0 12  00 ..."},
      {{255, 0, 128, 0, 0}, 14, "=== .. P00 ..."},
      {{254, 0, 192, 0, 0}, 14, "^^^ .. P64 ..."},
      {{253, 0, 65, 0, 0}, 14, "~~~ ..  A0 ..."},
      {{97, 0, 84, 0, 0}, 14, "C-8 ..  B9 ..."},
      {{98, 0, 85, 0, 0}, 14, "C#8 ..  C0 ..."},
      {{0, 0, 124, 0, 0}, 14, "... ..  F9 ..."},
      {{0, 0, 193, 0, 0}, 14, "... ..  G0 ..."},
      {{0, 0, 212, 0, 0}, 14, "... ..  H9 ..."},
      {{0, 0, 125, 0, 0x10}, 14, "... .. ... .10"},
      {{61, 100, 0, 26, 0}, 14, "C-5 64  00 Z00"},
      {{254, 5, 0, 0, 0}, 6, "^^^ 05"},
      {{253, 5, 0, 0, 0}, 3, "~~~"},
  };
  for (const Case& c : it_cases) EXPECT_EQ(FormatCell(c.cell, c.width, XmcueFormatIt), c.text) << c.text;
  EXPECT_EQ(Cp437Text("Caf\x82   "), "Caf\xC3\xA9");
  EXPECT_EQ(Cp437Text(std::string_view("ab\0cd", 5)), "ab");
}

TEST(PlayViewTest, ScreenUpdatesSendOnlyWhatChanged) {
  PlayScreen screen;
  PlayViewModel model = Model();
  const std::string first = screen.Update(DrawPlayView(model, 80, 24));
  EXPECT_EQ(first.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);  // a clear screen, then everything
  EXPECT_NE(first.find("A Title"), std::string::npos);

  EXPECT_EQ(screen.Update(DrawPlayView(model, 80, 24)), "");  // nothing changed, nothing sent

  model.Row = 18;
  const std::string next = screen.Update(DrawPlayView(model, 80, 24));
  EXPECT_NE(next.find('8'), std::string::npos);
  EXPECT_EQ(next.find("A Title"), std::string::npos);
  EXPECT_EQ(next.find("\x1b[2J"), std::string::npos);
  EXPECT_LT(next.size(), 40u);

  // A new window size starts over.
  EXPECT_EQ(screen.Update(DrawPlayView(model, 100, 30)).rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
}

}  // namespace
}  // namespace xmcue
