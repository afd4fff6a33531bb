// Key codes through the key table, and line input with echo on an in-memory console.
#include <gtest/gtest.h>

#include <vector>

#include "console_fixture.h"

namespace {

using platform::InputRecord;
using platform::kLeftAltPressed;
using platform::kLeftCtrlPressed;
using platform::kRightAltPressed;
using platform::kShiftPressed;

// Builds an input record from a virtual key code, the control-key flags and the character the
// event carries; every other field keeps the record's default, which the key-up and mouse cases
// below change after the call.
InputRecord Key(std::uint16_t vk, std::uint32_t state = 0, std::uint8_t ch = 0) {
  InputRecord r;
  r.VirtualKeyCode = vk;
  r.ControlKeyState = state;
  r.AsciiChar = ch;
  return r;
}

// One parameterised key case: the event to queue and the codes that successive ReadKeyCode calls
// must give for it, where an empty list means the event gives no code at all.
struct KeyCase {
  const char* name;
  InputRecord event;
  std::vector<int> codes;  // what successive ReadKeyCode calls give
};

class KeyCodeTest : public ConsoleTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyCodeTest, GivesCodes) {
  const KeyCase& c = GetParam();
  screen.QueueInput(c.event);
  // The marker must come out right after the listed codes, so an event that gives an extra code
  // fails, and a skipped event is shown to be passed over rather than to block or give a stray
  // code.
  screen.QueueInput(Key('Z', 0, 'z'));  // a marker behind it
  for (int code : c.codes) EXPECT_EQ(console::ReadKeyCode(), code);
  EXPECT_EQ(console::ReadKeyCode(), 'z');
}

// Two-code entries such as {0, 15} are extended keys: the first call gives 0 and the next gives
// the key's code. Letters take the event's character, so the case the console reports wins;
// Ctrl+Enter gives 10 in one step; AltGr, seen as right Alt plus left Ctrl, is read as an Alt key.
INSTANTIATE_TEST_SUITE_P(
    ReadKeyCode, KeyCodeTest,
    ::testing::Values(KeyCase{"LetterUsesEventCharacter", Key('A', 0, 'A'), {'A'}},  // as with Caps Lock
                      KeyCase{"ShiftedLetter", Key('Q', kShiftPressed, 'Q'), {'Q'}},
                      KeyCase{"CtrlLetter", Key('C', kLeftCtrlPressed, 3), {3}},
                      KeyCase{"ShiftedDigit", Key('2', kShiftPressed, '@'), {'@'}},
                      KeyCase{"ShiftTab", Key(0x09, kShiftPressed), {0, 15}},
                      KeyCase{"AltEnter", Key(0x0D, kLeftAltPressed), {0, 166}},
                      KeyCase{"CtrlEnter", Key(0x0D, kLeftCtrlPressed), {10}},
                      KeyCase{"CtrlTwo", Key('2', kLeftCtrlPressed), {0, 3}},
                      KeyCase{"CtrlSpace", Key(0x20, kLeftCtrlPressed), {0, 3}},
                      KeyCase{"AltSpace", Key(0x20, kLeftAltPressed, ' '), {32}},
                      KeyCase{"AltGrTakesAltColumn", Key('Q', kRightAltPressed | kLeftCtrlPressed, '@'), {0, 0x10}},
                      KeyCase{"ArrowUp", Key(0x26), {0, 0x48}}, KeyCase{"F12", Key(0x7B), {0, 0x86}},
                      KeyCase{"Backspace", Key(0x08, 0, 8), {8}},
                      KeyCase{"CtrlBackspace", Key(0x08, kLeftCtrlPressed, 0x7F), {0x7F}},
                      KeyCase{"CtrlDigitWithoutCodeIsSkipped", Key('1', kLeftCtrlPressed), {}},
                      KeyCase{"KeyWithoutRowIsSkipped", Key(0x10 /* Shift itself */, kShiftPressed), {}},
                      KeyCase{"KeyUpIsSkipped",
                              [] {
                                // A key-up event for the same key, which ReadKeyCode must skip.
                                auto r = Key('A', 0, 'a');
                                r.KeyDown = false;
                                return r;
                              }(),
                              {}},
                      KeyCase{"MouseEventIsSkipped",
                              [] {
                                // A mouse event carrying key fields, which must be skipped for its
                                // type alone.
                                auto r = Key('A', 0, 'a');
                                r.EventType = platform::kMouseEvent;
                                return r;
                              }(),
                              {}}),
    [](const auto& info) { return std::string(info.param.name); });

