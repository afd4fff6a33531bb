// The render loop's part of the player: one block of output at a time from a loaded song.
#include "player/render_block.h"

#include <immintrin.h>

#include <algorithm>

#include "player/cpu_features.h"
#include "player/sequencer.h"

namespace player {

namespace {

// Level n is the integer nearest to 32768 x 10^(-(25 - n) / 10); level 0 holds 1.
constexpr std::uint16_t kVolumeTable[26] = {1,    130,  164,  207,  260,  328,   413,   519,   654,
                                            823,  1036, 1305, 1642, 2068, 2603,  3277,  4125,  5193,
                                            6538, 8231, 10362, 13045, 16423, 20675, 26029, 32768};

}  // namespace

std::uint32_t VolumeGain(std::uint32_t level) { return kVolumeTable[level > 25 ? 25 : level]; }

void ClearStats(RenderState& state) {
  state.StatsIndex = 0;
  state.ElapsedTime = 0;
  for (BlockStats& stats : state.StatsRing) {
    stats.BlockLevels = 0;
    stats.BlockPosition = 0;
  }
  std::fill_n(state.TitleText.begin(), 4, '\0');
}

namespace {

// Mixes a block's 1024 frames in chunks that end at tick boundaries. False when the song ended.
bool MixBlock(RenderState& state) {
  Song& song = state.song;
  const bool no_loop = state.NoLoop.load(std::memory_order_relaxed) != 0;
  std::uint32_t place = 0;
  std::uint32_t remaining = kBlockFrames;
  while (remaining > 0) {
    if (song.TickFramesLeft == 0 && SequenceTick(song, no_loop) == TickResult::kSongEnded) return false;
    const std::uint32_t n = std::min(song.TickFramesLeft, remaining);
    MixVoices(song, state.MixBuffer, place, n);
    // Whole milliseconds of this chunk alone; the fractions are dropped.
    state.ElapsedTime.store(state.ElapsedTime.load(std::memory_order_relaxed) + n * 20 / 960,
                            std::memory_order_relaxed);
    song.TickFramesLeft -= n;
    remaining -= n;
    place += n;
  }
  state.StatsRing[state.RenderIndex].BlockPosition.store(
      static_cast<std::uint32_t>(song.Order) * 65536u + static_cast<std::uint32_t>(song.Row),
      std::memory_order_relaxed);
  return true;
}

// The block's 32-bit sums become 16-bit little-endian samples at the master volume; `sums`
// gains the magnitudes of the left and of the right samples.
void ConvertPortable(const std::int32_t* mix, std::uint8_t* out, std::uint32_t gain, std::uint32_t sums[2]) {
  for (std::uint32_t i = 0; i < 2 * kBlockFrames; ++i) {
    const std::int32_t s = mix[i];
    const std::uint32_t m = SampleMagnitude(s, gain);
    sums[i & 1] += m;
    const auto sample = static_cast<std::uint16_t>(s < 0 ? 0u - m : m);
    out[2 * i] = static_cast<std::uint8_t>(sample & 0xFF);
    out[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
  }
}

// The same, eight sums at a time (x86 stores little-endian), for gains up to unity, whose
// samples fit 16 bits without being cut to them. The rounded quotient by 16320 is
// ((min(|s|, kLastBelowLimit) + 8160) >> 6) / 255: the remainder test rounds halves up as
// adding half the divisor does, 16320 = 64 x 255, and every magnitude from kLastBelowLimit on
// gives the limit 32767. The quotient by 255 of a number below 2^23 is its product with
// kReciprocal255 shifted down by 31, exactly (the error term 127 x 2^23 stays below 2^31).
constexpr std::uint32_t kLastBelowLimit = 32768u * 16320u - 8160u - 1u;
constexpr std::uint32_t kReciprocal255 = ((1u << 31) + 127u) / 255u;

// Eight sums as signed samples; `levels` gains their magnitudes.
__attribute__((target("avx2"))) inline __m256i WideSamples(__m256i sums, __m256i gains, __m256i& levels) {
  // |INT_MIN| comes out as 2^31, its unsigned magnitude.
  const __m256i clamped =
      _mm256_min_epu32(_mm256_abs_epi32(sums), _mm256_set1_epi32(static_cast<std::int32_t>(kLastBelowLimit)));
  const __m256i y = _mm256_srli_epi32(_mm256_add_epi32(clamped, _mm256_set1_epi32(8160)), 6);
  const __m256i reciprocal = _mm256_set1_epi32(static_cast<std::int32_t>(kReciprocal255));
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(y, reciprocal), 31);
  const __m256i odd = _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(y, 32), reciprocal), 1);
  const __m256i magnitude = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_blend_epi32(even, odd, 0xAA), gains), 15);
  levels = _mm256_add_epi32(levels, magnitude);
  return _mm256_sign_epi32(magnitude, sums);  // a negative sum gives -m; a zero sum has m = 0
}

__attribute__((target("avx2"))) void ConvertWide(const std::int32_t* mix, std::uint8_t* out, std::uint32_t gain,
                                                 std::uint32_t sums[2]) {
  const __m256i gains = _mm256_set1_epi32(static_cast<std::int32_t>(gain));
  __m256i levels = _mm256_setzero_si256();  // left magnitudes in the even lanes, right in the odd
  for (std::uint32_t i = 0; i < 2 * kBlockFrames; i += 16) {
    const __m256i first = WideSamples(_mm256_load_si256(reinterpret_cast<const __m256i*>(mix + i)), gains, levels);
    const __m256i second =
        WideSamples(_mm256_load_si256(reinterpret_cast<const __m256i*>(mix + i + 8)), gains, levels);
    // Packing works within 128-bit halves; the permutation puts the samples back in order.
    const __m256i samples = _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * std::size_t{i}), samples);
  }
  alignas(32) std::uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), levels);
  sums[0] += lanes[0] + lanes[2] + lanes[4] + lanes[6];
  sums[1] += lanes[1] + lanes[3] + lanes[5] + lanes[7];
}

}  // namespace

BlockResult RenderBlock(RenderState& state) {
  state.MixBuffer.fill(0);
  if (state.Paused.load(std::memory_order_relaxed) == 0 && !MixBlock(state)) return BlockResult::kSongEnded;

  const std::uint32_t gain = state.MasterVolume.load(std::memory_order_relaxed);
  std::uint8_t* out = state.OutputRing.data() + state.RenderIndex * kBlockBytes;
  std::uint32_t sums[2] = {0, 0};
  if (HasAvx2() && gain <= kUnityGain) {
    ConvertWide(state.MixBuffer.data(), out, gain, sums);
  } else {
    ConvertPortable(state.MixBuffer.data(), out, gain, sums);
  }
  state.RenderIndex = (state.RenderIndex + 1) % kRingBlocks;
  // A block's levels go to the record after the one that holds its position.
  state.StatsRing[state.RenderIndex].BlockLevels.store((sums[0] / kBlockFrames) * 65536u + sums[1] / kBlockFrames,
                                                       std::memory_order_relaxed);
  return BlockResult::kRendered;
}

}  // namespace player
