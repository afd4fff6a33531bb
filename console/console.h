// The console text device: the device behind the standard input and output streams. Output
// goes into the console's cells with an explicit colour attribute; input is read as raw key
// events, translated through the key table and assembled into lines with echo.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "console/runtime.h"
#include "console/text_stream.h"
#include "platform/console_io.h"

namespace console {

struct WindowCoord {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
};

// Device state.
extern platform::Handle ConsoleIn;
extern platform::Handle ConsoleOut;
// Attribute of every character written and every blank line scrolled in: bits 0-3 foreground
// (1 blue, 2 green, 4 red, 8 intensity), bits 4-6 background, bit 7 background intensity.
extern std::uint8_t TextAttribute;
extern std::int32_t ScreenWidth;
extern std::int32_t ScreenHeight;
extern WindowCoord WindowMin;  // inclusive corners of the text window
extern WindowCoord WindowMax;
extern bool RawOutput;            // BEL, BS, LF and CR print as glyphs
extern std::uint16_t PendingKey;  // 0xFFFF, or the second step of a two-step key in the low byte
extern std::atomic<bool> BreakEnabled;
using BreakHookFn = bool (*)(std::uint32_t kind);
extern std::atomic<BreakHookFn> BreakHook;

// Puts the device state back to its values before start-up.
void ResetConsoleDevice();

// Start-up, binding, open and close.
void ConsoleDeviceStart();
void BindConsole(TextStream& stream);
std::int32_t ConsoleOpen(TextStream& stream);
std::int32_t ConsoleClose(TextStream& stream);
void ReadScreenState();

// Screen output.
void SetTextColor(std::uint8_t color);
bool SetScreenSize(std::int32_t columns, std::int32_t rows);
int CursorColumn();
int CursorRow();
void SetCursor(int x, int y);
void ScrollWindow(bool down, std::uint16_t left, std::uint16_t top, std::uint16_t right, std::uint16_t bottom,
                  std::uint16_t lines);
std::int32_t ConsoleWrite(TextStream& stream);

// Keyboard and line input.
struct KeyTableRow {
  std::uint16_t VirtualKey;
  std::uint16_t Plain;
  std::uint16_t Shift;
  std::uint16_t Ctrl;
  std::uint16_t Alt;
};
inline constexpr std::uint16_t kNoCode = 0xFFFF;
extern const std::array<KeyTableRow, 92> KeyTable;

std::uint8_t ReadKeyCode();
std::int32_t ConsoleReadLine(TextStream& stream);
std::int32_t ConsoleInputFlush(TextStream& stream);

// The control handler: Ctrl+C, Ctrl+Break and close end the program when enabled.
bool ConsoleBreakHandler(std::uint32_t kind);

}  // namespace console
