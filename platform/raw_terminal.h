// A terminal as full-screen programs take it: its mode saved and put back, raw keys, quiet
// replies, its window size and the bytes it sends. The one place that sets a terminal's mode.
#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <string>

#include "platform/key_reader.h"

namespace platform {

// True when the descriptor is a terminal.
bool IsTerminal(int fd);
// Opens the process's controlling terminal (/dev/tty) for reading and writing; -1 when it has
// none.
int OpenControllingTerminal();
// True when the process is in the foreground of the terminal `fd` leads to: it may take it,
// read its keys and set its mode without being stopped.
bool InForeground(int fd);

// The mode a terminal had before the program took it. Restore may run on any thread at any
// moment (an exit hook, a signal's default action): it makes one call, tcsetattr.
class SavedMode {
 public:
  // Saves the mode of the terminal `fd` leads to; false, with nothing saved, when it has none.
  bool Save(int fd);
  bool Saved() const { return fd_.load() >= 0; }
  // Puts the saved mode back once the output written so far has gone out. Harmless when nothing
  // is saved; the mode stays saved for a later Restore.
  void Restore() const;

 private:
  termios mode_{};
  std::atomic<int> fd_{-1};
};

// Which keys keep their signals in raw mode, and whether output is processed.
struct RawMode {
  bool ctrl_c_is_a_key = false;  // Ctrl+C arrives as a byte instead of interrupting
  bool raw_output = false;       // no output processing: a line feed only moves down
  bool ctrl_z_suspends = false;  // Ctrl+Z stops the process (SIGTSTP) instead of being a byte
};

// Puts the terminal `fd` leads to in raw mode: no echo, no line editing, bytes as they come, one
// at a time; Ctrl+S and Ctrl+Q arrive as bytes, so the program is never frozen with the terminal
// taken, and so does Ctrl+Z unless the program stops with the terminal put back. Ctrl+\ keeps
// sending its signal. Setting the mode never stops a process in the background. 0, or the
// error number.
int SetRawMode(int fd, RawMode mode);

// No echo and no line editing while it lives, so that a reply asked of the terminal neither shows
// nor waits for Enter; then the mode it had.
class QuietInput {
 public:
  explicit QuietInput(int fd);
  ~QuietInput();
  QuietInput(const QuietInput&) = delete;
  QuietInput& operator=(const QuietInput&) = delete;

 private:
  int fd_;
  bool quiet_ = false;
  termios before_{};
};

// The largest window a screen can show, in cells: a terminal that reports more is taken at
// this size, so that nothing sized from it grows out of bounds.
inline constexpr int kLargestWindowWidth = 1000;
inline constexpr int kLargestWindowHeight = 500;

// The window's size in cells, at most kLargestWindowWidth x kLargestWindowHeight; false when
// the terminal does not tell.
bool WindowSize(int fd, int& width, int& height);

// Waits at most `timeout` (as long as it takes when negative) for bytes from the terminal and
// appends what one read brings: a KeyReader's Receive.
Arrival ReceiveBytes(int fd, std::chrono::milliseconds timeout, std::string& bytes);

}  // namespace platform
