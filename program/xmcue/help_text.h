// The texts of --help for the program and each command, and of --version.
#pragma once

#include <string_view>

#include "program/xmcue/command_line.h"

namespace xmcue {

// The program's help when `command` is kNone, else the command's.
std::string_view HelpText(CommandKind command);
std::string_view VersionText();

}  // namespace xmcue
