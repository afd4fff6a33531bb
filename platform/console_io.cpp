// Chooses the console the text device talks to: the process's terminal, or one a test installs.
#include "platform/console_io.h"

#include "platform/tty_console.h"

namespace platform {
namespace {
ConsoleIo* installed = nullptr;
}  // namespace

ConsoleIo& Console() { return installed != nullptr ? *installed : TerminalConsole(); }

void UseConsole(ConsoleIo* console) { installed = console; }

}  // namespace platform
