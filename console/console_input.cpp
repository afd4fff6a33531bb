// The input side of the console device: key events become character codes through the key
// table (two-step codes for keys without a character), and codes become lines with echo.
#include <algorithm>

#include "console/console.h"

namespace console {
namespace {

constexpr std::uint8_t kFailedRead = 255;
bool input_failed = false;  // the last read of the console failed

const KeyTableRow* FindKey(std::uint16_t virtual_key) {
  const auto row =
      std::find_if(KeyTable.begin(), KeyTable.end(), [&](const KeyTableRow& r) { return r.VirtualKey == virtual_key; });
  return row != KeyTable.end() ? &*row : nullptr;
}

// The code a key-down event gives: Alt, then Ctrl, then Shift decide the column; a letter alone
// gives the character the event carries, so that Caps Lock and the layout decide it.
std::uint16_t CodeFor(const KeyTableRow& row, const platform::InputRecord& event) {
  const std::uint32_t state = event.ControlKeyState;
  if ((state & (platform::kRightAltPressed | platform::kLeftAltPressed)) != 0) return row.Alt;
  if ((state & (platform::kRightCtrlPressed | platform::kLeftCtrlPressed)) != 0) return row.Ctrl;
  if ((state & platform::kShiftPressed) != 0) return row.Shift;
  if (row.VirtualKey >= 0x41 && row.VirtualKey <= 0x5A) return event.AsciiChar;
  return row.Plain;
}

// Writes echo bytes to the standard output stream and shows them at once.
void Echo(std::string_view bytes) {
  StreamWrite(Output, bytes);
  StreamFlush(Output);
  IoCheck();
}

}  // namespace

std::uint8_t ReadKeyCode() {
  if (PendingKey != 0xFFFF) {
    const auto code = static_cast<std::uint8_t>(PendingKey & 0xFF);
    PendingKey = 0xFFFF;
    return code;
  }
  for (;;) {
    platform::InputRecord event;
    input_failed = !platform::Console().ReadInput(ConsoleIn, event);
    if (input_failed) return kFailedRead;
    if (event.EventType != platform::kKeyEvent || !event.KeyDown) continue;
    const KeyTableRow* row = FindKey(event.VirtualKeyCode);
    if (row == nullptr) continue;
    std::uint16_t code = CodeFor(*row, event);
    if (code == kNoCode) continue;
    if ((code & 0x100) != 0) {
      PendingKey = code & 0xFF;
      return 0;
    }
    if (code == 0 && event.AsciiChar != 0) code = event.AsciiChar;
    return static_cast<std::uint8_t>(code);
  }
}

std::int32_t ConsoleReadLine(TextStream& stream) {
  stream.BufferPos = 0;
  stream.BufferEnd = 0;
  while (stream.BufferEnd < stream.BufferSize) {
    const std::uint8_t c = ReadKeyCode();
    // A console that cannot be read any more ends the input instead of repeating failed reads.
    if (input_failed) return 0;
    stream.BufferPtr[stream.BufferEnd] = c;
    if (c == 0) {
      if (PendingKey != 0xFFFF) ReadKeyCode();  // two-step keys leave no trace in the line
    } else if (c == 8) {
      if (stream.BufferEnd > 0) {
        Echo("\b \b");
        --stream.BufferEnd;
      }
    } else if (c == 13) {
      ++stream.BufferEnd;
      // The LF goes behind the CR whenever a byte is free, so the line ends here.
      if (stream.BufferEnd < stream.BufferSize) stream.BufferPtr[stream.BufferEnd++] = 10;
      Echo("\r\n");
      return 0;
    } else if (c == 10 || c >= 32) {
      Echo(std::string_view(reinterpret_cast<const char*>(&c), 1));
      ++stream.BufferEnd;
    }
    // Other control codes are dropped without echo.
  }
  return 0;
}

std::int32_t ConsoleInputFlush(TextStream&) { return 0; }

}  // namespace console
