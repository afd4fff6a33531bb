// The block's 32-bit sums as 16-bit little-endian samples at the master volume, with the sums
// of their magnitudes for the levels.
#pragma once

#include <cstdint>

#include "player/render_block.h"

namespace player {

// Converts the 2 x kBlockFrames sums at `mix` (left and right alternating) into as many 16-bit
// little-endian samples at `out`, each SampleMagnitude(s, gain) with the sign of s, and adds
// the magnitudes of the left samples to sums[0], of the right ones to sums[1]. Takes the
// widest form the processor has.
void ConvertBlock(const std::int32_t* mix, std::uint8_t* out, std::uint32_t gain, std::uint32_t sums[2]);

// The forms on their own; the wide ones return false, having done nothing, where they cannot
// serve: without their instructions, and for AVX2 above unity gain (kUnityGain).
void ConvertBlockPortable(const std::int32_t* mix, std::uint8_t* out, std::uint32_t gain, std::uint32_t sums[2]);
bool ConvertBlockAvx2(const std::int32_t* mix, std::uint8_t* out, std::uint32_t gain, std::uint32_t sums[2]);
bool ConvertBlockAvx512(const std::int32_t* mix, std::uint8_t* out, std::uint32_t gain, std::uint32_t sums[2]);

}  // namespace player
