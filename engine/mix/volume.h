// The output volume: levels 0 (silent) to 25 (full) in steps of 2 dB, and the gain by which the
// conversion to 16-bit samples scales the mix at each.
#pragma once

#include <cstdint>

namespace player {

inline constexpr std::uint32_t kUnityGain = 32768;
inline constexpr std::uint32_t kFullVolume = 25;

// The output gain of a volume level: 0 silences, 1..25 go up in steps of 2 dB to unity
// (32768); levels above 25 count as 25.
std::uint32_t VolumeGain(std::uint32_t level);

}  // namespace player
