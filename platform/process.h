// Process end and the standard handles: hooks that put the terminal back however the process
// ends, the exit itself, and raw writes to the standard output handle.
#pragma once

#include <cstddef>

#include "platform/console_io.h"

namespace platform {

// Registers a hook run once when the process ends through ExitProcess, a control event whose
// default action ends it, or a return from main.
void AtProcessExit(void (*hook)());
void RunProcessExitHooks();

// Runs the hooks, then ends the process at once with `code`; other threads end with it.
[[noreturn]] void ExitProcess(int code);

// Handles 0, 1 and 2 of the process: standard input, output and error.
Handle StandardHandle(int which);
// Writes all bytes; false on failure.
bool WriteHandle(Handle handle, const void* bytes, std::size_t count);
// Reads at most `count` bytes; the number read, 0 at the end, -1 on failure.
long ReadHandle(Handle handle, void* bytes, std::size_t count);

// Delivers SIGINT, SIGQUIT, SIGHUP and SIGTERM to `handler` on a thread of its own as control
// events 0, 1, 2 and 6. When the handler answers false the signal takes its default action.
// Call before other threads start, so that they leave these signals to that thread.
bool InstallControlHandler(ControlHandler handler);

}  // namespace platform
