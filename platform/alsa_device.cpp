// The sound card through ALSA: S16_LE, two channels, at the format's rate. The device's own
// buffer holds up to the format's ring of blocks; each block is handed over once it has been rendered anew, and the
// position is what the device has consumed, but never ahead of the clock: a PCM that takes data
// faster than real time (the null PCM never starts and reports nothing queued) is played at the
// clock's pace. Underruns are recovered and playback goes on.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/audio_device.h"
#include "platform/clock.h"

namespace platform {
namespace {

// ALSA reports problems on stderr unless told otherwise; the player reports them as results.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(Quiet); });
}

class AlsaDevice final : public AudioDevice {
 public:
  AlsaDevice(snd_pcm_t* pcm, const AudioFormat& format) : pcm_(pcm), format_(format) {}
  ~AlsaDevice() override { snd_pcm_close(pcm_); }

  bool Configure();
  bool Start(std::span<const std::uint8_t> ring, std::uint32_t block_bytes) override;
  std::uint32_t BytesPlayed() override;
  void BlockRendered(std::uint32_t index) override;
  void Reset() override { snd_pcm_drop(pcm_); }

 private:
  void Pump();
  void Recover(int error);
  std::uint64_t Paced(std::uint64_t consumed);

  snd_pcm_t* pcm_;
  AudioFormat format_;
  snd_pcm_uframes_t buffer_frames_ = 0;
  std::span<const std::uint8_t> ring_;
  std::uint32_t block_frames_ = format_.BlockFrames;
  std::uint32_t blocks_ = 0;
  std::array<bool, 64> fresh_{};      // rendered anew since it was last handed to the device
  std::uint64_t frames_written_ = 0;  // frames handed to the device since Start
  // The clock's position: `clock_frames_` at `clock_time_`, moved back to the device's whenever
  // the device is behind, so that a sound card's own pace always wins.
  ClockTime clock_time_;
  std::uint64_t clock_frames_ = 0;
};

bool AlsaDevice::Configure() {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  const snd_pcm_uframes_t ring_frames = snd_pcm_uframes_t{format_.RingBlocks} * format_.BlockFrames;
  snd_pcm_uframes_t buffer = ring_frames;
  snd_pcm_uframes_t period = format_.BlockFrames;
  if (snd_pcm_hw_params_any(pcm_, hw) < 0 ||
      snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16_LE) < 0 ||
      snd_pcm_hw_params_set_channels(pcm_, hw, 2) < 0 || snd_pcm_hw_params_set_rate(pcm_, hw, format_.Rate, 0) < 0) {
    return false;
  }
  snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer);
  snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, nullptr);
  if (snd_pcm_hw_params(pcm_, hw) < 0) return false;
  snd_pcm_hw_params_get_buffer_size(hw, &buffer_frames_);

  // Start once the first ring's worth, or all the device takes, has been handed over.
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  snd_pcm_sw_params_current(pcm_, sw);
  snd_pcm_sw_params_set_start_threshold(pcm_, sw, std::min(buffer_frames_, ring_frames));
  return snd_pcm_sw_params(pcm_, sw) >= 0;
}

bool AlsaDevice::Start(std::span<const std::uint8_t> ring, std::uint32_t block_bytes) {
  if (block_bytes == 0 || ring.size() % block_bytes != 0 || ring.size() / block_bytes > fresh_.size()) return false;
  ring_ = ring;
  block_frames_ = block_bytes / kAudioFrameBytes;
  blocks_ = static_cast<std::uint32_t>(ring.size() / block_bytes);
  frames_written_ = 0;
  clock_time_ = ClockNow();
  clock_frames_ = 0;
  std::fill(fresh_.begin(), fresh_.end(), true);  // the whole ring is rendered before the start
  if (snd_pcm_prepare(pcm_) < 0) return false;
  Pump();
  return frames_written_ > 0;
}

