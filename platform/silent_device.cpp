// A device that plays nothing but reports its position like a sound card, from the monotonic
// clock: for machines without a sound card, and for tests of everything above the device.
#include <chrono>

#include "platform/audio_device.h"
#include "platform/clock.h"
#include "player/output_format.h"

namespace platform {
namespace {

class SilentDevice final : public AudioDevice {
 public:
  bool Start(std::span<const std::uint8_t>, std::uint32_t) override {
    start_ = ClockNow();
    started_ = true;
    return true;
  }
  std::uint32_t BytesPlayed() override {
    if (!started_) return 0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(ClockNow() - start_);
    const std::uint64_t frames = static_cast<std::uint64_t>(elapsed.count()) * player::kOutputRate / 1'000'000'000u;
    return static_cast<std::uint32_t>(frames * player::kFrameBytes);
  }
  void BlockRendered(std::uint32_t) override {}
  void Reset() override { started_ = false; }

 private:
  ClockTime start_;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<AudioDevice> OpenSilentDevice() { return std::make_unique<SilentDevice>(); }

}  // namespace platform
