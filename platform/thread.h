// Threads for the player: start one, raise it to the highest priority the system grants,
// wait for its end with a time-out, and sleep.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

struct ThreadHandle {
  std::uintptr_t Id = 0;
  bool Running = false;
};

// Starts `procedure` on a new thread. False when no thread could be created.
bool StartThread(ThreadHandle& thread, void (*procedure)());
// Starts `procedure(context)` on a new thread. False when no thread could be created.
bool StartThread(ThreadHandle& thread, void (*procedure)(void*), void* context);
// Real-time scheduling where the system allows it; otherwise the thread keeps its priority.
void RaiseThreadPriority(const ThreadHandle& thread);
// Waits until the thread has ended, at most `timeout`; true when it has. The handle is
// released either way.
bool WaitForThread(ThreadHandle& thread, std::chrono::milliseconds timeout);
void SleepFor(std::chrono::milliseconds duration);

}  // namespace platform