// Hands the device every block it has room for, in ring order, as long as each has been
// rendered anew; a block the device takes only in part is finished on a later call.
void AlsaDevice::Pump() {
  while (blocks_ > 0) {
    const std::uint64_t block = frames_written_ / block_frames_;
    const auto slot = static_cast<std::uint32_t>(block % blocks_);
    if (!fresh_[slot]) return;
    const auto done = static_cast<std::uint32_t>(frames_written_ % block_frames_);
    const std::uint8_t* data =
        ring_.data() + (static_cast<std::size_t>(slot) * block_frames_ + done) * kAudioFrameBytes;
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data, block_frames_ - done);
    if (n == -EAGAIN || n == 0) return;
    if (n < 0) {
      Recover(static_cast<int>(n));
      return;
    }
    frames_written_ += static_cast<std::uint64_t>(n);
    if (frames_written_ % block_frames_ == 0) fresh_[slot] = false;
  }
}

// After an underrun or a suspend the device is empty: it plays the ring as it stands from
// the next block on, so that the position moves again.
void AlsaDevice::Recover(int error) {
  if (snd_pcm_recover(pcm_, error, 1) < 0) return;
  frames_written_ -= frames_written_ % block_frames_;
  std::fill(fresh_.begin(), fresh_.end(), true);
}

std::uint32_t AlsaDevice::BytesPlayed() {
  Pump();
  snd_pcm_sframes_t delay = 0;
  if (const int error = snd_pcm_delay(pcm_, &delay); error < 0) {
    Recover(error);
    Pump();
    delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0) delay = 0;
  }
  const std::uint64_t queued =
      std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::max<snd_pcm_sframes_t>(delay, 0)), 0, frames_written_);
  return static_cast<std::uint32_t>(Paced(frames_written_ - queued) * kAudioFrameBytes);
}

// The frames consumed, as far as the clock allows since Start: a device that keeps up with the
// clock or lags it is reported as it is; one ahead of it by more than a period's steps is held
// to real time, so that the ring is played, not swallowed whole at once.
std::uint64_t AlsaDevice::Paced(std::uint64_t consumed) {
  const ClockTime now = ClockNow();
  constexpr std::uint64_t kNanoseconds = 1'000'000'000u;
  const auto elapsed =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - clock_time_).count());
  const std::uint64_t clock =
      clock_frames_ + elapsed / kNanoseconds * format_.Rate + elapsed % kNanoseconds * format_.Rate / kNanoseconds;
  if (consumed <= clock) {
    clock_time_ = now;
    clock_frames_ = consumed;
    return consumed;
  }
  // How far a device may seem ahead of the clock before it counts as not pacing itself: the
  // position of a sound card moves in steps of its period.
  return std::min(consumed, clock + 2 * std::uint64_t{format_.BlockFrames});
}

void AlsaDevice::BlockRendered(std::uint32_t index) {
  if (index < blocks_) fresh_[index] = true;
  Pump();
}

}  // namespace

std::unique_ptr<AudioDevice> OpenAlsaDevice(const char* pcm_name, const AudioFormat& format) {
  SilenceAlsa();
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, pcm_name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
  auto device = std::make_unique<AlsaDevice>(pcm, format);
  if (!device->Configure()) return nullptr;
  return device;
}

namespace {
std::unique_ptr<AudioDevice> (*device_opener)() = nullptr;  // a test's device, when set
}  // namespace

void UseAudioDevices(std::unique_ptr<AudioDevice> (*open)()) { device_opener = open; }

std::unique_ptr<AudioDevice> OpenAudioDevice(const char* name, const AudioFormat& format) {
  if (device_opener != nullptr) return device_opener();
  if (name == nullptr || *name == '\0') name = std::getenv("XMCUE_AUDIO_DEVICE");
  if (name == nullptr || *name == '\0') name = "default";
  if (std::strcmp(name, "silent") == 0) return OpenSilentDevice(format);
  return OpenAlsaDevice(name, format);
}

}  // namespace platform
