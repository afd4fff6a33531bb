// Process end, the standard handles and terminal signals as control events.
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

std::array<std::atomic<void (*)()>, 8> exit_hooks{};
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

sigset_t ControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const auto& s : kControlSignals) sigaddset(&set, s.signal);
  return set;
}

void WaitForControlSignals() {
  const sigset_t set = ControlSignals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    std::uint32_t kind = kCtrlShutdownEvent;
    for (const auto& s : kControlSignals) {
      if (s.signal == signal) kind = s.kind;
    }
    const ControlHandler handler = control_handler.load();
    if (handler != nullptr && handler(kind)) continue;
    // The default action: put the terminal back, then let the signal end the process.
    RunProcessExitHooks();
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal);
    _exit(128 + signal);
  }
}

}  // namespace

void AtProcessExit(void (*hook)()) {
  static std::atomic<bool> registered{false};
  if (!registered.exchange(true)) std::atexit(RunProcessExitHooks);
  for (auto& slot : exit_hooks) {
    void (*empty)() = nullptr;
    if (slot.load() == hook || slot.compare_exchange_strong(empty, hook)) return;
  }
}

void RunProcessExitHooks() {
  if (hooks_ran.exchange(true)) return;
  for (auto& slot : exit_hooks) {
    if (auto hook = slot.load()) hook();
  }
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
  const sigset_t set = ControlSignals();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
  std::thread(WaitForControlSignals).detach();
  return true;
}

}  // namespace platform
