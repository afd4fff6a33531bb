// A program started from a script that records the terminal mode and the exit status.
#include "support/recorded_run.h"

#include <fstream>

#include "support/tmux_pane.h"

namespace test_support {

namespace fs = std::filesystem;

fs::path WriteRecordingScript(const fs::path& folder, const std::string& command, const std::string& ignored) {
  for (const char* record : {"before", "after", "rc"}) fs::remove(folder / record);
  const fs::path script = folder / "run.sh";
  std::ofstream out(script);
  out << "cd " << folder << "\n";
  if (!ignored.empty()) out << "trap true " << ignored << "\n";
  // The status is in place before the mode after is written, so a mode after means both.
  out << "stty -g > before\n"
      << command << "\n"
      << "echo $? > rc.tmp && mv rc.tmp rc\n"
      << "stty -g > after\n"
      << "exec sleep 600\n";
  return script;
}

std::string RecordedExitStatus(const fs::path& folder) {
  if (!WaitFor([&] { return !ReadFile(folder / "after").empty(); })) return "";
  return ReadFile(folder / "rc");
}

bool RecordedModeUnchanged(const fs::path& folder) {
  const std::string before = ReadFile(folder / "before");
  return !before.empty() && WaitFor([&] { return before == ReadFile(folder / "after"); }, 2);
}

}  // namespace test_support
