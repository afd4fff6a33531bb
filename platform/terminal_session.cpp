// The terminal for a full-screen live view: raw keys, the alternate screen, the window size,
// and the saved mode put back on every way out.
#include "platform/terminal_session.h"

#include <atomic>
#include <string>

#include "platform/process.h"
#include "platform/raw_terminal.h"

namespace platform {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kEnterView = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
constexpr std::string_view kLeaveView = "\x1b[0m\x1b[?25h\x1b[?1049l";

// What the exit hook needs to put the terminal back; the output is set while a session is active.
SavedMode saved_mode;
std::atomic<int> saved_output{-1};

// Uses only calls that are safe in any thread at any moment: write and tcsetattr.
void RestoreSavedTerminal() {
  const int output = saved_output.exchange(-1);
  if (output < 0) return;
  WriteHandle(output, kLeaveView.data(), kLeaveView.size());
  saved_mode.Restore();
}

}  // namespace

TerminalSession::TerminalSession()
    : keys_([this](milliseconds timeout, std::string& bytes) { return ReceiveBytes(input_, timeout, bytes); }) {}

bool TerminalSession::Start(int input, int output) {
  if (input_ >= 0 || saved_output.load() >= 0) return false;
  if (!IsTerminal(input) || !IsTerminal(output)) return false;
  if (!saved_mode.Save(input)) return false;
  AtProcessExit(RestoreSavedTerminal);
  if (SetRawMode(input, {}) != 0) return false;
  saved_output = output;
  input_ = input;
  output_ = output;
  WriteHandle(output, kEnterView.data(), kEnterView.size());
  return true;
}

void TerminalSession::End() {
  if (input_ < 0) return;
  RestoreSavedTerminal();
  input_ = -1;
  output_ = -1;
}

bool TerminalSession::Size(int& width, int& height) const { return WindowSize(output_, width, height); }

void TerminalSession::Write(std::string_view bytes) const {
  if (output_ >= 0) WriteHandle(output_, bytes.data(), bytes.size());
}

bool TerminalSession::ReadKeys(milliseconds timeout, std::vector<InputRecord>& keys) {
  if (input_ < 0) return false;
  InputRecord key;
  KeyWait wait = keys_.Next(timeout, key);
  for (; wait == KeyWait::kKey; wait = keys_.Next(milliseconds(0), key)) keys.push_back(key);
  return wait != KeyWait::kEnded;
}

}  // namespace platform
