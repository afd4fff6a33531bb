// The terminal's shadow grid and the escape sequences drawn from it: colours, cursor moves,
// real scrolling of whole rows and redrawing of other rectangles.
#include <gtest/gtest.h>

#include "platform/cell_grid.h"
#include "platform/screen_renderer.h"

namespace {

using platform::CellGrid;
using platform::CharCell;
using platform::ScreenRenderer;

// Low nibble is the foreground and high nibble the background. A set 8 bit gives the bright 9x or
// 10x codes, and the red and blue bits trade places, so 0x1E (bright 6 on 1) becomes 93;44. A zero
// background becomes 49, the default.
TEST(SgrForAttributesTest, MapsConsoleColoursToTerminalColours) {
  EXPECT_EQ(platform::SgrForAttributes(0x07), "37;49");   // light grey on the default background
  EXPECT_EQ(platform::SgrForAttributes(0x09), "94;49");   // light blue
  EXPECT_EQ(platform::SgrForAttributes(0x0E), "93;49");   // yellow
  EXPECT_EQ(platform::SgrForAttributes(0x0C), "91;49");   // light red
  EXPECT_EQ(platform::SgrForAttributes(0x1E), "93;44");   // yellow on blue
  EXPECT_EQ(platform::SgrForAttributes(0xC0), "30;101");  // black on light red
}

std::string Text(const CellGrid& grid, int y) {
  std::string row;
  for (int x = 0; x < grid.Width(); ++x) row.push_back(static_cast<char>(grid.At(x, y).Char));
  return row;
}

// Row y holds the letter 'a' + y, so a moved row shows where it came from.
CellGrid Numbered(int width, int height) {
  CellGrid grid(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) grid.At(x, y).Char = static_cast<std::uint8_t>('a' + y);
  }
  return grid;
}

// Rectangles are inclusive, so {0, 0, 2, 3} covers all 3 x 4 cells; the uncovered bottom row takes
// the fill cell's attributes as well as its character.
TEST(CellGridTest, ScrollUpFillsUncoveredRows) {
  CellGrid grid = Numbered(3, 4);
  grid.Scroll({0, 0, 2, 3}, {0, 0, 2, 3}, {0, -1}, CharCell{'.', 0x1E});
  EXPECT_EQ(Text(grid, 0), "bbb");
  EXPECT_EQ(Text(grid, 2), "ddd");
  EXPECT_EQ(Text(grid, 3), "...");
  EXPECT_EQ(grid.At(0, 3).Attributes, 0x1E);
}

// Rows 1..3 of columns 1..2 go to rows 3..5, but the clip keeps only row 3, which gets row 1's
// 'b'; every cell outside the clip keeps its letter.
TEST(CellGridTest, ScrollChangesOnlyCellsInsideTheClip) {
  CellGrid grid = Numbered(4, 4);
  grid.Scroll({1, 1, 2, 3}, {1, 1, 2, 3}, {1, 3}, CharCell{'.', 0});  // down by two
  EXPECT_EQ(Text(grid, 0), "aaaa");
  EXPECT_EQ(Text(grid, 1), "b..b");
  EXPECT_EQ(Text(grid, 2), "c..c");
  EXPECT_EQ(Text(grid, 3), "dbbd");
}

TEST(CellGridTest, LinesBeyondTheRectangleBlankIt) {
  CellGrid grid = Numbered(2, 3);
  grid.Scroll({0, 0, 1, 2}, {0, 0, 1, 2}, {0, -3}, CharCell{'.', 0});
  for (int y = 0; y < 3; ++y) EXPECT_EQ(Text(grid, y), "..");
}

// Zero-based (4, 1) is 2;5 in the sequence. The second block cell shares the first one's colours,
// so no new colour is sent, and after three cells the cursor sits at column 7.
TEST(ScreenRendererTest, WritesAtTheCellWithItsColours) {
  ScreenRenderer screen;
  screen.Reset(10, 3, {0, 0});
  const CharCell cells[] = {{0xDB, 0x09}, {0xDB, 0x09}, {'x', 0x0C}};
  screen.Write(4, 1, cells, 3);
  EXPECT_EQ(screen.TakeOutput(), "\x1b[2;5H\x1b[0;94;49m\u2588\u2588\x1b[0;91;49mx");
  screen.SetCursor({7, 1});  // already there
  EXPECT_EQ(screen.TakeOutput(), "");
}

// After a write into the last column the renderer does not assume where the cursor is, so it moves
// there with an absolute sequence.
TEST(ScreenRendererTest, LastColumnLeavesTheTerminalCursorUnknown) {
  ScreenRenderer screen;
  screen.Reset(4, 2, {0, 0});
  const CharCell cells[] = {{'a', 7}, {'b', 7}, {'c', 7}, {'d', 7}};
  screen.Write(0, 0, cells, 4);
  screen.TakeOutput();
  screen.SetCursor({0, 1});
  EXPECT_EQ(screen.TakeOutput(), "\x1b[2;1H");
}

// The fill has no background colour, so the new bottom row is not painted after the line feed.
TEST(ScreenRendererTest, WholeScreenScrollUsesLineFeeds) {
  ScreenRenderer screen;
  screen.Reset(3, 3, {0, 0});
  screen.Scroll({0, 0, 2, 2}, {0, 0, 2, 2}, {0, -1}, CharCell{' ', 0x0C});
  EXPECT_EQ(screen.TakeOutput(), "\x1b[0m\x1b[3;1H\n");
}

TEST(ScreenRendererTest, RowScrollInsideARegionSetsAndResetsTheRegion) {
  ScreenRenderer screen;
  screen.Reset(3, 5, {0, 0});
  screen.Scroll({0, 1, 2, 3}, {0, 1, 2, 3}, {0, 0}, CharCell{' ', 0x1E});
  // The new row has a background colour, so it is painted.
  EXPECT_EQ(screen.TakeOutput(), "\x1b[0m\x1b[2;4r\x1b[4;1H\n\x1b[r\x1b[4;1H\x1b[0;93;44m   ");
}

// This scroll is narrower than the screen, so it is done in the shadow and only the changed cells
// are written; attribute 7 is still in force from the write, so no colour is sent.
TEST(ScreenRendererTest, PartialWidthScrollRedrawsFromTheShadow) {
  ScreenRenderer screen;
  screen.Reset(4, 2, {0, 0});
  const CharCell row[] = {{'w', 7}, {'x', 7}, {'y', 7}, {'z', 7}};
  screen.Write(0, 1, row, 4);
  screen.TakeOutput();
  screen.Scroll({1, 0, 2, 1}, {1, 0, 2, 1}, {1, -1}, CharCell{' ', 7});
  EXPECT_EQ(Text(screen.Grid(), 0), " xy ");
  EXPECT_EQ(screen.TakeOutput(), "\x1b[1;2Hxy\x1b[2;2H  ");
}

}  // namespace
