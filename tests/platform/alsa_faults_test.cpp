// The ALSA sound card when the driver fails in the middle of playback: writes and position
// queries that return an underrun, a suspend or a lost device are recovered from, or end in
// silence; no call blocks or spins. The errors are injected by wrapping the two ALSA calls,
// around ALSA's own "null" PCM, which needs no sound card.
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/audio_device.h"

namespace {

// While set, the wrapped call returns this error instead of doing its work: from call `from` on,
// for `count` calls (0: for good).
struct Injected {
  std::atomic<int> error{0};
  std::atomic<int> from{0};
  std::atomic<int> count{0};
  std::atomic<int> calls{0};

  bool Fails() {
    const int call = calls++;
    return error != 0 && call >= from && (count == 0 || call < from + count);
  }
  void Arm(int e, int first, int times) {
    calls = 0;
    from = first;
    count = times;
    error = e;
  }
};

Injected write_fault;
Injected delay_fault;

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t size) {
  using Write = snd_pcm_sframes_t (*)(snd_pcm_t*, const void*, snd_pcm_uframes_t);
  static const Write real = Real<Write>("snd_pcm_writei");
  if (write_fault.Fails()) return write_fault.error;
  return real(pcm, buffer, size);
}

extern "C" int snd_pcm_delay(snd_pcm_t* pcm, snd_pcm_sframes_t* delay) {
  using Delay = int (*)(snd_pcm_t*, snd_pcm_sframes_t*);
  static const Delay real = Real<Delay>("snd_pcm_delay");
  if (delay_fault.Fails()) return delay_fault.error;
  return real(pcm, delay);
}

namespace {

constexpr platform::AudioFormat kFormat{48000, 1024, 16};
constexpr std::uint32_t kBlockBytes = kFormat.BlockFrames * platform::kAudioFrameBytes;
constexpr std::uint32_t kRingBytes = kFormat.RingBlocks * kBlockBytes;

class AlsaFaultsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    write_fault.Arm(0, 0, 0);
    delay_fault.Arm(0, 0, 0);
  }
};

TEST_F(AlsaFaultsTest, ErrorsInTheMiddleOfPlaybackEndInRecoveryOrSilence) {
  struct Case {
    const char* name;
    Injected& fault;
    int error;
    int times;      // 0: the call fails for good
    bool recovers;  // the position moves on once the player goes on rendering
  };
  const Case cases[] = {
      {"an underrun on a write", write_fault, -EPIPE, 1, true},
      {"a suspend on a write", write_fault, -ESTRPIPE, 1, true},
      {"writes failing for good", write_fault, -EIO, 0, false},
      {"an underrun on a position query", delay_fault, -EPIPE, 1, true},
      {"position queries failing for good", delay_fault, -EBADFD, 0, true},
      {"both failing for good", write_fault, -ENODEV, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<platform::AudioDevice> device = platform::OpenAlsaDevice("null", kFormat);
    ASSERT_NE(device, nullptr);
    std::vector<std::uint8_t> ring(kRingBytes, 0);
    ASSERT_TRUE(device->Start(ring, kBlockBytes));
    // The player's loop: ask for the position, render the blocks it has left behind. The null
    // PCM is played at the clock's pace, so each poll waits a little.
    std::uint32_t rendered_to = 0;  // blocks rendered again so far
    auto play = [&](int polls) {
      for (int i = 0; i < polls; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::uint32_t played = device->BytesPlayed();
        EXPECT_EQ(played % platform::kAudioFrameBytes, 0u);
        for (; rendered_to < played / kBlockBytes && rendered_to < 1000000; ++rendered_to) {
          device->BlockRendered(rendered_to % 16);
        }
      }
    };
    play(20);
    const std::uint32_t before = device->BytesPlayed();
    c.fault.Arm(c.error, 0, c.times);
    if (&c.fault == &write_fault && c.error == -ENODEV) delay_fault.Arm(-ENODEV, 0, 0);
    play(40);
    const std::uint32_t during = device->BytesPlayed();
    play(40);
    const std::uint32_t after = device->BytesPlayed();
    EXPECT_GT(c.fault.calls, 0) << "the failing call was never made";
    if (c.recovers) {
      EXPECT_GT(after, before);
    } else {
      // What it took before plays out; then the position stands still.
      EXPECT_GE(after, during);
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      const std::uint32_t played_out = device->BytesPlayed();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(device->BytesPlayed(), played_out) << "a device that takes nothing more plays nothing more";
    }
    device->Reset();
    write_fault.Arm(0, 0, 0);
    delay_fault.Arm(0, 0, 0);
  }
}

}  // namespace
