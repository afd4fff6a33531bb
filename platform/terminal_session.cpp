// The terminal for a full-screen live view: raw keys, the alternate screen, the window size,
// and the saved mode put back on every way out.
#include "platform/terminal_session.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/key_decoder.h"
#include "platform/process.h"

namespace platform {
namespace {

constexpr std::string_view kEnterView = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
constexpr std::string_view kLeaveView = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr int kEscapeTimeoutMs = 40;  // a lone ESC is the Escape key after this

// What the exit hook needs to put the terminal back; set while a session is active.
struct SavedTerminal {
  termios mode{};
  std::atomic<int> input{-1};
  std::atomic<int> output{-1};
};
SavedTerminal saved;

void WriteRaw(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Uses only calls that are safe in any thread at any moment: write and tcsetattr.
void RestoreSavedTerminal() {
  const int input = saved.input.exchange(-1);
  const int output = saved.output.exchange(-1);
  if (output >= 0) WriteRaw(output, kLeaveView);
  if (input >= 0) tcsetattr(input, TCSADRAIN, &saved.mode);
}

}  // namespace

bool TerminalSession::Start(int input, int output) {
  if (input_ >= 0 || saved.input.load() >= 0) return false;
  if (isatty(input) != 1 || isatty(output) != 1) return false;
  termios mode{};
  if (tcgetattr(input, &mode) != 0) return false;
  termios raw = mode;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  saved.mode = mode;
  AtProcessExit(RestoreSavedTerminal);
  if (tcsetattr(input, TCSANOW, &raw) != 0) return false;
  saved.input = input;
  saved.output = output;
  input_ = input;
  output_ = output;
  WriteRaw(output, kEnterView);
  return true;
}

void TerminalSession::End() {
  if (input_ < 0) return;
  RestoreSavedTerminal();
  input_ = -1;
  output_ = -1;
  pending_.clear();
}

bool TerminalSession::Size(int& width, int& height) const {
  winsize size{};
  if (output_ < 0 || ioctl(output_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  width = size.ws_col;
  height = size.ws_row;
  return true;
}

void TerminalSession::Write(std::string_view bytes) const {
  if (output_ >= 0) WriteRaw(output_, bytes);
}

// Moves the complete keys of the pending bytes into `keys`. `final`: no more bytes will follow
// soon, so a lone ESC is the Escape key.
bool TerminalSession::Decode(std::vector<InputRecord>& keys, bool final) {
  std::size_t at = 0;
  while (at < pending_.size()) {
    const DecodeResult key = DecodeKey({pending_.data() + at, pending_.size() - at}, final);
    if (key.status == DecodeStatus::kNeedMore) break;
    if (key.status == DecodeStatus::kKey) keys.push_back(key.record);
    at += key.consumed;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
  return !pending_.empty();
}

bool TerminalSession::ReadKeys(std::chrono::milliseconds timeout, std::vector<InputRecord>& keys) {
  if (input_ < 0) return false;
  int wait = static_cast<int>(timeout.count());
  for (;;) {
    pollfd p{input_, POLLIN, 0};
    const int ready = poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) {
      // Nothing more came: what is left is a key of its own (Escape) or nothing.
      Decode(keys, true);
      return true;
    }
    unsigned char bytes[256];
    const ssize_t n = read(input_, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    pending_.insert(pending_.end(), bytes, bytes + n);
    if (!Decode(keys, false)) return true;
    wait = kEscapeTimeoutMs;  // the rest of a sequence follows at once, or it is a lone ESC
  }
}

}  // namespace platform
