// The program runtime: module start-up in order and finish steps in reverse, the normal exit,
// IoCheck and the run-time error report.
#include "console/runtime.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "console/text_stream.h"
#include "platform/process.h"

namespace console {

bool ConsoleProgram = false;
std::int32_t ExitCode = 0;

namespace {

std::span<const RuntimeModule> started_modules;
std::int32_t error_code = 0;
std::uintptr_t error_address = 0;
bool error_pending = false;
std::atomic<std::thread::id> exiting{};

}  // namespace

std::array<char, 29> RunErrorLine(std::int32_t code, std::uintptr_t address) {
  std::array<char, 40> text{};
  std::snprintf(text.data(), text.size(), "Runtime error %3d at %08X", static_cast<int>(code % 1000),
                static_cast<unsigned>(address & 0xFFFFFFFFu));
  std::array<char, 29> line{};
  std::copy_n(text.begin(), line.size(), line.begin());
  return line;
}

void RuntimeStart(std::span<const RuntimeModule> modules) {
  AssignStandard(Input, 0);
  AssignStandard(Output, 1);
  AssignStandard(ErrOutput, 2);
  started_modules = modules;
  for (const RuntimeModule& module : modules) {
    if (module.Start != nullptr) module.Start();
  }
}

void RuntimeExit(std::int32_t code) {
  // One exit at a time: a second thread waits here until the first has ended the process.
  std::thread::id none{};
  if (!exiting.compare_exchange_strong(none, std::this_thread::get_id()) &&
      exiting.load() != std::this_thread::get_id()) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  ExitCode = code;
  if (error_pending) {
    error_pending = false;
    // What the output stream still holds comes first, then the error line.
    if (Output.Mode == StreamOutput && Output.BufferPos > 0 && Output.TransferOp != nullptr) {
      Output.TransferOp(Output);
    }
    const auto line = RunErrorLine(error_code, error_address);
    platform::WriteHandle(platform::StandardHandle(1), line.data(), line.size());
    platform::WriteHandle(platform::StandardHandle(1), "\r\n", 2);
  }
  for (auto module = started_modules.rbegin(); module != started_modules.rend(); ++module) {
    if (module->Finish != nullptr) module->Finish();
  }
  for (TextStream* stream : {&Input, &Output, &ErrOutput}) {
    if (stream->Mode != StreamClosed) StreamClose(*stream);
  }
  platform::ExitProcess(ExitCode);
}

void RunError(std::int32_t code, std::uintptr_t address) {
  error_code = code;
  error_address = address;
  error_pending = true;
  RuntimeExit(code);
}

[[gnu::noinline]] void IoCheck() {
  const std::int32_t code = PendingIoError;
  if (code == 0) return;
  PendingIoError = 0;
  RunError(code, reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
}

}  // namespace console
