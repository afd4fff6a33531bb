// A terminal's mode saved, set raw or quiet and put back; its window size and its bytes.
#include "platform/raw_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace platform {
namespace {

// tcsetattr with SIGTTOU blocked, so that a process in the background is not stopped for
// setting the mode (putting it back as it leaves, say). 0, or the error number.
int SetMode(int fd, int when, const termios& mode) {
  // Blocks SIGTTOU on this thread only and saves the mask it replaces, so that the mask the thread
  // had before comes back whatever it was.
  sigset_t ttou;
  sigset_t before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &before);
  // errno is read here, right after tcsetattr and before the mask is put back.
  const int result = tcsetattr(fd, when, &mode) == 0 ? 0 : errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return result;
}

}  // namespace

bool IsTerminal(int fd) { return isatty(fd) == 1; }

int OpenControllingTerminal() {
  // O_NOCTTY keeps the open from making this terminal the controlling one; O_CLOEXEC keeps the
  // descriptor out of programs this process runs.
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && !IsTerminal(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool InForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  // A failed tcgetpgrp gives -1, which counts as not in the foreground.
  return group != -1 && group == getpgrp();
}

bool SavedMode::Save(int fd) {
  if (tcgetattr(fd, &mode_) != 0) return false;
  // The descriptor is stored only after the mode is read, so Saved and Restore never see a
  // descriptor without a full mode.
  fd_.store(fd);
  return true;
}

void SavedMode::Restore() const {
  const int fd = fd_.load();
  // TCSADRAIN lets output already written go out in the raw mode before the saved mode takes over.
  if (fd >= 0) SetMode(fd, TCSADRAIN, mode_);
}

int SetRawMode(int fd, RawMode mode) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return errno;
  // Clearing ICRNL lets Enter arrive as a carriage return, and clearing IXON lets Ctrl+S and
  // Ctrl+Q arrive as bytes.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  t.c_lflag |= ISIG;
  if (mode.ctrl_c_is_a_key) t.c_cc[VINTR] = _POSIX_VDISABLE;
  if (!mode.ctrl_z_suspends) t.c_cc[VSUSP] = _POSIX_VDISABLE;
  // A read waits for at least one byte, with no timer between bytes.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (mode.raw_output) t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  return SetMode(fd, TCSANOW, t);
}

QuietInput::QuietInput(int fd) : fd_(fd) {
  // When the mode cannot be read, quiet_ stays false and the destructor leaves the terminal alone.
  if (tcgetattr(fd_, &before_) != 0) return;
  termios quiet = before_;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  quiet.c_cc[VMIN] = 1;
  quiet.c_cc[VTIME] = 0;
  SetMode(fd_, TCSANOW, quiet);
  quiet_ = true;
}

QuietInput::~QuietInput() {
  if (quiet_) SetMode(fd_, TCSANOW, before_);
}

bool WindowSize(int fd, int& width, int& height) {
  winsize size{};
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  // A terminal reporting 1200 columns is taken as 1000 wide.
  width = std::min<int>(size.ws_col, kLargestWindowWidth);
  height = std::min<int>(size.ws_row, kLargestWindowHeight);
  return true;
}

Arrival ReceiveBytes(int fd, std::chrono::milliseconds timeout, std::string& bytes) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int ready = poll(&p, 1, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Arrival::kEnded;
    if (ready == 0) return Arrival::kNone;
    char read_bytes[256];
    // One read brings at most 256 bytes; any more wait in the terminal for the next call.
    const ssize_t n = read(fd, read_bytes, sizeof read_bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return Arrival::kEnded;
    bytes.append(read_bytes, static_cast<std::size_t>(n));
    return Arrival::kBytes;
  }
}

}  // namespace platform
