// A sound card for tests: it plays the ring only when the test advances its clock, waits for
// the player to render each block it has left, and keeps every byte it played.
#include "support/virtual_audio_device.h"

#include <chrono>
#include <thread>

#include "engine/model/output_format.h"

namespace test_support {

class VirtualAudioDevice::Handle final : public platform::AudioDevice {
 public:
  explicit Handle(VirtualAudioDevice& device) : device_(device) {}

  bool Start(std::span<const std::uint8_t> ring, std::uint32_t block_bytes) override {
    if (device_.refuse_start) return false;
    device_.ring_ = ring.data();
    device_.ring_bytes_ = ring.size();
    device_.block_bytes_ = block_bytes;
    device_.position_ = 0;
    device_.rendered_ = 0;
    device_.reset = false;
    device_.started = true;
    return true;
  }
  std::uint32_t BytesPlayed() override { return static_cast<std::uint32_t>(device_.position_.load()); }
  void BlockRendered(std::uint32_t) override { device_.rendered_.fetch_add(1, std::memory_order_release); }
  void Reset() override {
    device_.reset = true;
    device_.started = false;
  }

 private:
  VirtualAudioDevice& device_;
};

std::unique_ptr<platform::AudioDevice> VirtualAudioDevice::Open() {
  ++opened;
  return std::make_unique<Handle>(*this);
}

void VirtualAudioDevice::Advance(std::uint32_t frames) {
  if (!started) return;
  {
    std::lock_guard lock(heard_mutex_);
    std::uint64_t at = position_.load();
    for (std::uint64_t i = 0; i < std::uint64_t{frames} * player::kFrameBytes; ++i, ++at) {
      heard_.push_back(ring_[at % ring_bytes_]);
    }
    position_.store(at);
  }
  // Every block the device has finished is rendered anew before the test goes on.
  const std::uint64_t finished = position_.load() / block_bytes_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (rendered_.load(std::memory_order_acquire) < finished && !reset &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::vector<std::uint8_t> VirtualAudioDevice::Heard() const {
  std::lock_guard lock(heard_mutex_);
  return heard_;
}

}  // namespace test_support
