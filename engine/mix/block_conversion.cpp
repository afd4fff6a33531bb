// A run of frames' 32-bit sums as 16-bit little-endian samples at the master volume, with the sums
// of their magnitudes: portably four at a time, with SSE2 (every x86-64 processor) or the
// compiler's vectors elsewhere (one sum at a time on a big-endian processor); eight at a time
// with AVX2, sixteen with AVX-512.
#include "engine/mix/block_conversion.h"

#include <bit>
#include <cstring>

#include "engine/mix/cpu_features.h"
#include "engine/mix/x86_intrinsics.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace player {
namespace {

// The rounded quotient by 16320 is ((min(|s|, kLastBelowLimit) + 8160) >> 6) / 255: the
// remainder test rounds halves up as adding half the divisor does, 16320 = 64 x 255, and every
// magnitude from kLastBelowLimit on gives the limit 32767.
constexpr std::uint32_t kLastBelowLimit = 32768u * 16320u - 8160u - 1u;

// Four sums at a time in vectors that GCC and Clang lower to the processor's baseline
// instructions. The quotient by 255 of y < 2^23 is estimated in single precision (within 0.004
// of y / 255, so at most one off) and set right by the remainder.
using Lanes32 = std::uint32_t __attribute__((vector_size(16)));
using SignedLanes32 = std::int32_t __attribute__((vector_size(16)));
using FloatLanes = float __attribute__((vector_size(16)));
using Lanes16 = std::uint16_t __attribute__((vector_size(8)));

void VectorConvert(const std::int32_t* mix, std::uint8_t* out, std::uint32_t frames, std::uint32_t gain,
                   std::uint32_t sums[2]) {
  Lanes32 levels{};  // left magnitudes in lanes 0 and 2, right in 1 and 3
  std::uint32_t i = 0;
  for (; i + 4 <= 2 * frames; i += 4) {
    SignedLanes32 signed_sums;
    std::memcpy(&signed_sums, mix + i, sizeof signed_sums);
    const auto sign = reinterpret_cast<Lanes32>(signed_sums >> 31);  // all ones where negative
    const auto values = reinterpret_cast<Lanes32>(signed_sums);
    const Lanes32 magnitude = (values ^ sign) - sign;  // |INT_MIN| comes out as 2^31
    const Lanes32 clamped = magnitude < kLastBelowLimit ? magnitude : kLastBelowLimit;
    const Lanes32 y = (clamped + 8160) >> 6;
    const auto whole_y = reinterpret_cast<SignedLanes32>(y);
    const auto estimate = reinterpret_cast<Lanes32>(
        __builtin_convertvector(__builtin_convertvector(whole_y, FloatLanes) * (1.0f / 255.0f), SignedLanes32));
    const auto remainder = reinterpret_cast<SignedLanes32>(y - estimate * 255);
    const Lanes32 quotient =
        estimate - reinterpret_cast<Lanes32>(remainder >= 255) + reinterpret_cast<Lanes32>(remainder < 0);
    const Lanes32 m = (quotient * gain) >> 15;
    levels += m;
    const Lanes16 samples = __builtin_convertvector((m ^ sign) - sign, Lanes16);
    std::memcpy(out + 2 * std::size_t{i}, &samples, sizeof samples);
  }
  sums[0] += levels[0] + levels[2];
  sums[1] += levels[1] + levels[3];
  ConvertBlockScalar(mix + i, out + 2 * std::size_t{i}, frames - i / 2, gain, sums);
}

#if defined(__SSE2__)

// The SSE2 form, for gains up to unity, whose samples fit 16 bits without being cut to them.
// SSE2 has no unsigned or 32-bit minimum, so the limit is applied after the shift, where the
// numbers are positive (the shift keeps their order); the quotient by 255 as above; the
// product with the gain in 16 x 16 bits, unity gain leaving the quotient as it is.
template <bool kUnity>
inline __m128i Sse2Samples(__m128i sums, __m128i gains, __m128i& levels) {
  const __m128i sign = _mm_srai_epi32(sums, 31);
  const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(sums, sign), sign);  // |INT_MIN| is 2^31, unsigned
  const __m128i limit = _mm_set1_epi32(static_cast<std::int32_t>((kLastBelowLimit + 8160) >> 6));
  __m128i y = _mm_srli_epi32(_mm_add_epi32(magnitude, _mm_set1_epi32(8160)), 6);
  const __m128i above = _mm_cmpgt_epi32(y, limit);
  y = _mm_or_si128(_mm_andnot_si128(above, y), _mm_and_si128(above, limit));
  __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(y), _mm_set1_ps(1.0f / 255.0f)));
  const __m128i remainder = _mm_sub_epi32(y, _mm_sub_epi32(_mm_slli_epi32(q, 8), q));
  q = _mm_sub_epi32(q, _mm_cmpgt_epi32(remainder, _mm_set1_epi32(254)));
  q = _mm_add_epi32(q, _mm_srai_epi32(remainder, 31));
  const __m128i m = kUnity ? q : _mm_srli_epi32(_mm_madd_epi16(q, gains), 15);
  levels = _mm_add_epi32(levels, m);
  return _mm_sub_epi32(_mm_xor_si128(m, sign), sign);
}

