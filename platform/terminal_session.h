// The terminal as a full-screen live view takes it: keys without echo or line editing, the
// alternate screen with the cursor hidden, the window size; put back as found on every way out.
#pragma once

#include <chrono>
#include <string_view>
#include <vector>

#include "platform/console_io.h"
#include "platform/key_reader.h"

namespace platform {

// One session at a time per process. Ctrl+C and Ctrl+\ keep sending their signals; Ctrl+Z,
// Ctrl+S and Ctrl+Q arrive as bytes, so the view can never be stopped with the terminal taken.
class TerminalSession {
 public:
  TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  ~TerminalSession() { End(); }

  // Takes the terminal that `input` and `output` lead to. False, with nothing changed, when
  // either is no terminal or its mode cannot be set.
  bool Start(int input, int output);
  // Puts the terminal back: its saved mode, the main screen and a visible cursor. Also runs
  // when the process ends another way (an exit hook). Harmless when nothing was taken.
  void End();

  // The window's size in cells; false when the terminal does not tell.
  bool Size(int& width, int& height) const;
  void Write(std::string_view bytes) const;
  // Waits at most `timeout` for keys and appends those that arrived as key-down records.
  // False once the input has ended or failed.
  bool ReadKeys(std::chrono::milliseconds timeout, std::vector<InputRecord>& keys);

 private:
  int input_ = -1;
  int output_ = -1;
  KeyReader keys_;
};

}  // namespace platform
