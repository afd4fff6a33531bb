// xmcue: the command-line player; picks the command and turns its outcome into the exit code.
#include <cstdio>
#include <exception>
#include <new>
#include <string_view>
#include <vector>

#include "program/xmcue/command_line.h"
#include "program/xmcue/help_text.h"
#include "program/xmcue/info_command.h"
#include "program/xmcue/messages.h"
#include "program/xmcue/play_command.h"
#include "program/xmcue/render_command.h"
#include "program/xmcue/stop_request.h"

namespace {

int WriteText(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? xmcue::kExitOk : xmcue::kExitFailure;
}

int Run(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const xmcue::ParsedCommandLine parsed = xmcue::ParseCommandLine(args);
  if (!parsed.Ok) {
    xmcue::ReportError(parsed.ErrorName, parsed.ErrorReason);
    return xmcue::kExitUsage;
  }
  const xmcue::CommandLine& line = parsed.Line;
  if (line.Help) return WriteText(xmcue::HelpText(line.Command));
  if (line.Version) return WriteText(xmcue::VersionText());
  int code = xmcue::kExitUsage;
  switch (line.Command) {
    case xmcue::CommandKind::kPlay: code = xmcue::RunPlay(line); break;
    case xmcue::CommandKind::kRender: code = xmcue::RunRender(line); break;
    case xmcue::CommandKind::kInfo: code = xmcue::RunInfo(line); break;
    case xmcue::CommandKind::kNone: break;
  }
  xmcue::EndOnStopRequest();
  return code;
}

}  // namespace

// The last resort for a failure nothing else answered: one line, exit code 1, and the terminal
// put back on the way out (the sessions' own ends and the exit hooks).
int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "xmcue";
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    xmcue::ReportError(command, "not enough memory");
  } catch (const std::exception& failure) {
    xmcue::ReportError(command, failure.what());
  }
  return xmcue::kExitFailure;
}
