// Process end and the standard handles: hooks that put the terminal back however the process
// ends or stops, the exit itself, and raw writes to the standard output handle.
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
// Runs the hooks, then ends the process by the signal of control event `kind`, as that
// signal's default action does, so that a shell sees it ended by the signal. Any thread.
[[noreturn]] void EndByControlEvent(std::uint32_t kind);

// Registers hooks for a stop from the terminal (Ctrl+Z, SIGTSTP), which the control handler's
// thread runs: `stop` just before the process stops, `resume` when it continues (SIGCONT, a
// shell's fg or bg). Each runs on that thread, while other threads go on until the stop.
void AtProcessStop(void (*stop)(), void (*resume)());

// Handles 0, 1 and 2 of the process: standard input, output and error.
Handle StandardHandle(int which);
// Writes all bytes; false on failure.
bool WriteHandle(Handle handle, const void* bytes, std::size_t count);
// Reads at most `count` bytes; the number read, 0 at the end, -1 on failure.
long ReadHandle(Handle handle, void* bytes, std::size_t count);

// Delivers SIGINT, SIGQUIT, SIGHUP and SIGTERM to `handler` on a thread of its own as control
// events 0, 1, 2 and 6. When the handler answers false the signal takes its default action
// (EndByControlEvent). That thread also stops the process on SIGTSTP with the stop hooks.
// Call before other threads start, so that they leave these signals to that thread.
bool InstallControlHandler(ControlHandler handler);

}  // namespace platform
