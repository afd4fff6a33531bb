// The header of a stereo WAV file in the two sample formats a render writes: 16-bit PCM, the
// format the player feeds the sound card in, and 32-bit float, the same sound before rounding.
// The sample data follows the header unchanged, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace xmcue {

enum class WavSamples : std::uint8_t {
  kInt16,    // PCM (format tag 1), 4 bytes a frame, 44-byte header
  kFloat32,  // IEEE float (format tag 3) in -1 .. 1, 8 bytes a frame, 58-byte header with a fact chunk
};

inline constexpr std::size_t kWavHeaderBytes = 44;
inline constexpr std::uint32_t kWavFrameBytes = 4;
inline constexpr std::size_t kFloatWavHeaderBytes = 58;
inline constexpr std::uint32_t kFloatWavFrameBytes = 8;

constexpr std::size_t WavHeaderBytes(WavSamples samples) {
  return samples == WavSamples::kFloat32 ? kFloatWavHeaderBytes : kWavHeaderBytes;
}
constexpr std::uint32_t WavFrameBytes(WavSamples samples) {
  return samples == WavSamples::kFloat32 ? kFloatWavFrameBytes : kWavFrameBytes;
}
// The most frames a WAV file can hold: its sizes are 32-bit.
constexpr std::uint64_t MaxWavFrames(WavSamples samples) {
  return (0xFFFFFFFFull - (WavHeaderBytes(samples) - 8)) / WavFrameBytes(samples);
}
inline constexpr std::uint64_t kMaxWavFrames = MaxWavFrames(WavSamples::kInt16);

// The RIFF header for `frames` stereo frames (at most MaxWavFrames) at `rate` frames a second.
std::vector<std::uint8_t> WavHeader(std::uint64_t frames, std::uint32_t rate, WavSamples samples = WavSamples::kInt16);

}  // namespace xmcue
