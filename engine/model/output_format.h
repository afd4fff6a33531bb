// What the player delivers to the sound card: 48000 frames a second of 16-bit stereo, rendered
// in blocks of 1024 frames into a ring of 16 blocks that the card plays over and over. A song
// can be rendered at another rate (Song::OutputRate); blocks and ring stay counted in frames.
#pragma once

#include <cstdint>

namespace player {

inline constexpr std::uint32_t kOutputRate = 48000;       // frames a second, unless a song chooses another
inline constexpr std::uint32_t kLowestOutputRate = 8000;  // the rates a song may choose
inline constexpr std::uint32_t kHighestOutputRate = 192000;
inline constexpr std::uint32_t kFrameBytes = 4;  // left, then right, signed 16-bit little-endian
inline constexpr std::uint32_t kBlockFrames = 1024;
inline constexpr std::uint32_t kBlockBytes = kBlockFrames * kFrameBytes;
inline constexpr std::uint32_t kRingBlocks = 16;
inline constexpr std::uint32_t kRingBytes = kRingBlocks * kBlockBytes;

}  // namespace player
