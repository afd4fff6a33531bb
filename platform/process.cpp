// Process end, the standard handles, terminal signals as control events, and stops from the
// terminal (Ctrl+Z) with the terminal put back before and taken again after.
#include "platform/process.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace platform {
namespace {

using Hooks = std::array<std::atomic<void (*)()>, 8>;
Hooks exit_hooks{};
Hooks stop_hooks{};
Hooks continue_hooks{};
std::atomic<bool> hooks_ran{false};
std::atomic<ControlHandler> control_handler{nullptr};

struct SignalKind {
  int signal;
  std::uint32_t kind;
};
constexpr std::array<SignalKind, 4> kControlSignals = {{
    {SIGINT, kCtrlCEvent},
    {SIGQUIT, kCtrlBreakEvent},
    {SIGHUP, kCtrlCloseEvent},
    {SIGTERM, kCtrlShutdownEvent},
}};

// The control signals, and the stop from the terminal and the continue after it.
sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const auto& s : kControlSignals) sigaddset(&set, s.signal);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  return set;
}

void AddHook(Hooks& hooks, void (*hook)()) {
  for (auto& slot : hooks) {
    void (*empty)() = nullptr;
    if (slot.load() == hook || slot.compare_exchange_strong(empty, hook)) return;
  }
}

void RunHooks(const Hooks& hooks) {
  for (const auto& slot : hooks) {
    if (auto hook = slot.load()) hook();
  }
}

// Lets `signal`, sent to this thread, take its default action: the process stops or ends.
void TakeDefaultAction(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  raise(signal);  // pending while blocked, delivered as it is unblocked
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  pthread_sigmask(SIG_BLOCK, &one, nullptr);
}

// Ctrl+Z: the terminal put back, the process stopped; once it continues (or when the system
// does not stop it, as in a process group that no shell watches) the terminal is taken again.
void StopProcess() {
  RunHooks(stop_hooks);
  TakeDefaultAction(SIGTSTP);
  RunHooks(continue_hooks);
}

void WaitForControlSignals() {
  const sigset_t set = WatchedSignals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (signal == SIGTSTP) {
      StopProcess();
      continue;
    }
    if (signal == SIGCONT) {  // continued by a shell's fg or bg after a stop from elsewhere
      RunHooks(continue_hooks);
      continue;
    }
    std::uint32_t kind = kCtrlShutdownEvent;
    for (const auto& s : kControlSignals) {
      if (s.signal == signal) kind = s.kind;
    }
    const ControlHandler handler = control_handler.load();
    if (handler != nullptr && handler(kind)) continue;
    EndByControlEvent(kind);
  }
}

}  // namespace

void AtProcessExit(void (*hook)()) {
  static std::atomic<bool> registered{false};
  if (!registered.exchange(true)) std::atexit(RunProcessExitHooks);
  AddHook(exit_hooks, hook);
}

void RunProcessExitHooks() {
  if (hooks_ran.exchange(true)) return;
  RunHooks(exit_hooks);
}

void AtProcessStop(void (*stop)(), void (*resume)()) {
  AddHook(stop_hooks, stop);
  AddHook(continue_hooks, resume);
}

void EndByControlEvent(std::uint32_t kind) {
  int signal = SIGTERM;
  for (const auto& s : kControlSignals) {
    if (s.kind == kind) signal = s.signal;
  }
  RunProcessExitHooks();
  TakeDefaultAction(signal);
  _exit(128 + signal);  // reached only when the signal is ignored
}

void ExitProcess(int code) {
  RunProcessExitHooks();
  _exit(code);
}

Handle StandardHandle(int which) { return which; }

bool WriteHandle(Handle handle, const void* bytes, std::size_t count) {
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t n = write(static_cast<int>(handle), p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

long ReadHandle(Handle handle, void* bytes, std::size_t count) {
  for (;;) {
    const ssize_t n = read(static_cast<int>(handle), bytes, count);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool InstallControlHandler(ControlHandler handler) {
  const bool first = control_handler.exchange(handler) == nullptr;
  if (!first) return true;
  const sigset_t set = WatchedSignals();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
  std::thread(WaitForControlSignals).detach();
  return true;
}

}  // namespace platform
