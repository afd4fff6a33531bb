// The console control handler: what Ctrl+C, Ctrl+Break, closing the console and shutdown do.
#include "console/console.h"

namespace console {

bool ConsoleBreakHandler(std::uint32_t kind) {
  if (const BreakHookFn hook = BreakHook.load(); hook != nullptr && hook(kind)) return true;
  if (kind >= 3) return false;  // logoff, shutdown: the platform's default action
  if (ConsoleProgram && BreakEnabled) RuntimeExit(ExitCode);
  return true;
}

}  // namespace console
