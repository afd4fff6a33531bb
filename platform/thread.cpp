// Threads for the player on POSIX threads: start, a moderate real-time priority, timed wait,
// sleep.
#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <new>
#include <thread>

namespace platform {
namespace {

// The procedure pointer travels as the thread's argument and is cast back here; the thread's
// result is always null.
void* Run(void* procedure) {
  reinterpret_cast<void (*)()>(procedure)();
  return nullptr;
}

// A procedure with its context, handed to the new thread, which frees it.
struct Call {
  void (*procedure)(void*);
  void* context;
};

void* RunWithContext(void* call) {
  // Copies the call before deleting it, so the heap block is freed before the procedure runs,
  // however long that takes.
  const Call copy = *static_cast<Call*>(call);
  delete static_cast<Call*>(call);
  copy.procedure(copy.context);
  return nullptr;
}

bool Started(ThreadHandle& thread, void* (*run)(void*), void* argument) {
  pthread_t id{};
  if (pthread_create(&id, nullptr, run, argument) != 0) return false;
  // The handle is filled only after pthread_create succeeds; on failure it keeps what it held.
  thread.Id = static_cast<std::uintptr_t>(id);
  thread.Running = true;
  return true;
}

}  // namespace

bool StartThread(ThreadHandle& thread, void (*procedure)()) {
  return Started(thread, Run, reinterpret_cast<void*>(procedure));
}

bool StartThread(ThreadHandle& thread, void (*procedure)(void*), void* context) {
  auto* call = new (std::nothrow) Call{procedure, context};
  if (call == nullptr) return false;
  if (Started(thread, RunWithContext, call)) return true;
  // No thread started, so nothing else will free the call; it is deleted here.
  delete call;
  return false;
}

void RaiseThreadPriority(const ThreadHandle& thread) {
  if (!thread.Running) return;
  sched_param param{};
  // Capped at the system's SCHED_FIFO maximum; a refused request is ignored.
  param.sched_priority = std::min(kPlayerPriority, sched_get_priority_max(SCHED_FIFO));
  pthread_setschedparam(static_cast<pthread_t>(thread.Id), SCHED_FIFO, &param);
}

bool WaitForThread(ThreadHandle& thread, std::chrono::milliseconds timeout) {
  if (!thread.Running) return true;
  timespec deadline{};
  // The join wants an absolute CLOCK_REALTIME deadline: now plus the timeout, nanoseconds carried,
  // e.g. 0.95 s plus 100 ms gives tv_sec + 1 and 50,000,000 ns.
  clock_gettime(CLOCK_REALTIME, &deadline);
  const auto ms = timeout.count();
  deadline.tv_sec += static_cast<time_t>(ms / 1000);
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000;
  if (deadline.tv_nsec >= 1'000'000'000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000;
  }
  const auto id = static_cast<pthread_t>(thread.Id);
  const bool ended = pthread_timedjoin_np(id, nullptr, &deadline) == 0;
  // A thread still running is detached, so its resources go once it ends.
  if (!ended) pthread_detach(id);
  thread = {};
  return ended;
}

void SleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace platform
