// The terminal as a full-screen live view takes it: keys without echo or line editing, the
// alternate screen with the cursor hidden, the window size; put back as found on every way out
// and while the process is stopped from the terminal.
#pragma once

#include <chrono>
#include <string_view>
#include <vector>

#include "platform/console_io.h"
#include "platform/key_reader.h"

namespace platform {

// One session at a time per process. Ctrl+C and Ctrl+\ keep sending their signals; Ctrl+S and
// Ctrl+Q arrive as bytes. Ctrl+Z stops the process with the terminal put back (the control
// handler's thread does that, see InstallControlHandler); when it continues in the foreground
// the session takes the terminal again and asks for a redraw (TakeRedraw). In the background
// it leaves the terminal alone: writes are dropped and no keys are read.
class TerminalSession {
 public:
  TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  ~TerminalSession() { End(); }

  // Takes the terminal that `input` and `output` lead to; with `output` -1 only its keys (no
  // alternate screen, nothing written). False, with nothing changed, when either is no
  // terminal, the process is not in the terminal's foreground or its mode cannot be set.
  bool Start(int input, int output);
  // Puts the terminal back: its saved mode, the main screen and a visible cursor. Also runs
  // when the process ends another way (an exit hook). Harmless when nothing was taken.
  void End();

  // The window's size in cells; false when the terminal does not tell.
  bool Size(int& width, int& height) const;
  void Write(std::string_view bytes) const;
  // True once after the terminal was taken again: what it showed is gone, draw it all anew.
  bool TakeRedraw();
  // Waits at most `timeout` for keys and appends those that arrived as key-down records.
  // False once the input has ended or failed.
  bool ReadKeys(std::chrono::milliseconds timeout, std::vector<InputRecord>& keys);

 private:
  int input_ = -1;
  int output_ = -1;
  KeyReader keys_;
};

}  // namespace platform
