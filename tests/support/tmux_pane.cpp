// End-to-end tests in a real terminal: a tmux server of the test's own with one pane.
#include "support/tmux_pane.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace test_support {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; if the file cannot be opened, the stream yields nothing and
// the result is an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    // Reads in 4096-byte chunks until fread returns 0, so output of any length is gathered; if
    // popen fails, the result stays empty.
    for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    pclose(pipe);
  }
  return out;
}

// `command -v` prints something only when the shell finds the tool, so any output means tmux can
// be run.
bool TmuxAvailable() { return !RunCommand("command -v tmux").empty(); }

TmuxPane::TmuxPane(int width, int height, const fs::path& script) {
  static int panes = 0;
  // The -L socket name gives each pane a server of its own, apart from the user's tmux and from
  // other panes; the process id plus a per-process count keeps names distinct.
  socket_ = "xmcue-test-" + std::to_string(getpid()) + "-" + std::to_string(++panes);
  config_ = fs::temp_directory_path() / (socket_ + ".conf");
  // The status line is turned off so that all `height` rows belong to the script, and scrollback
  // is held to 1000 lines for Capture.
  std::ofstream(config_) << "set -g status off\nset -g history-limit 1000\n";
  Tmux("-f " + config_.string() + " new-session -d -s pane -x " + std::to_string(width) + " -y " +
       std::to_string(height) + " 'sh " + script.string() + "'");
}

TmuxPane::~TmuxPane() {
  // Killing the server also ends the pane and the script it runs; the config file is removed
  // afterwards.
  Tmux("kill-server");
  fs::remove(config_);
}

std::string TmuxPane::Tmux(const std::string& args) const {
  return RunCommand("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

std::string TmuxPane::Screen() const { return Tmux("capture-pane -p -t pane"); }

std::string TmuxPane::Capture() const { return Tmux("capture-pane -p -e -S - -t pane"); }

void TmuxPane::Keys(const std::string& keys) const { Tmux("send-keys -t pane " + keys); }

std::string TmuxPane::ProgramPid() const {
  const std::string shell = Tmux("display-message -p -t pane '#{pane_pid}'");
  // The pane's own process is the shell running the script, so the program is looked up as that
  // shell's child; only the first pid line is kept, and no child gives "".
  const std::string program = RunCommand("pgrep -P " + shell.substr(0, shell.find('\n')));
  return program.substr(0, program.find('\n'));
}

}  // namespace test_support
