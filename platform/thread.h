// Threads for the player: start one, raise it to a moderate real-time priority where the
// system grants one, wait for its end with a time-out, and sleep.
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
// The real-time priority the player thread asks for (first in, first out, on a scale of 1 to
// 99): above every ordinary thread, below the system's interrupt threads and sound servers.
// The player's ring holds a third of a second, so it needs no more; and a thread that never
// blocks at this priority leaves the system's own threads their turn (the kernel also keeps a
// share of every second for ordinary threads).
inline constexpr int kPlayerPriority = 10;

// Real-time scheduling at kPlayerPriority where the system allows it; otherwise the thread
// keeps its priority, and nothing is said.
void RaiseThreadPriority(const ThreadHandle& thread);
// Waits until the thread has ended, at most `timeout`; true when it has. The handle is
// released either way.
bool WaitForThread(ThreadHandle& thread, std::chrono::milliseconds timeout);
void SleepFor(std::chrono::milliseconds duration);

}  // namespace platform
