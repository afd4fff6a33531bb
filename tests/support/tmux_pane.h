// End-to-end tests in a real terminal: a tmux server of the test's own with one pane running a
// script, plus the small file and process helpers such tests share.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace test_support {

std::string ReadFile(const std::filesystem::path& path);
// Runs a shell command and returns what it printed on standard output.
std::string RunCommand(const std::string& command);

// Polls `done` every 50 ms for up to `seconds`; true once it holds.
template <typename Condition>
bool WaitFor(Condition done, int seconds = 15) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// True when tmux can be run; tests that need it skip otherwise.
bool TmuxAvailable();

// A tmux server of its own with one pane of `width` x `height` cells running `sh script`.
class TmuxPane {
 public:
  TmuxPane(int width, int height, const std::filesystem::path& script);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  std::string Tmux(const std::string& args) const;
  // The pane's text, rows separated by newlines.
  std::string Screen() const;
  // The pane's text with its colours as SGR sequences, scrollback included.
  std::string Capture() const;
  // Keys in tmux send-keys notation.
  void Keys(const std::string& keys) const;
  // The process id of the program the pane's script runs, or "".
  std::string ProgramPid() const;

 private:
  std::string socket_;
  std::filesystem::path config_;
};

}  // namespace test_support
