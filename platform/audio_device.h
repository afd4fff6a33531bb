// The sound card as the player needs it: a ring of output blocks played over and over, a count
// of the bytes played, and reset. Implementations: ALSA, a silent device paced by the clock,
// and a virtual device for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace platform {

// What a device plays: `Rate` frames a second, each interleaved signed 16-bit stereo
// (kAudioFrameBytes), from a ring of `RingBlocks` blocks of `BlockFrames` frames.
struct AudioFormat {
  std::uint32_t Rate;
  std::uint32_t BlockFrames;
  std::uint32_t RingBlocks;
};
inline constexpr std::uint32_t kAudioFrameBytes = 4;

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;

  // Starts playing `ring`, made of blocks of `block_bytes`, over and over from its first byte.
  // The ring stays in place until Reset. False when the device refuses.
  virtual bool Start(std::span<const std::uint8_t> ring, std::uint32_t block_bytes) = 0;
  // Bytes of the ring played since Start. It keeps growing across passes and wraps at 2^32.
  virtual std::uint32_t BytesPlayed() = 0;
  // The block of the ring at `index` holds new audio now.
  virtual void BlockRendered(std::uint32_t index) = 0;
  // Stops playing at once.
  virtual void Reset() = 0;
};

// The device named, for `format`: an ALSA PCM, or "silent"; null or "" is what the environment
// chooses, XMCUE_AUDIO_DEVICE, and when that is unset the ALSA PCM "default". Null when it
// cannot be opened (no sound card, busy, the format refused); nothing is printed.
std::unique_ptr<AudioDevice> OpenAudioDevice(const char* name, const AudioFormat& format);
std::unique_ptr<AudioDevice> OpenAlsaDevice(const char* pcm_name, const AudioFormat& format);
// Plays nothing, but reports its position like a sound card, in real time.
std::unique_ptr<AudioDevice> OpenSilentDevice(const AudioFormat& format);

// Makes OpenAudioDevice call `open` instead (a test's device); null restores the default.
void UseAudioDevices(std::unique_ptr<AudioDevice> (*open)());

}  // namespace platform
