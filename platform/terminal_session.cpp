// The terminal for a full-screen live view: raw keys, the alternate screen, the window size,
// the saved mode put back on every way out and around a stop from the terminal.
#include "platform/terminal_session.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/process.h"
#include "platform/raw_terminal.h"

namespace platform {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kEnterView = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
constexpr std::string_view kLeaveView = "\x1b[0m\x1b[?25h\x1b[?1049l";

// How long the exit hook waits for a write in progress before it puts the terminal back anyway.
constexpr milliseconds kExitWait{100};

// The session's terminal, as the exit and stop hooks need it. The lock keeps a write, a stop
// and a continue from crossing; `released` is set while the terminal is put back (stopped, or
// continued in the background) and the session waits to take it again.
struct Taken {
  std::timed_mutex lock;
  SavedMode saved;
  RawMode mode;
  std::atomic<bool> active{false};
  std::atomic<bool> released{false};
  std::atomic<bool> redraw{false};
  std::atomic<int> input{-1};
  std::atomic<int> output{-1};  // -1: keys only, no view
};
Taken taken;

// Puts the terminal back: the main screen, a visible cursor and the saved mode. Lock held.
void Release() {
  if (!taken.active.load() || taken.released.exchange(true)) return;
  if (const int output = taken.output.load(); output >= 0) WriteHandle(output, kLeaveView.data(), kLeaveView.size());
  taken.saved.Restore();
}

// Takes the terminal again after a release, once the process is in its foreground; the mode
// it has then is the one to go back to. Lock held.
void TakeAgain() {
  const int input = taken.input.load();
  if (!taken.active.load() || !taken.released.load() || !InForeground(input)) return;
  if (!taken.saved.Save(input) || SetRawMode(input, taken.mode) != 0) return;
  if (const int output = taken.output.load(); output >= 0) WriteHandle(output, kEnterView.data(), kEnterView.size());
  taken.released.store(false);
  taken.redraw.store(true);
}

void OnStop() {
  const std::lock_guard hold(taken.lock);
  Release();
}

void OnContinue() {
  const std::lock_guard hold(taken.lock);
  TakeAgain();
}

// The exit hook: may run on any thread while another writes, so it waits only a moment.
void RestoreSavedTerminal() {
  const std::unique_lock hold(taken.lock, kExitWait);
  Release();
  taken.active.store(false);
}

}  // namespace

TerminalSession::TerminalSession()
    : keys_([this](milliseconds timeout, std::string& bytes) {
        if (taken.released.load()) {  // in the background: its keys are not ours to read
          std::this_thread::sleep_for(timeout);
          return Arrival::kNone;
        }
        return ReceiveBytes(input_, timeout, bytes);
      }) {}

bool TerminalSession::Start(int input, int output) {
  const std::lock_guard hold(taken.lock);
  if (input_ >= 0 || taken.active.load()) return false;
  if (!IsTerminal(input) || (output >= 0 && !IsTerminal(output)) || !InForeground(input)) return false;
  if (!taken.saved.Save(input)) return false;
  AtProcessExit(RestoreSavedTerminal);
  AtProcessStop(OnStop, OnContinue);
  taken.mode = {.ctrl_z_suspends = true};
  if (SetRawMode(input, taken.mode) != 0) return false;
  taken.input = input;
  taken.output = output;
  taken.released = false;
  taken.redraw = false;
  taken.active = true;
  input_ = input;
  output_ = output;
  if (output >= 0) WriteHandle(output, kEnterView.data(), kEnterView.size());
  return true;
}

void TerminalSession::End() {
  if (input_ < 0) return;
  {
    const std::lock_guard hold(taken.lock);
    Release();
    taken.active = false;
  }
  input_ = -1;
  output_ = -1;
}

bool TerminalSession::Size(int& width, int& height) const { return WindowSize(output_, width, height); }

void TerminalSession::Write(std::string_view bytes) const {
  const std::lock_guard hold(taken.lock);
  if (output_ >= 0 && !taken.released.load()) WriteHandle(output_, bytes.data(), bytes.size());
}

bool TerminalSession::TakeRedraw() { return taken.redraw.exchange(false); }

bool TerminalSession::ReadKeys(milliseconds timeout, std::vector<InputRecord>& keys) {
  if (input_ < 0) return false;
  InputRecord key;
  KeyWait wait = keys_.Next(timeout, key);
  for (; wait == KeyWait::kKey; wait = keys_.Next(milliseconds(0), key)) keys.push_back(key);
  return wait != KeyWait::kEnded;
}

}  // namespace platform
