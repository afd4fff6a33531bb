// The sound card layer: ALSA's own "null" PCM (no sound card needed), a PCM that cannot be
// opened, and the silent device's real-time position.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/audio_device.h"

namespace {

using platform::AudioDevice;

constexpr platform::AudioFormat kFormat{48000, 1024, 16};
constexpr std::uint32_t kBlockBytes = kFormat.BlockFrames * platform::kAudioFrameBytes;
constexpr std::uint32_t kRingBytes = kFormat.RingBlocks * kBlockBytes;

// Runs `call` with standard error captured; returns what was written there.
template <typename Call>
std::string CaptureStderr(Call call) {
  char path[] = "/tmp/xmcue-stderr-XXXXXX";
  const int file = mkstemp(path);
  const int saved = dup(2);
  dup2(file, 2);
  call();
  dup2(saved, 2);
  close(saved);
  std::string text(static_cast<std::size_t>(lseek(file, 0, SEEK_END)), '\0');
  pread(file, text.data(), text.size(), 0);
  close(file);
  unlink(path);
  return text;
}

TEST(AlsaDeviceTest, PlaysTheRingThroughTheNullPcm) {
  std::unique_ptr<AudioDevice> device = platform::OpenAlsaDevice("null", kFormat);
  ASSERT_NE(device, nullptr);
  std::vector<std::uint8_t> ring(kRingBytes, 0);
  ASSERT_TRUE(device->Start(ring, kBlockBytes));
  // The null PCM consumes without pacing; the position must stay consistent with what was
  // handed over, and blocks rendered again are taken.
  std::uint32_t last = device->BytesPlayed();
  for (std::uint32_t i = 0; i < 64; ++i) {
    device->BlockRendered(i % 16);
    const std::uint32_t now = device->BytesPlayed();
    EXPECT_GE(now, last);
    EXPECT_EQ(now % platform::kAudioFrameBytes, 0u);
    last = now;
  }
  device->Reset();
}

TEST(AlsaDeviceTest, AMissingPcmFailsWithoutPrintingAnything) {
  std::unique_ptr<AudioDevice> device;
  const std::string printed = CaptureStderr([&] { device = platform::OpenAlsaDevice("xmcue_no_such_pcm", kFormat); });
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(printed, "");
}

TEST(AlsaDeviceTest, DefaultPcmOpensOrFailsQuietly) {
  std::unique_ptr<AudioDevice> device;
  // Without a sound card the open fails; with one it succeeds. Either way nothing is printed.
  EXPECT_EQ(CaptureStderr([&] { device = platform::OpenAlsaDevice("default", kFormat); }), "");
}

TEST(AudioDeviceTest, EnvironmentChoosesTheSilentDevice) {
  setenv("XMCUE_AUDIO_DEVICE", "silent", 1);
  std::unique_ptr<AudioDevice> device = platform::OpenAudioDevice(nullptr, kFormat);
  unsetenv("XMCUE_AUDIO_DEVICE");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->BytesPlayed(), 0u);  // not started
}

TEST(SilentDeviceTest, AdvancesInRealTime) {
  std::unique_ptr<AudioDevice> device = platform::OpenSilentDevice(kFormat);
  std::vector<std::uint8_t> ring(kRingBytes, 0);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(device->Start(ring, kBlockBytes));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::uint32_t played = device->BytesPlayed();
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  // Never ahead of the clock, and not far behind it.
  const double seconds = static_cast<double>(played) / (kFormat.Rate * platform::kAudioFrameBytes);
  EXPECT_LE(seconds, elapsed.count() / 1e6 + 0.001);
  EXPECT_GE(seconds, 0.19);
  device->Reset();
  EXPECT_EQ(device->BytesPlayed(), 0u);
}

}  // namespace
