// The process's terminal (/dev/tty) as the console: raw mode, a shadow grid drawn with escape
// sequences, cursor position reports, resize requests and key events decoded from its input.
#include "platform/tty_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/key_decoder.h"
#include "platform/process.h"
#include "platform/screen_renderer.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kEscapeTimeout{40};      // a lone ESC is the Escape key after this
constexpr milliseconds kReportTimeout{500};     // how long a terminal may take to report its cursor
constexpr milliseconds kResizeTimeout{250};     // how long a terminal may take to resize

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
  bool ScrollScreenBuffer(Handle handle, SmallRect scroll, SmallRect clip, Coord destination,
                          CharCell fill) override;
  bool ReadInput(Handle handle, InputRecord& record) override;
  bool SetCtrlHandler(ControlHandler handler) override { return InstallControlHandler(handler); }
  void Beep(unsigned frequency, unsigned milliseconds) override;

  void Restore();

 private:
  bool Valid(Handle handle);
  bool Fail(int error) {
    last_error_ = error;
    return false;
  }
  void Flush();
  bool TerminalSize(int& width, int& height) const;
  void StartScreen();
  Coord AskCursor(int height);
  bool WaitForInput(milliseconds timeout);
  bool ReadMore(milliseconds timeout);

  int control_fd_ = -1;  // kept open to put the terminal back at the end
  int open_handles_ = 0;
  termios saved_{};
  bool screen_started_ = false;
  bool colours_used_ = false;
  ScreenRenderer screen_;
  std::string input_;  // bytes received and not yet decoded
  int last_error_ = 0;
};

TtyConsole the_terminal;

void RestoreTerminal() { the_terminal.Restore(); }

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
    tcgetattr(fd, &saved_);
    AtProcessExit(RestoreTerminal);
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
  tcsetattr(control_fd_, TCSADRAIN, &saved_);
}

void TtyConsole::Flush() {
  const std::string out = screen_.TakeOutput();
  if (!out.empty()) WriteHandle(control_fd_, out.data(), out.size());
}

bool TtyConsole::TerminalSize(int& width, int& height) const {
  winsize size{};
  if (ioctl(control_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  width = size.ws_col;
  height = size.ws_row;
  return true;
}

// The terminal's screen is the console's buffer: its size, and the cursor where the terminal
// reports it, tracked from then on.
void TtyConsole::StartScreen() {
  int width = 80;
  int height = 24;
  TerminalSize(width, height);
  screen_.Reset(width, height, AskCursor(height));
  screen_started_ = true;
}

bool TtyConsole::WaitForInput(milliseconds timeout) {
  pollfd p{control_fd_, POLLIN, 0};
  for (;;) {
    const int n = poll(&p, 1, static_cast<int>(timeout.count()));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

// Appends what the terminal has sent within `timeout` to the undecoded input.
bool TtyConsole::ReadMore(milliseconds timeout) {
  if (timeout.count() >= 0 && !WaitForInput(timeout)) return false;
  char bytes[256];
  const long n = ReadHandle(control_fd_, bytes, sizeof bytes);
  if (n <= 0) return false;
  input_.append(bytes, static_cast<std::size_t>(n));
  return true;
}

// Asks for a cursor position report (ESC [ row ; column R). Keys typed meanwhile stay queued.
// A terminal that does not answer leaves the cursor on the bottom row.
Coord TtyConsole::AskCursor(int height) {
  termios now{};
  const bool got = tcgetattr(control_fd_, &now) == 0;
  termios quiet = now;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  quiet.c_cc[VMIN] = 1;
  quiet.c_cc[VTIME] = 0;
  if (got) tcsetattr(control_fd_, TCSANOW, &quiet);

  Coord cursor{0, static_cast<std::int16_t>(height - 1)};
  const std::size_t start = input_.size();
  WriteHandle(control_fd_, "\x1b[6n", 4);
  const auto deadline = Clock::now() + kReportTimeout;
  for (bool found = false; !found;) {
    for (std::size_t at = input_.find("\x1b[", start); at != std::string::npos && !found;
         at = input_.find("\x1b[", at + 1)) {
      int row = 0;
      int column = 0;
      std::size_t i = at + 2;
      while (i < input_.size() && input_[i] >= '0' && input_[i] <= '9' && row < 10000) row = row * 10 + (input_[i++] - '0');
      if (i >= input_.size() || input_[i++] != ';') continue;
      while (i < input_.size() && input_[i] >= '0' && input_[i] <= '9' && column < 10000) column = column * 10 + (input_[i++] - '0');
      if (i >= input_.size() || input_[i] != 'R' || row < 1 || column < 1) continue;
      cursor = {static_cast<std::int16_t>(column - 1), static_cast<std::int16_t>(row - 1)};
      input_.erase(at, i + 1 - at);
      found = true;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (!found && (left.count() <= 0 || !ReadMore(left))) break;
  }
  if (got) tcsetattr(control_fd_, TCSANOW, &now);
  return cursor;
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
  if (!TerminalSize(width, height) || width != size.X || height != size.Y) return Fail(EINVAL);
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
  if (TerminalSize(width, height) && width == want_width && height == want_height) return true;
  Flush();
  const std::string request = "\x1b[8;" + std::to_string(want_height) + ';' + std::to_string(want_width) + 't';
  WriteHandle(control_fd_, request.data(), request.size());
  const auto deadline = Clock::now() + kResizeTimeout;
  while (Clock::now() < deadline) {
    if (TerminalSize(width, height) && width == want_width && height == want_height) return true;
    std::this_thread::sleep_for(milliseconds(10));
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
bool TtyConsole::SetMode(Handle handle, std::uint32_t mode) {
  if (!Valid(handle)) return false;
  termios t{};
  if (tcgetattr(static_cast<int>(handle), &t) != 0) return Fail(errno);
  if (mode == 0) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    t.c_lflag |= ISIG;
    t.c_cc[VINTR] = _POSIX_VDISABLE;
    t.c_cc[VSUSP] = _POSIX_VDISABLE;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  }
  if (tcsetattr(static_cast<int>(handle), TCSANOW, &t) != 0) return Fail(errno);
  return true;
}

bool TtyConsole::WriteOutput(Handle handle, const CharCell* cells, Coord size, SmallRect region) {
  if (!Valid(handle)) return false;
  colours_used_ = true;
  screen_.Write(region.Left, region.Top, cells, size.X);
  return true;
}

bool TtyConsole::ScrollScreenBuffer(Handle handle, SmallRect scroll, SmallRect clip, Coord destination,
                                    CharCell fill) {
  if (!Valid(handle)) return false;
  colours_used_ = true;
  screen_.Scroll(scroll, clip, destination, fill);
  return true;
}

bool TtyConsole::ReadInput(Handle handle, InputRecord& record) {
  if (!Valid(handle)) return false;
  auto decode = [this](bool final) {
    return DecodeKey({reinterpret_cast<const std::uint8_t*>(input_.data()), input_.size()}, final);
  };
  for (;;) {
    DecodeResult key = decode(false);
    if (key.status == DecodeStatus::kNeedMore) {
      if (input_.empty()) {
        if (!ReadMore(milliseconds(-1))) return Fail(EIO);
        continue;
      }
      if (ReadMore(kEscapeTimeout)) continue;
      key = decode(true);
    }
    input_.erase(0, key.consumed);
    if (key.status == DecodeStatus::kKey) {
      record = key.record;
      return true;
    }
  }
}

void TtyConsole::Beep(unsigned, unsigned) {
  screen_.Bell();
  Flush();
}

}  // namespace

ConsoleIo& TerminalConsole() { return the_terminal; }

}  // namespace platform
