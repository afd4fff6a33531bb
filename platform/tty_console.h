// The process's terminal (/dev/tty) as the console: raw mode, a shadow grid drawn with escape
// sequences, cursor position reports, resize requests and key events decoded from its input.
#pragma once

#include "platform/console_io.h"

namespace platform {

ConsoleIo& TerminalConsole();

}  // namespace platform
