// The process's terminal (/dev/tty) as the console: raw mode, a shadow grid drawn with escape
// sequences, cursor position reports, resize requests and key events decoded from its input.
#include "platform/tty_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/key_reader.h"
#include "platform/process.h"
#include "platform/raw_terminal.h"
#include "platform/screen_renderer.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kReportTimeout{500};  // how long a terminal may take to report its cursor
constexpr milliseconds kResizeTimeout{250};  // how long a terminal may take to resize
constexpr RawMode kRawMode{.ctrl_c_is_a_key = true, .raw_output = true};

class TtyConsole final : public ConsoleIo {
 public:
  Handle Open(bool input) override;
  void Close(Handle handle) override;
  int LastError() const override { return last_error_; }
  bool GetScreenBufferInfo(Handle handle, ScreenBufferInfo& info) override;
  bool SetScreenBufferSize(Handle handle, Coord size) override;
  bool SetWindowInfo(Handle handle, SmallRect window) override;
  bool SetCursorPosition(Handle handle, Coord position) override;
  bool SetMode(Handle handle, std::uint32_t mode) override;
  bool WriteOutput(Handle handle, const CharCell* cells, Coord size, SmallRect region) override;
  bool ScrollScreenBuffer(Handle handle, SmallRect scroll, SmallRect clip, Coord destination, CharCell fill) override;
  bool ReadInput(Handle handle, InputRecord& record) override;
  bool SetCtrlHandler(ControlHandler handler) override { return InstallControlHandler(handler); }
  void Beep(unsigned frequency, unsigned milliseconds) override;

  void Restore();
  void TakeAgain();

 private:
  bool Valid(Handle handle);
  bool Fail(int error) {
    last_error_ = error;
    return false;
  }
  void Flush();
  void StartScreen();
  Coord AskCursor(int height);

  int control_fd_ = -1;  // kept open to put the terminal back at the end
  int open_handles_ = 0;
  SavedMode saved_;
  bool screen_started_ = false;
  std::atomic<bool> raw_{false};  // mode 0 was set: set again when the process continues
  bool colours_used_ = false;
  ScreenRenderer screen_;
  KeyReader keys_{
      [this](milliseconds timeout, std::string& bytes) { return ReceiveBytes(control_fd_, timeout, bytes); }};
  int last_error_ = 0;
};

TtyConsole the_terminal;

void RestoreTerminal() { the_terminal.Restore(); }
void TakeTerminalAgain() { the_terminal.TakeAgain(); }

// The handle of a failed open keeps that open's error for the caller to report.
bool TtyConsole::Valid(Handle handle) {
  if (handle == kInvalidHandle) return false;
  if (control_fd_ >= 0 && fcntl(static_cast<int>(handle), F_GETFD) != -1) return true;
  return Fail(EBADF);
}

Handle TtyConsole::Open(bool input) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    last_error_ = errno;
    return kInvalidHandle;
  }
  if (control_fd_ < 0) {
    control_fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    saved_.Save(control_fd_);
    AtProcessExit(RestoreTerminal);
    AtProcessStop(RestoreTerminal, TakeTerminalAgain);
  }
  ++open_handles_;
  if (!input && !screen_started_) StartScreen();
  return fd;
}

void TtyConsole::Close(Handle handle) {
  if (handle < 0 || close(static_cast<int>(handle)) != 0) return;
  if (--open_handles_ == 0) Restore();
}

void TtyConsole::Restore() {
  if (control_fd_ < 0) return;
  if (colours_used_) screen_.ResetColours();
  Flush();
  saved_.Restore();
}

// After a stop: the mode the program set, once it is back in the terminal's foreground.
void TtyConsole::TakeAgain() {
  if (control_fd_ < 0 || !raw_.load() || !InForeground(control_fd_)) return;
  saved_.Save(control_fd_);
  SetRawMode(control_fd_, kRawMode);
}

void TtyConsole::Flush() {
  const std::string out = screen_.TakeOutput();
  if (!out.empty()) WriteHandle(control_fd_, out.data(), out.size());
}

// The terminal's screen is the console's buffer: its size, and the cursor where the terminal
// reports it, tracked from then on.
void TtyConsole::StartScreen() {
  int width = 80;
  int height = 24;
  WindowSize(control_fd_, width, height);
  screen_.Reset(width, height, AskCursor(height));
  screen_started_ = true;
}

