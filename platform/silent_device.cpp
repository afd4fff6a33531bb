// A device that plays nothing but reports its position like a sound card, from the monotonic
// clock: for machines without a sound card, and for tests of everything above the device.
#include <chrono>

#include "platform/audio_device.h"
#include "platform/clock.h"

namespace platform {
namespace {

class SilentDevice final : public AudioDevice {
 public:
  explicit SilentDevice(std::uint32_t rate) : rate_(rate) {}
  bool Start(std::span<const std::uint8_t>, std::uint32_t) override {
    start_ = ClockNow();
    started_ = true;
    return true;
  }
  std::uint32_t BytesPlayed() override {
    if (!started_) return 0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(ClockNow() - start_);
    const std::uint64_t frames = static_cast<std::uint64_t>(elapsed.count()) * rate_ / 1'000'000'000u;
    return static_cast<std::uint32_t>(frames * kAudioFrameBytes);
  }
  void BlockRendered(std::uint32_t) override {}
  void Reset() override { started_ = false; }

 private:
  std::uint32_t rate_;
  ClockTime start_;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<AudioDevice> OpenSilentDevice(const AudioFormat& format) {
  return std::make_unique<SilentDevice>(format.Rate);
}

}  // namespace platform
