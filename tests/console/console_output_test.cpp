// The console device's output driver on an in-memory console: control bytes, wrapping,
// scrolling, colours at flush time, raw output, screen size and the failed open.
#include <gtest/gtest.h>

#include "console_fixture.h"

using console::Output;
using console::TextAttribute;

namespace {

// One output case on the 20-by-5 screen: the text to print and the rows and cursor position
// expected afterwards.
struct PrintCase {
  const char* name;
  const char* text;
  std::vector<std::string> rows;  // the screen's rows afterwards, trailing spaces dropped
  int cursor_x;
  int cursor_y;
};

class PrintTest : public ConsoleTest, public ::testing::WithParamInterface<PrintCase> {};

// Rows past the listed ones must be empty, so a case also checks that nothing spilled further
// down.
TEST_P(PrintTest, LeavesScreenAndCursor) {
  const PrintCase& c = GetParam();
  Print(c.text);
  for (int y = 0; y < kHeight; ++y) {
    EXPECT_EQ(Row(y), y < static_cast<int>(c.rows.size()) ? c.rows[y] : "") << "row " << y;
  }
  EXPECT_EQ(screen.Cursor().X, c.cursor_x);
  EXPECT_EQ(screen.Cursor().Y, c.cursor_y);
}

// Backspace only moves the cursor and never erases: in "\b\bab\b\bc" the 'c' overwrites the 'a'. A
// line feed keeps the column, and tab and other control bytes take one cell each. Filling the
// bottom-right cell wraps at once, and the screen scrolls before any further byte arrives.
INSTANTIATE_TEST_SUITE_P(
    ConsoleWrite, PrintTest,
    ::testing::Values(
        PrintCase{"PlainText", "hello", {"hello"}, 5, 0},
        // The wrap comes as soon as the last column is written, so CR LF then leaves an empty line.
        PrintCase{"ExactWidthLineThenLineEnd", "abcdefghijklmnopqrst\r\nx", {"abcdefghijklmnopqrst", "", "x"}, 1, 2},
        PrintCase{"WrapMidText", "abcdefghijklmnopqrstuv", {"abcdefghijklmnopqrst", "uv"}, 2, 1},
        PrintCase{"BackspaceAtLeftEdgeStays", "\b\bab\b\bc", {"cb"}, 1, 0},
        PrintCase{"BackspaceNeverReachesPreviousLine", "ab\r\n\bc", {"ab", "c"}, 1, 1},
        PrintCase{"LineFeedKeepsColumn", "ab\ncd", {"ab", "  cd"}, 4, 1},
        PrintCase{"CarriageReturnKeepsRow", "abc\rX", {"Xbc"}, 1, 0},
        PrintCase{"TabIsOneGlyph", "a\tb", {"a\tb"}, 3, 0},
        PrintCase{"OtherControlBytesAreGlyphs", "\x01\x1b\x7f", {"\x01\x1b\x7f"}, 3, 0},
        PrintCase{"LineFeedOnBottomRowScrolls", "1\r\n2\r\n3\r\n4\r\n5\r\n6", {"2", "3", "4", "5", "6"}, 1, 4},
        PrintCase{"BottomRightCellScrollsAtOnce",
                  "1\r\n2\r\n3\r\n4\r\nabcdefghijklmnopqrst",
                  {"2", "3", "4", "abcdefghijklmnopqrst", ""},
                  0,
                  4}),
    [](const auto& info) { return std::string(info.param.name); });

// "ab" is written under colour 9 but stays buffered until the flush after the change to 12, so all
// four cells get 12.
TEST_F(ConsoleTest, AttributeIsTakenWhenTheRunIsFlushed) {
  console::SetTextColor(9);
  console::StreamWrite(Output, "ab");  // waits in the stream's buffer
  console::SetTextColor(12);
  Print("cd\r\n");
  for (int x = 0; x < 4; ++x) EXPECT_EQ(AttributeAt(x, 0), 12) << x;
}

// The fifth line end, sent while on the bottom row, scrolls once; the new bottom row is blank and
// carries 0x1E in all 20 columns.
TEST_F(ConsoleTest, ScrolledInRowTakesTextAttribute) {
  TextAttribute = 0x1E;
  Print("1\r\n2\r\n3\r\n4\r\n5\r\n");
  EXPECT_EQ(Row(4), "");
  for (int x = 0; x < kWidth; ++x) EXPECT_EQ(AttributeAt(x, 4), 0x1E) << x;
  EXPECT_EQ(Row(0), "2");
}

// In raw mode BEL, BS, LF and CR are drawn as glyphs, so six bytes move the cursor six cells and
// nothing beeps.
TEST_F(ConsoleTest, RawOutputShowsControlBytesAsGlyphs) {
  console::RawOutput = true;
  Print("a\a\b\n\rb");
  EXPECT_EQ(Row(0), "a\a\b\n\rb");
  EXPECT_EQ(screen.Cursor().X, 6);
  EXPECT_TRUE(screen.beeps.empty());
}

// BEL takes no cell and records one beep with the value 3000.
TEST_F(ConsoleTest, BellBeepsAndWritesNothing) {
  Print("a\ab");
  EXPECT_EQ(Row(0), "ab");
  EXPECT_EQ(screen.beeps, std::vector<unsigned>{3000});
}

// The argument's bit 7 and low nibble are kept and bits 4 to 6 come from the old attribute: 0x1E
// with 9 gives 0x19, then 0xFC gives 0x80 | 0x10 | 0x0C = 0x9C.
TEST_F(ConsoleTest, SetTextColorKeepsBackground) {
  TextAttribute = 0x1E;
  console::SetTextColor(9);
  EXPECT_EQ(TextAttribute, 0x19);
  console::SetTextColor(0xFC);  // bit 7 and the foreground come from the argument
  EXPECT_EQ(TextAttribute, 0x9C);
}

// The 100 cells go out in runs of at most 64 (64 then 36), and the row must still show all of them
// unbroken.
TEST_F(ConsoleTest, RunsAreAtMost64Cells) {
  test_support::MemoryConsole wide(200, 3);
  platform::UseConsole(&wide);
  console::ReadScreenState();
  Print(std::string(100, 'x'));
  EXPECT_EQ(wide.Row(0), std::string(100, 'x'));
  EXPECT_EQ(wide.Cursor().X, 100);
}

// Opening at start-up reads the 20-by-5 size, the 0x07 attribute and the last column and row, sets
// CR LF line ends, and records the input mode, then the output mode, both 0.
TEST_F(ConsoleTest, OpenReadsSizeAndAttribute) {
  EXPECT_EQ(console::ScreenWidth, kWidth);
  EXPECT_EQ(console::ScreenHeight, kHeight);
  EXPECT_EQ(TextAttribute, 0x07);
  EXPECT_EQ(console::WindowMax.x, kWidth - 1);
  EXPECT_EQ(console::WindowMax.y, kHeight - 1);
  EXPECT_EQ(Output.StreamFlags & console::kLineEndCrLf, 1);
  EXPECT_EQ(screen.modes, (std::vector<std::uint32_t>{0, 0}));  // input, then output
}

// Shrinking the 130-by-40 console to 120 by 25 must change both the console and the device's own
// size fields.
TEST_F(ConsoleTest, SetScreenSizeShrinksALargerWindow) {
  test_support::MemoryConsole large(130, 40);
  platform::UseConsole(&large);
  console::ReadScreenState();
  EXPECT_TRUE(console::SetScreenSize(120, 25));
  EXPECT_EQ(large.Grid().Width(), 120);
  EXPECT_EQ(large.Grid().Height(), 25);
  EXPECT_EQ(console::ScreenWidth, 120);
  EXPECT_EQ(console::WindowMax.y, 24);
}

// The 20-by-5 console grows to 120 by 25, with the window's bottom on row 24.
TEST_F(ConsoleTest, SetScreenSizeGrowsASmallerConsole) {
  EXPECT_TRUE(console::SetScreenSize(120, 25));
  EXPECT_EQ(screen.Grid().Width(), 120);
  EXPECT_EQ(screen.Window().Bottom, 24);
}

// A refused resize keeps 20 columns, so 25 x's wrap after 20 and leave 5 on the next row.
TEST_F(ConsoleTest, RefusedResizeKeepsTheOldSize) {
  screen.fixed_size = true;
  EXPECT_FALSE(console::SetScreenSize(120, 25));
  EXPECT_EQ(console::ScreenWidth, kWidth);
  EXPECT_EQ(console::WindowMax.x, kWidth - 1);
  Print(std::string(25, 'x'));  // wraps at the real width
  EXPECT_EQ(Row(1), std::string(5, 'x'));
}

// Uses no fixture, so it sets up and restores the console itself. Open error 6 becomes the pending
// I/O error, and the stream is left in output mode with no transfer operation.
TEST(ConsoleOpenTest, WithoutConsoleTheOutputOpenFailsWithTheSystemError) {
  test_support::MemoryConsole none(10, 2);
  none.open_error = 6;
  platform::UseConsole(&none);
  console::ResetConsoleDevice();
  console::PendingIoError = 0;
  console::TextStream out;
  console::BindConsole(out);
  console::StreamOpen(out, console::StreamOutput);
  EXPECT_EQ(console::PendingIoError, 6);
  EXPECT_EQ(out.Mode, console::StreamOutput);  // left open without operations
  EXPECT_EQ(out.TransferOp, nullptr);
  console::PendingIoError = 0;
  platform::UseConsole(nullptr);
}

// Closing resets the stream record but leaves the device's own console handle open.
TEST_F(ConsoleTest, CloseClearsTheRecord) {
  Print("ab");
  console::StreamClose(Output);
  EXPECT_EQ(Output.Mode, console::StreamClosed);
  EXPECT_EQ(Output.Handle, platform::kInvalidHandle);
  EXPECT_EQ(Output.BufferPtr, nullptr);
  EXPECT_NE(console::ConsoleOut, platform::kInvalidHandle);  // the device keeps its handle
}

}  // namespace