// Asks for a cursor position report (ESC [ row ; column R). Keys typed meanwhile stay queued.
// A terminal that does not answer leaves the cursor on the bottom row.
Coord TtyConsole::AskCursor(int height) {
  const QuietInput quiet(control_fd_);
  const std::size_t asked_at = keys_.Kept();
  WriteHandle(control_fd_, "\x1b[6n", 4);
  const Coord bottom_row{0, static_cast<std::int16_t>(height - 1)};
  return keys_.TakeCursorReport(asked_at, kReportTimeout).value_or(bottom_row);
}

bool TtyConsole::GetScreenBufferInfo(Handle handle, ScreenBufferInfo& info) {
  if (!Valid(handle)) return false;
  const CellGrid& grid = screen_.Grid();
  info.Size = {static_cast<std::int16_t>(grid.Width()), static_cast<std::int16_t>(grid.Height())};
  info.CursorPosition = screen_.Cursor();
  info.Attributes = 0x07;  // light grey on the terminal's own background
  info.Window = {0, 0, static_cast<std::int16_t>(grid.Width() - 1), static_cast<std::int16_t>(grid.Height() - 1)};
  return true;
}

// The buffer is the terminal's screen: it has the asked size only when the terminal has.
bool TtyConsole::SetScreenBufferSize(Handle handle, Coord size) {
  if (!Valid(handle)) return false;
  const CellGrid& grid = screen_.Grid();
  if (size.X == grid.Width() && size.Y == grid.Height()) return true;
  int width = 0;
  int height = 0;
  if (!WindowSize(control_fd_, width, height) || width != size.X || height != size.Y) return Fail(EINVAL);
  Flush();
  StartScreen();
  return true;
}

// Asks the terminal for the window's size (xterm's resize request) and waits until it has it.
bool TtyConsole::SetWindowInfo(Handle handle, SmallRect window) {
  if (!Valid(handle)) return false;
  const int want_width = window.Right - window.Left + 1;
  const int want_height = window.Bottom - window.Top + 1;
  if (window.Left != 0 || window.Top != 0 || want_width <= 0 || want_height <= 0) return Fail(EINVAL);
  int width = 0;
  int height = 0;
  if (WindowSize(control_fd_, width, height) && width == want_width && height == want_height) return true;
  Flush();
  const std::string request = "\x1b[8;" + std::to_string(want_height) + ';' + std::to_string(want_width) + 't';
  WriteHandle(control_fd_, request.data(), request.size());
  const auto deadline = Clock::now() + kResizeTimeout;
  while (Clock::now() < deadline) {
    if (WindowSize(control_fd_, width, height) && width == want_width && height == want_height) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  // A terminal too small for the window keeps its size and shows the window's top-left part;
  // a larger one shows the buffer at its own size, as before the request.
  if (WindowSize(control_fd_, width, height) && (width < want_width || height < want_height)) {
    screen_.ResizeShadow(want_width, want_height);
    return true;
  }
  return Fail(EINVAL);
}

bool TtyConsole::SetCursorPosition(Handle handle, Coord position) {
  if (!Valid(handle)) return false;
  if (!screen_.Grid().Contains(position.X, position.Y)) return Fail(EINVAL);
  screen_.SetCursor(position);
  Flush();
  return true;
}

// Mode 0 on the input side: no echo, no line editing, Ctrl+C, Ctrl+Z, Ctrl+S and Ctrl+Q arrive
// as bytes; Ctrl+\ stays the terminal's break key. On the output side: no output processing.
// Other modes leave the terminal as it is.
bool TtyConsole::SetMode(Handle handle, std::uint32_t mode) {
  if (!Valid(handle)) return false;
  const int fd = static_cast<int>(handle);
  if (mode != 0) return IsTerminal(fd) || Fail(ENOTTY);
  const int error = SetRawMode(fd, kRawMode);
  if (error == 0) raw_ = true;
  return error == 0 || Fail(error);
}

bool TtyConsole::WriteOutput(Handle handle, const CharCell* cells, Coord size, SmallRect region) {
  if (!Valid(handle)) return false;
  colours_used_ = true;
  screen_.Write(region.Left, region.Top, cells, size.X);
  return true;
}

bool TtyConsole::ScrollScreenBuffer(Handle handle, SmallRect scroll, SmallRect clip, Coord destination, CharCell fill) {
  if (!Valid(handle)) return false;
  colours_used_ = true;
  screen_.Scroll(scroll, clip, destination, fill);
  return true;
}

bool TtyConsole::ReadInput(Handle handle, InputRecord& record) {
  if (!Valid(handle)) return false;
  return keys_.Next(milliseconds(-1), record) == KeyWait::kKey || Fail(EIO);
}

void TtyConsole::Beep(unsigned, unsigned) {
  screen_.Bell();
  Flush();
}

}  // namespace

ConsoleIo& TerminalConsole() { return the_terminal; }

}  // namespace platform
