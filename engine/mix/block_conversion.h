// Mixed frames' 32-bit sums as 16-bit little-endian samples at the master volume, with the sums
// of their magnitudes for the levels.
#pragma once

#include <cstdint>

#include "engine/model/output_format.h"
#include "engine/mix/volume.h"

namespace player {

// Turns one 32-bit mix sum into a 16-bit sample magnitude at `gain` (1..32768): the rounded
// quotient by 16320, limited to 32767, scaled by gain / 32768.
inline std::uint32_t SampleMagnitude(std::int32_t sum, std::uint32_t gain) {
  const std::uint32_t magnitude = sum < 0 ? 0u - static_cast<std::uint32_t>(sum) : static_cast<std::uint32_t>(sum);
  std::uint32_t m = magnitude / 16320 + (magnitude % 16320 >= 8160 ? 1 : 0);
  if (m >= 32768) m = 32767;
  return (m * gain) >> 15;
}

// Converts the 2 x `frames` sums at `mix` (left and right alternating) into as many 16-bit
// little-endian samples at `out`, each SampleMagnitude(s, gain) with the sign of s, and adds
// the magnitudes of the left samples to sums[0], of the right ones to sums[1]. Takes the
// widest form the processor has.
void ConvertBlock(const std::int32_t* mix, std::uint8_t* out, std::uint32_t frames, std::uint32_t gain,
                  std::uint32_t sums[2]);

// The forms on their own: the scalar one sum by sum, the portable one serving every gain; the
// wide ones return false, having done nothing, where they cannot serve: without their
// instructions, and for AVX2 above unity gain (kUnityGain).
void ConvertBlockScalar(const std::int32_t* mix, std::uint8_t* out, std::uint32_t frames, std::uint32_t gain,
                        std::uint32_t sums[2]);
void ConvertBlockPortable(const std::int32_t* mix, std::uint8_t* out, std::uint32_t frames, std::uint32_t gain,
                          std::uint32_t sums[2]);
bool ConvertBlockAvx2(const std::int32_t* mix, std::uint8_t* out, std::uint32_t frames, std::uint32_t gain,
                      std::uint32_t sums[2]);
bool ConvertBlockAvx512(const std::int32_t* mix, std::uint8_t* out, std::uint32_t frames, std::uint32_t gain,
                        std::uint32_t sums[2]);

}  // namespace player
