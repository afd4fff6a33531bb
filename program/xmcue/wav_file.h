// The header of a 16-bit stereo PCM WAV file, the format the player feeds the sound card in (at
// 48000 frames a second, or the rate a render chooses); the sample data follows it unchanged.
#pragma once

#include <array>
#include <cstdint>

namespace xmcue {

inline constexpr std::size_t kWavHeaderBytes = 44;
inline constexpr std::uint32_t kWavFrameBytes = 4;
// The most frames a WAV file can hold: its sizes are 32-bit.
inline constexpr std::uint64_t kMaxWavFrames = (0xFFFFFFFFull - (kWavHeaderBytes - 8)) / kWavFrameBytes;

// The RIFF header for `frames` stereo frames (at most kMaxWavFrames) at `rate` frames a second.
std::array<std::uint8_t, kWavHeaderBytes> WavHeader(std::uint64_t frames, std::uint32_t rate);

}  // namespace xmcue
