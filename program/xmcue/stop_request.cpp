// Stop requests from the terminal's and the system's signals, delivered as control events, and
// the end by the same signal once a command has answered them.
#include "program/xmcue/stop_request.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "platform/process.h"

namespace xmcue {
namespace {

using std::chrono::milliseconds;

// A command answers a request within this time, at a point where it can stop cleanly;
// otherwise, blocked in an open, a read, a measurement or a device, it ends as the signal's
// default action ends it.
constexpr milliseconds kAnswerTime{100};
// Once a command has begun to answer, how long it may take to put its things in order.
constexpr milliseconds kOrderTime{3000};

constexpr std::uint32_t kNoRequest = ~std::uint32_t{0};
std::atomic<std::uint32_t> request{kNoRequest};
std::atomic<bool> answering{false};

// Control events as the signals they come from: SIGINT 2, SIGQUIT 3, SIGHUP 1, SIGTERM 15.
int ExitCodeFor(std::uint32_t kind) {
  switch (kind) {
    case platform::kCtrlCEvent: return 128 + 2;
    case platform::kCtrlBreakEvent: return 128 + 3;
    case platform::kCtrlCloseEvent: return 128 + 1;
    default: return 128 + 15;
  }
}

// Runs on the control handler's thread, which it keeps until the process ends.
bool OnControlEvent(std::uint32_t kind) {
  std::uint32_t none = kNoRequest;
  if (!request.compare_exchange_strong(none, kind)) return true;
  std::this_thread::sleep_for(kAnswerTime);
  if (answering.load()) std::this_thread::sleep_for(kOrderTime);
  platform::EndByControlEvent(request.load());
}

}  // namespace

void WatchStopRequests() { platform::InstallControlHandler(OnControlEvent); }

int StopRequestExitCode() {
  const std::uint32_t kind = request.load();
  if (kind == kNoRequest) return 0;
  answering.store(true);
  return ExitCodeFor(kind);
}

void EndOnStopRequest() {
  const std::uint32_t kind = request.load();
  if (kind == kNoRequest) return;
  std::fflush(nullptr);
  platform::EndByControlEvent(kind);
}

}  // namespace xmcue
