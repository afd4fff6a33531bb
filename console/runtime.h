// The program runtime: module start-up in order and finish steps in reverse, the normal exit,
// IoCheck and the run-time error report.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace console {

// Set by a console program before the runtime starts; the console device then binds the
// standard streams to the console.
extern bool ConsoleProgram;

// The exit code the normal exit ends the process with.
extern std::int32_t ExitCode;

// A module of the program with its start-up and finish steps (either may be none).
struct RuntimeModule {
  const char* Name;
  void (*Start)();
  void (*Finish)();
};

// Puts the standard streams on the process's handles, then runs each module's start-up step in
// the given order. The modules' finish steps run in reverse order at exit.
void RuntimeStart(std::span<const RuntimeModule> modules);

// The normal exit: writes the run-time error line if one is pending, runs the finish steps in
// reverse order, closes standard input, output and error, and ends the process with `code`.
// Safe to call from any thread; the first caller ends the process.
[[noreturn]] void RuntimeExit(std::int32_t code);

// Ends the program with a run-time error: the error line "Runtime error NNN at XXXXXXXX" on the
// standard output handle, then the normal exit with `code` as exit code.
[[noreturn]] void RunError(std::int32_t code, std::uintptr_t address);

// After a stream statement: a pending I/O error ends the program with a run-time error at the
// caller's address.
void IoCheck();

// The error line for an error code and code address, without its CR LF.
std::array<char, 29> RunErrorLine(std::int32_t code, std::uintptr_t address);

}  // namespace console
