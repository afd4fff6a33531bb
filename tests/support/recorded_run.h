// A program started from a script, as a user starts it from a shell: the script records the
// terminal mode before and after the program and the program's exit status in its folder, then
// stays, so that a tmux pane running it outlives the program.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// Writes `folder`/run.sh, which runs `command` (a shell command line) in `folder`, ignoring the
// signals named in `ignored` (such as "INT" or "QUIT") as an interactive shell would, and
// removes the records of an earlier run. Returns the script's path.
std::filesystem::path WriteRecordingScript(const std::filesystem::path& folder, const std::string& command,
                                           const std::string& ignored = "");

// The exit status the script recorded, as the shell prints it ("0\n"), once it has also recorded
// the terminal mode after the program; "" when that does not happen within 15 seconds.
std::string RecordedExitStatus(const std::filesystem::path& folder);

// True when the script recorded the same terminal mode after the program as before it.
bool RecordedModeUnchanged(const std::filesystem::path& folder);

}  // namespace test_support
