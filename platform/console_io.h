// The console services the text device needs: a grid of cells with attributes, a cursor,
// rectangle scrolling, raw key events and control events, in the shape of the classic console API.
#pragma once

#include <cstdint>

namespace platform {

using Handle = std::intptr_t;
inline constexpr Handle kInvalidHandle = -1;

struct Coord {
  std::int16_t X = 0;
  std::int16_t Y = 0;
};

struct SmallRect {  // inclusive corners
  std::int16_t Left = 0;
  std::int16_t Top = 0;
  std::int16_t Right = 0;
  std::int16_t Bottom = 0;
};

// One screen cell: a code page 437 byte and its attribute (bits 0-3 foreground: 1 blue,
// 2 green, 4 red, 8 intensity; bits 4-7 the same for the background).
struct CharCell {
  std::uint8_t Char = ' ';
  std::uint8_t Attributes = 0;
  friend bool operator==(const CharCell&, const CharCell&) = default;
};

struct ScreenBufferInfo {
  Coord Size;
  Coord CursorPosition;
  std::uint16_t Attributes = 0;
  SmallRect Window;
};

// Control-key state bits of a key event.
inline constexpr std::uint32_t kRightAltPressed = 0x01;
inline constexpr std::uint32_t kLeftAltPressed = 0x02;
inline constexpr std::uint32_t kRightCtrlPressed = 0x04;
inline constexpr std::uint32_t kLeftCtrlPressed = 0x08;
inline constexpr std::uint32_t kShiftPressed = 0x10;

inline constexpr std::uint16_t kKeyEvent = 1;
inline constexpr std::uint16_t kMouseEvent = 2;

// One input record. Only key events (EventType 1) carry meaning for the text device.
struct InputRecord {
  std::uint16_t EventType = kKeyEvent;
  bool KeyDown = true;
  std::uint16_t VirtualKeyCode = 0;
  std::uint8_t AsciiChar = 0;
  std::uint32_t ControlKeyState = 0;
  friend bool operator==(const InputRecord&, const InputRecord&) = default;
};

// Control event kinds delivered to the control handler.
inline constexpr std::uint32_t kCtrlCEvent = 0;
inline constexpr std::uint32_t kCtrlBreakEvent = 1;
inline constexpr std::uint32_t kCtrlCloseEvent = 2;
inline constexpr std::uint32_t kCtrlShutdownEvent = 6;

// Returns true when it has handled the event; false asks for the default action (the process ends).
using ControlHandler = bool (*)(std::uint32_t kind);

class ConsoleIo {
 public:
  virtual ~ConsoleIo() = default;

  // Opens the console's input or screen side. kInvalidHandle on failure, with LastError() set.
  virtual Handle Open(bool input) = 0;
  virtual void Close(Handle handle) = 0;
  // The system's error number of the last failed call.
  virtual int LastError() const = 0;

  virtual bool GetScreenBufferInfo(Handle handle, ScreenBufferInfo& info) = 0;
  virtual bool SetScreenBufferSize(Handle handle, Coord size) = 0;
  virtual bool SetWindowInfo(Handle handle, SmallRect window) = 0;
  virtual bool SetCursorPosition(Handle handle, Coord position) = 0;
  // Mode 0: no echo, no line editing, no processing of output; the device does all of that.
  virtual bool SetMode(Handle handle, std::uint32_t mode) = 0;

  // Writes `size.X` cells of one row into `region` (one row, Right - Left + 1 == size.X).
  virtual bool WriteOutput(Handle handle, const CharCell* cells, Coord size, SmallRect region) = 0;
  // Moves the cells of `scroll`, clipped to `clip`, so that its top-left lands at `destination`;
  // cells uncovered inside the clip rectangle get `fill`.
  virtual bool ScrollScreenBuffer(Handle handle, SmallRect scroll, SmallRect clip, Coord destination,
                                  CharCell fill) = 0;

  // Waits for and returns the next input record. False when the input has failed or ended.
  virtual bool ReadInput(Handle handle, InputRecord& record) = 0;
  // Installs the handler that receives control events on a thread of its own.
  virtual bool SetCtrlHandler(ControlHandler handler) = 0;
  virtual void Beep(unsigned frequency, unsigned milliseconds) = 0;
};

// The console the text device uses: the process's terminal unless a test put another in place.
ConsoleIo& Console();
void UseConsole(ConsoleIo* console);  // nullptr: back to the terminal

}  // namespace platform