template <bool kUnity>
void Sse2Convert(const std::int32_t* mix, std::uint8_t* out, std::uint32_t frames, std::uint32_t gain,
                 std::uint32_t sums[2]) {
  const __m128i gains = _mm_set1_epi32(static_cast<std::int32_t>(gain));
  __m128i levels = _mm_setzero_si128();  // left magnitudes in lanes 0 and 2, right in 1 and 3
  std::uint32_t i = 0;
  for (; i + 8 <= 2 * frames; i += 8) {
    const __m128i first =
        Sse2Samples<kUnity>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + i)), gains, levels);
    const __m128i second =
        Sse2Samples<kUnity>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + i + 4)), gains, levels);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * std::size_t{i}), _mm_packs_epi32(first, second));
  }
  alignas(16) std::uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), levels);
  sums[0] += lanes[0] + lanes[2];
  sums[1] += lanes[1] + lanes[3];
  ConvertBlockScalar(mix + i, out + 2 * std::size_t{i}, frames - i / 2, gain, sums);
}

#endif

#if XMCUE_X86

// The AVX2 form, eight sums at a time (x86 stores little-endian), for gains up to unity, whose
// samples fit 16 bits without being cut to them. The quotient by 255 of a number below 2^23 is
// its product with kReciprocal255 shifted down by 31, exactly (the error term 127 x 2^23 stays
// below 2^31).
constexpr std::uint32_t kReciprocal255 = ((1u << 31) + 127u) / 255u;

// Eight sums as signed samples; `levels` gains their magnitudes.
__attribute__((target("avx2"))) inline __m256i Avx2Samples(__m256i sums, __m256i gains, __m256i& levels) {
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

__attribute__((target("avx2"))) void Avx2Convert(const std::int32_t* mix, std::uint8_t* out, std::uint32_t frames,
                                                 std::uint32_t gain, std::uint32_t sums[2]) {
  const __m256i gains = _mm256_set1_epi32(static_cast<std::int32_t>(gain));
  __m256i levels = _mm256_setzero_si256();  // left magnitudes in the even lanes, right in the odd
  std::uint32_t i = 0;
  for (; i + 16 <= 2 * frames; i += 16) {
    const __m256i first = Avx2Samples(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(mix + i)), gains, levels);
    const __m256i second =
        Avx2Samples(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(mix + i + 8)), gains, levels);
    // Packing works within 128-bit halves; the permutation puts the samples back in order.
    const __m256i samples = _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * std::size_t{i}), samples);
  }
  alignas(32) std::uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), levels);
  sums[0] += lanes[0] + lanes[2] + lanes[4] + lanes[6];
  sums[1] += lanes[1] + lanes[3] + lanes[5] + lanes[7];
  ConvertBlockScalar(mix + i, out + 2 * std::size_t{i}, frames - i / 2, gain, sums);
}

// The AVX-512 form, sixteen sums at a time, with the same arithmetic. Its samples are the low
// 16 bits of +-m, as the portable form's, so it serves every gain.
#define XMCUE_TARGET_AVX512 __attribute__((target("avx512f,avx512bw")))

