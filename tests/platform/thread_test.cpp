// The player thread's priority: real-time at a moderate level where the system grants it,
// and unchanged, without a word, where it does not.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>

#include "platform/thread.h"

namespace platform {
namespace {

std::atomic<bool> release{false};

void WaitForRelease() {
  while (!release.load()) SleepFor(std::chrono::milliseconds(1));
}

TEST(PlayerThread, AsksForAModeratePriorityOnly) {
  release = false;
  ThreadHandle thread;
  ASSERT_TRUE(StartThread(thread, WaitForRelease));
  RaiseThreadPriority(thread);
  int policy = 0;
  sched_param param{};
  ASSERT_EQ(pthread_getschedparam(static_cast<pthread_t>(thread.Id), &policy, &param), 0);
  if (policy == SCHED_FIFO) {
    EXPECT_EQ(param.sched_priority, kPlayerPriority);
  } else {
    EXPECT_EQ(policy, SCHED_OTHER) << "without the right to real-time scheduling the thread keeps its own";
  }
  release = true;
  EXPECT_TRUE(WaitForThread(thread, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace platform
