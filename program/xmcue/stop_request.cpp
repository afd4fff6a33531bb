// Stop requests from the terminal's and the system's signals, delivered as control events.
#include "program/xmcue/stop_request.h"

#include <atomic>
#include <cstdint>

#include "platform/process.h"

namespace xmcue {
namespace {

std::atomic<int> exit_code{0};

// Control events as the signals they come from: SIGINT 2, SIGQUIT 3, SIGHUP 1, SIGTERM 15.
int ExitCodeFor(std::uint32_t kind) {
  switch (kind) {
    case platform::kCtrlCEvent: return 128 + 2;
    case platform::kCtrlBreakEvent: return 128 + 3;
    case platform::kCtrlCloseEvent: return 128 + 1;
    default: return 128 + 15;
  }
}

bool OnControlEvent(std::uint32_t kind) {
  int none = 0;
  exit_code.compare_exchange_strong(none, ExitCodeFor(kind));
  return true;
}

}  // namespace

void WatchStopRequests() { platform::InstallControlHandler(OnControlEvent); }

int StopRequestExitCode() { return exit_code.load(); }

}  // namespace xmcue