XMCUE_TARGET_AVX512 inline __m256i Avx512Samples(__m512i sums, __m512i gains, __m512i& levels) {
  const __m512i clamped =
      _mm512_min_epu32(_mm512_abs_epi32(sums), _mm512_set1_epi32(static_cast<std::int32_t>(kLastBelowLimit)));
  const __m512i y = _mm512_srli_epi32(_mm512_add_epi32(clamped, _mm512_set1_epi32(8160)), 6);
  const __m512i reciprocal = _mm512_set1_epi32(static_cast<std::int32_t>(kReciprocal255));
  const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(y, reciprocal), 31);
  const __m512i odd = _mm512_slli_epi64(_mm512_mul_epu32(_mm512_srli_epi64(y, 32), reciprocal), 1);
  const __m512i magnitude =
      _mm512_srli_epi32(_mm512_mullo_epi32(_mm512_mask_blend_epi32(0xAAAA, even, odd), gains), 15);
  levels = _mm512_add_epi32(levels, magnitude);
  const __mmask16 negative = _mm512_cmplt_epi32_mask(sums, _mm512_setzero_si512());
  return _mm512_cvtepi32_epi16(_mm512_mask_sub_epi32(magnitude, negative, _mm512_setzero_si512(), magnitude));
}

XMCUE_TARGET_AVX512 void Avx512Convert(const std::int32_t* mix, std::uint8_t* out, std::uint32_t frames,
                                       std::uint32_t gain, std::uint32_t sums[2]) {
  const __m512i gains = _mm512_set1_epi32(static_cast<std::int32_t>(gain));
  __m512i levels = _mm512_setzero_si512();  // left magnitudes in the even lanes, right in the odd
  std::uint32_t i = 0;
  for (; i + 16 <= 2 * frames; i += 16) {
    const __m256i samples = Avx512Samples(_mm512_loadu_si512(mix + i), gains, levels);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * std::size_t{i}), samples);
  }
  alignas(64) std::uint32_t lanes[16];
  _mm512_store_si512(lanes, levels);
  for (int lane = 0; lane < 16; lane += 2) {
    sums[0] += lanes[lane];
    sums[1] += lanes[lane + 1];
  }
  ConvertBlockScalar(mix + i, out + 2 * std::size_t{i}, frames - i / 2, gain, sums);
}

#endif

}  // namespace

void ConvertBlockScalar(const std::int32_t* mix, std::uint8_t* out, std::uint32_t frames, std::uint32_t gain,
                        std::uint32_t sums[2]) {
  for (std::uint32_t i = 0; i < 2 * frames; ++i) {
    const std::int32_t s = mix[i];
    const std::uint32_t m = SampleMagnitude(s, gain);
    sums[i & 1] += m;
    const auto sample = static_cast<std::uint16_t>(s < 0 ? 0u - m : m);
    out[2 * i] = static_cast<std::uint8_t>(sample & 0xFF);
    out[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
  }
}

void ConvertBlockPortable(const std::int32_t* mix, std::uint8_t* out, std::uint32_t frames, std::uint32_t gain,
                          std::uint32_t sums[2]) {
#if defined(__SSE2__)
  if (gain <= kUnityGain) {
    if (gain == kUnityGain) {
      Sse2Convert<true>(mix, out, frames, gain, sums);
    } else {
      Sse2Convert<false>(mix, out, frames, gain, sums);
    }
    return;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    VectorConvert(mix, out, frames, gain, sums);
  } else {
    ConvertBlockScalar(mix, out, frames, gain, sums);
  }
}

bool ConvertBlockAvx2(const std::int32_t* mix, std::uint8_t* out, std::uint32_t frames, std::uint32_t gain,
                      std::uint32_t sums[2]) {
#if XMCUE_X86
  if (!HasAvx2() || gain > kUnityGain) return false;
  Avx2Convert(mix, out, frames, gain, sums);
  return true;
#else
  return false;
#endif
}

bool ConvertBlockAvx512(const std::int32_t* mix, std::uint8_t* out, std::uint32_t frames, std::uint32_t gain,
                        std::uint32_t sums[2]) {
#if XMCUE_X86
  if (!HasAvx512()) return false;
  Avx512Convert(mix, out, frames, gain, sums);
  return true;
#else
  return false;
#endif
}

void ConvertBlock(const std::int32_t* mix, std::uint8_t* out, std::uint32_t frames, std::uint32_t gain,
                  std::uint32_t sums[2]) {
  if (ConvertBlockAvx512(mix, out, frames, gain, sums) || ConvertBlockAvx2(mix, out, frames, gain, sums)) return;
  ConvertBlockPortable(mix, out, frames, gain, sums);
}

}  // namespace player
