// An in-memory console for tests: a cell grid with a cursor and a window, scripted key events.
#include "support/memory_console.h"

#include <cerrno>

#include "platform/key_decoder.h"

namespace test_support {

using platform::CharCell;
using platform::ControlHandler;
using platform::Coord;
using platform::Handle;
using platform::InputRecord;
using platform::ScreenBufferInfo;
using platform::SmallRect;

// The grid starts as spaces in `attributes`, and the window covers the whole grid: an 80x25
// console gets window {0,0,79,24}.
MemoryConsole::MemoryConsole(int width, int height, std::uint16_t attributes)
    : grid_(width, height, CharCell{' ', static_cast<std::uint8_t>(attributes)}),
      window_{0, 0, static_cast<std::int16_t>(width - 1), static_cast<std::int16_t>(height - 1)},
      attributes_(attributes) {}

std::string MemoryConsole::Row(int y) const {
  std::string row;
  for (int x = 0; x < grid_.Width(); ++x) row.push_back(static_cast<char>(grid_.At(x, y).Char));
  // On an all-space row find_last_not_of returns npos, and npos + 1 wraps to 0, so a blank row
  // gives an empty string.
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

void MemoryConsole::Type(std::string_view text) {
  for (char c : text) {
    InputRecord key;
    key.AsciiChar = static_cast<std::uint8_t>(c);
    if (c >= 'a' && c <= 'z') {
      // Lower-case letters take the upper-case letter's code without shift, e.g. 'q' gives 'Q'.
      key.VirtualKeyCode = static_cast<std::uint16_t>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      key.VirtualKeyCode = static_cast<std::uint16_t>(c);
      // Upper-case letters get the same code as lower-case ones plus the shift flag.
      key.ControlKeyState = platform::kShiftPressed;
    } else if (c == '\r') {
      key.VirtualKeyCode = platform::kVkReturn;
    } else if (c == '\b') {
      key.VirtualKeyCode = platform::kVkBack;
    } else {  // digits and space share their character's code
      key.VirtualKeyCode = static_cast<std::uint16_t>(c);
    }
    // Typed keys queue behind any added with QueueInput, and ReadInput takes them from the front
    // in order.
    input_.push_back(key);
  }
}

// The handle of a failed open keeps that open's error for the caller to report.
bool MemoryConsole::Valid(Handle handle) {
  // The invalid handle fails without touching last_error_, so the error set by a failed Open stays
  // for LastError.
  if (handle == platform::kInvalidHandle) return false;
  if (handle == kInputHandle || handle == kOutputHandle) return true;
  // Any other value reports EBADF.
  last_error_ = EBADF;
  return false;
}

Handle MemoryConsole::Open(bool input) {
  if (open_error != 0) {
    last_error_ = open_error;
    return platform::kInvalidHandle;
  }
  // Close does nothing, so these two handles stay valid after it.
  return input ? kInputHandle : kOutputHandle;
}

void MemoryConsole::Close(Handle) {}

bool MemoryConsole::GetScreenBufferInfo(Handle handle, ScreenBufferInfo& info) {
  // Counted before the handle check, so failed calls count too.
  ++info_queries;
  if (!Valid(handle)) return false;
  info.Size = {static_cast<std::int16_t>(grid_.Width()), static_cast<std::int16_t>(grid_.Height())};
  info.CursorPosition = cursor_;
  info.Attributes = attributes_;
  info.Window = window_;
  return true;
}

// Like a console: the buffer may not be smaller than the window.
bool MemoryConsole::SetScreenBufferSize(Handle handle, Coord size) {
  if (!Valid(handle)) return false;
  // Asking for the current size succeeds even with fixed_size set.
  if (size.X == grid_.Width() && size.Y == grid_.Height()) return true;
  // Right minus Left is one less than the window's width, so a buffer the window's size passes and
  // a smaller one fails: with window columns 0..79, 80 passes and 79 fails.
  if (fixed_size || size.X <= window_.Right - window_.Left || size.Y <= window_.Bottom - window_.Top) {
    last_error_ = EINVAL;
    return false;
  }
  grid_.Resize(size.X, size.Y, CharCell{' ', static_cast<std::uint8_t>(attributes_)});
  return true;
}

// The window must lie inside the buffer.
bool MemoryConsole::SetWindowInfo(Handle handle, SmallRect window) {
  if (!Valid(handle)) return false;
  // Only width and height are compared, so with fixed_size a window may still move if its size
  // stays.
  const bool same = window.Right - window.Left == window_.Right - window_.Left &&
                    window.Bottom - window.Top == window_.Bottom - window_.Top;
  // A reversed window fails, while a one-cell window with Left equal to Right passes.
  if ((fixed_size && !same) || window.Left < 0 || window.Top < 0 || window.Right >= grid_.Width() ||
      window.Bottom >= grid_.Height() || window.Left > window.Right || window.Top > window.Bottom) {
    last_error_ = EINVAL;
    return false;
  }
  window_ = window;
  return true;
}

bool MemoryConsole::SetCursorPosition(Handle handle, Coord position) {
  if (!Valid(handle)) return false;
  // A position outside the grid fails and leaves the cursor where it was.
  if (!grid_.Contains(position.X, position.Y)) {
    last_error_ = EINVAL;
    return false;
  }
  cursor_ = position;
  return true;
}

bool MemoryConsole::SetMode(Handle handle, std::uint32_t mode) {
  if (!Valid(handle)) return false;
  // The mode is only recorded in `modes` for the test to check.
  modes.push_back(mode);
  return true;
}

bool MemoryConsole::WriteOutput(Handle handle, const CharCell* cells, Coord size, SmallRect region) {
  if (!Valid(handle)) return false;
  // Only the region's top-left corner and the row width size.X are passed on; its right and bottom
  // edges are not used.
  grid_.Write(region.Left, region.Top, cells, size.X);
  return true;
}

bool MemoryConsole::ScrollScreenBuffer(Handle handle, SmallRect scroll, SmallRect clip, Coord destination,
                                       CharCell fill) {
  if (!Valid(handle)) return false;
  grid_.Scroll(scroll, clip, destination, fill);
  return true;
}

bool MemoryConsole::ReadInput(Handle handle, InputRecord& record) {
  if (!Valid(handle)) return false;
  // An empty queue fails with EIO instead of waiting, so a program reading past its scripted keys
  // gets a read error.
  if (input_.empty()) {
    last_error_ = EIO;
    return false;
  }
  record = input_.front();
  input_.pop_front();
  return true;
}

bool MemoryConsole::SetCtrlHandler(ControlHandler installed) {
  // Replaces any earlier handler; RaiseControl calls the last one installed.
  handler = installed;
  return true;
}

// The duration is dropped; only the frequency is recorded.
void MemoryConsole::Beep(unsigned frequency, unsigned) { beeps.push_back(frequency); }

}  // namespace test_support
