// `xmcue play`: each file through the sound card in turn, with a live view and keys on a
// terminal, or one plain line per file without one.
#pragma once

#include "program/xmcue/command_line.h"

namespace xmcue {

// Runs the command; returns the exit code.
int RunPlay(const CommandLine& line);

}  // namespace xmcue