// With nothing queued the in-memory console's read fails, and ReadKeyCode reports that as 255
// instead of waiting.
TEST_F(ConsoleTest, FailedReadGivesCode255) {
  EXPECT_EQ(console::ReadKeyCode(), 255);  // nothing queued: the read fails
}

// Reads one line as the runtime's line reader does; returns its text.
std::string ReadLine() {
  // StreamReadLine's result is ignored here; the tests that need to see a failed read call it
  // directly.
  std::string line;
  console::StreamReadLine(console::Input, &line);
  return line;
}

// Enter alone stores CR LF, two bytes, and its echo moves the cursor to the start of the next row.
TEST_F(ConsoleTest, EnterOnEmptyLineStoresCrLf) {
  screen.Type("\r");
  EXPECT_EQ(console::ConsoleReadLine(console::Input), 0);
  EXPECT_EQ(console::Input.BufferEnd, 2u);
  EXPECT_EQ(console::Input.BufferPtr[0], '\r');
  EXPECT_EQ(console::Input.BufferPtr[1], '\n');
  EXPECT_EQ(screen.Cursor().Y, 1);
  EXPECT_EQ(screen.Cursor().X, 0);
}

// The first backspace meets an empty line and does nothing; the second removes the typed 'p', so
// both the line and its echo read "hello world".
TEST_F(ConsoleTest, TypedTextIsEchoedAndEditedWithBackspace) {
  screen.Type("\bhellp\bo world\r");
  EXPECT_EQ(ReadLine(), "hello world");
  EXPECT_EQ(Row(0), "hello world");
  EXPECT_EQ(screen.Cursor().Y, 1);
}

// With the cursor at column 3, a backspace on an empty line writes no erasing space, so the row
// stays blank.
TEST_F(ConsoleTest, BackspaceOnEmptyLineWritesNothing) {
  console::SetCursor(3, 0);
  screen.Type("\b\r");
  EXPECT_EQ(ReadLine(), "");
  EXPECT_EQ(Row(0), "");
}

// The navigation keys and F1 each give two codes, and like Tab and Escape they are neither stored
// in the line nor echoed.
TEST_F(ConsoleTest, TwoStepKeysTabAndEscapeLeaveNoTrace) {
  for (auto vk : {0x25, 0x27, 0x24, 0x23, 0x2D, 0x2E, 0x21, 0x22, 0x70}) screen.QueueInput(Key(vk));
  screen.QueueInput(Key(0x09));
  screen.QueueInput(Key(0x1B));
  screen.Type("ok\r");
  EXPECT_EQ(ReadLine(), "ok");
  EXPECT_EQ(Row(0), "ok");
}

// Ctrl+Enter stores a bare LF inside the line without ending the read; only the later Enter does.
TEST_F(ConsoleTest, CtrlEnterStoresLineFeedAndGoesOn) {
  screen.Type("ab");
  screen.QueueInput(Key(0x0D, kLeftCtrlPressed));
  screen.Type("cd\r");
  EXPECT_EQ(console::ConsoleReadLine(console::Input), 0);
  const std::string stored(reinterpret_cast<char*>(console::Input.BufferPtr), console::Input.BufferEnd);
  EXPECT_EQ(stored, "ab\ncd\r\n");
  // On screen the LF moved down without returning to the left edge.
  EXPECT_EQ(Row(0), "ab");
  EXPECT_EQ(Row(1), "  cd");
  // The line reader ends the line at that LF and keeps the rest.
  console::Input.BufferPos = 0;
  std::string line;
  console::StreamReadLine(console::Input, &line);
  EXPECT_EQ(line, "ab");
  // The second read takes "cd" from what is left in the same buffer.
  EXPECT_EQ(ReadLine(), "cd");
}

