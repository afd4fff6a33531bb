// A sound card for tests: it plays the ring only when the test advances its clock, waits for
// the player to render each block it has left, and keeps every byte it played.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio_device.h"

namespace test_support {

class VirtualAudioDevice {
 public:
  // A device handle for the player; it plays this virtual device's ring.
  std::unique_ptr<platform::AudioDevice> Open();

  // Plays `frames` frames and returns once the player has rendered every block the device has
  // left (or after a second, or at once when the device was reset).
  void Advance(std::uint32_t frames);
  // Every byte played so far.
  std::vector<std::uint8_t> Heard() const;

  bool refuse_start = false;   // Start fails, as a device that did not open
  std::atomic<int> opened{0};  // handles the player opened
  std::atomic<bool> started{false};
  std::atomic<bool> reset{false};

 private:
  class Handle;
  friend class Handle;

  std::atomic<std::uint64_t> position_{0};  // bytes played since Start
  std::atomic<std::uint64_t> rendered_{0};  // blocks rendered anew since Start
  const std::uint8_t* ring_ = nullptr;
  std::size_t ring_bytes_ = 0;
  std::uint32_t block_bytes_ = 0;
  mutable std::mutex heard_mutex_;
  std::vector<std::uint8_t> heard_;
};

}  // namespace test_support