// Ctrl+Backspace gives 127, which is stored and echoed as a character instead of erasing one.
TEST_F(ConsoleTest, CtrlBackspaceGives127AsAGlyph) {
  screen.QueueInput(Key(0x08, kLeftCtrlPressed));
  screen.Type("\r");
  EXPECT_EQ(ReadLine(), "\x7f");
  EXPECT_EQ(Row(0), "\x7f");
}

struct LongLineCase {
  // The buffer holds 128 bytes: 125 characters plus CR LF fill 127, 126 plus CR LF fill 128, and
  // with 127 only the CR fits.
  int typed;            // characters before Enter
  unsigned first_fill;  // bytes the first ConsoleReadLine stores
  const char* tail;     // what the line holds behind the typed text
};

class LongLineTest : public ConsoleTest, public ::testing::WithParamInterface<LongLineCase> {};

// 125 and 126 characters end with CR LF in one buffer; with 127 the CR fills the buffer and the
// reader asks for another line, which ends at the next Enter; longer lines arrive in parts.
TEST_P(LongLineTest, ArrivesInBufferSizedParts) {
  // A 200-column console keeps the typed text from wrapping; ReadScreenState makes the device take
  // its size.
  test_support::MemoryConsole wide(200, 5);
  platform::UseConsole(&wide);
  console::ReadScreenState();
  const auto [typed, first_fill, tail] = GetParam();
  std::string text;
  for (int i = 0; i < typed; ++i) text.push_back(static_cast<char>('a' + i % 26));
  wide.Type(text + "\r");
  console::ConsoleReadLine(console::Input);
  EXPECT_EQ(console::Input.BufferEnd, first_fill);
  console::Input.BufferPos = 0;
  // With 127 characters the buffer ends in a CR without its LF, so the reader asks for another
  // line; this Enter ends it, and the leftover CR shows up in the line. The 300-character case
  // needs nothing more, since its remaining parts are already typed.
  if (first_fill == 128 && typed == 127) wide.Type("\r");
  std::string line;
  console::StreamReadLine(console::Input, &line);
  EXPECT_EQ(line, text + tail);
}

INSTANTIATE_TEST_SUITE_P(ConsoleReadLine, LongLineTest,
                         ::testing::Values(LongLineCase{125, 127, ""}, LongLineCase{126, 128, ""},
                                           LongLineCase{127, 128, "\r"}, LongLineCase{300, 128, ""}));

// The 128 x's fill the buffer and are handed over whole, so the three backspaces that follow start
// a new part and find nothing to erase.
TEST_F(ConsoleTest, BackspaceCannotReachAPartAlreadyHandedOver) {
  test_support::MemoryConsole wide(200, 5);
  platform::UseConsole(&wide);
  console::ReadScreenState();
  wide.Type(std::string(128, 'x'));
  wide.Type("\b\b\by\r");
  std::string line;
  console::StreamReadLine(console::Input, &line);
  EXPECT_EQ(line, std::string(128, 'x') + "y");
}

// Once "ab" has been read the queue is empty and the console read fails: the first read still
// returns the text and true, and the next returns false.
TEST_F(ConsoleTest, InputThatFailsEndsTheStream) {
  screen.Type("ab");  // then the console fails
  std::string line;
  EXPECT_TRUE(console::StreamReadLine(console::Input, &line));
  EXPECT_EQ(line, "ab");
  EXPECT_FALSE(console::StreamReadLine(console::Input, &line));
}

}  // namespace
