// The mixer's per-frame loop in its portable forms, and the choice of the form for a pass (the
// AVX2 and AVX-512 forms are in mix_pass_avx2.cpp and mix_pass_avx512.cpp). The portable form
// takes four frames at a time with the vector instructions every processor of its architecture
// has (SSE2 on x86-64, NEON on AArch64) and the scalar loop where there are none, for gains
// beyond 16 bits and for the last frames of a pass. A voice that plays through its resonant
// filter takes the filtered loop, one for every processor.
#include "engine/mix/mix_pass.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/model/fixed_point.h"
#include "engine/model/resonant_filter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace player {
namespace {

// Every form computes, for every frame, exactly
//   v   = s0 x 64 + ((s1 - s0) x (fraction / 2)) >> 25         (64-bit product)
//   sum += Scale(v x gain), Scale(t) = (int32)((t >> 6) + (t < 0 ? 1 : 0)) >> 1
// with 32-bit sums and gains that wrap.

// The sample at a 32.32 position with 6 fractional bits, interpolated between the frame at
// the position and the next one.
inline std::int32_t Interpolate(const std::int16_t* data, std::uint64_t position) {
  const std::int64_t whole = static_cast<std::int32_t>(position >> 32);
  const std::int32_t s0 = data[whole];
  const std::int32_t s1 = data[whole + 1];
  const std::uint32_t half_frac = static_cast<std::uint32_t>(position) >> 1;
  return s0 * 64 + static_cast<std::int32_t>((std::int64_t{s1 - s0} * half_frac) >> 25);
}

// An interpolated sample times a gain, in the unit of the sums: shifted down by 6 with a
// negative product moved one up, then halved.
inline std::int32_t Scale(std::int64_t product) {
  const auto reduced = static_cast<std::int32_t>((product >> 6) - (product >> 63));
  return reduced >> 1;
}

// The scalar loop, one variant with and one without a running gain ramp.
template <bool kRamp>
void ScalarFrames(const std::int16_t* data, std::int32_t* out, std::uint32_t frames, PassState& pass) {
  std::uint64_t position = pass.Position;
  const std::uint64_t step = pass.Step;
  std::int32_t left = pass.Left;
  std::int32_t right = pass.Right;
  const std::int32_t left_step = pass.LeftStep;
  const std::int32_t right_step = pass.RightStep;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const std::int64_t value = Interpolate(data, position);
    out[2 * i] = WrapAdd32(out[2 * i], Scale(value * left));
    out[2 * i + 1] = WrapAdd32(out[2 * i + 1], Scale(value * right));
    if constexpr (kRamp) {
      left = WrapAdd32(left, left_step);
      right = WrapAdd32(right, right_step);
    }
    position += step;
  }
  pass.Position = position;
  pass.Left = left;
  pass.Right = right;
}

// Data[w] and Data[w + 1] of a frame's whole position w, in one 32-bit word as memory holds
// them: Data[w] in the low half on a little-endian processor.
inline std::int32_t PairAt(const std::int16_t* data, std::uint64_t position) {
  std::int32_t pair;
  std::memcpy(&pair, data + static_cast<std::int32_t>(position >> 32), sizeof pair);
  return pair;
}

// The gains of four frames that start at `gain` and step on by `step` a frame.
struct FourGains {
  std::int32_t Lane[4];
};

inline FourGains GainsOf(std::int32_t gain, std::int32_t step) {
  return {{gain, WrapAdd32(gain, step), WrapAdd32(gain, WrapMul32(step, 2)), WrapAdd32(gain, WrapMul32(step, 3))}};
}

// A gain's step per frame in the loop variant: without a running ramp the gains stand still.
template <bool kRamp>
std::int32_t GainStep(std::int32_t step) {
  return kRamp ? step : 0;
}

// Whether a turn of the pass falls inside the group of frames from `first` on.
inline bool TurnWithin(LoopTurns turns, std::uint32_t next, std::uint32_t first, std::uint32_t group) {
  return next < turns.Count && turns.Turn[next].Frame < first + group;
}

// The pairs of the four frames from `first` on, `position` being the first one's before the
// turns that fall inside the group; `position` and `next` move past those turns.
inline void TurningPairs(const std::int16_t* data, std::uint64_t& position, std::uint64_t step, std::uint32_t first,
                         LoopTurns turns, std::uint32_t& next, std::int32_t pairs[4]) {
  for (std::uint32_t i = 0; i < 4; ++i) {
    for (; next < turns.Count && turns.Turn[next].Frame <= first + i; ++next) {
      position -= std::uint64_t{turns.Turn[next].Back} << 32;
    }
    pairs[i] = PairAt(data, position + i * step);
  }
}

// The scalar loop from frame `first` of a pass on, turning back where the pass's turns from
// `next` on say.
template <bool kRamp>
void ScalarTurningFrames(const std::int16_t* data, std::int32_t* out, std::uint32_t frames, PassState& pass,
                         LoopTurns turns, std::uint32_t next, std::uint32_t first) {
  std::uint32_t done = 0;
  for (; next < turns.Count; ++next) {
    const std::uint32_t at = turns.Turn[next].Frame - first;
    ScalarFrames<kRamp>(data, out + 2 * std::size_t{done}, at - done, pass);
    done = at;
    pass.Position -= std::uint64_t{turns.Turn[next].Back} << 32;
  }
  ScalarFrames<kRamp>(data, out + 2 * std::size_t{done}, frames - done, pass);
}

#if defined(__SSE2__)

// With SSE2, s0 and s1 sit in each 32-bit lane as a pair; the 64-bit product is taken
// unsigned, of the difference lifted by 2^16 to make it positive, and 2^16 x (fraction / 2)
// is taken off again; bits 25..56 of the product are the low 32 bits of its shift by 25.
inline __m128i VectorInterpolate(__m128i pairs, __m128i fractions) {
  const __m128i s0 = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
  const __m128i s1 = _mm_srai_epi32(pairs, 16);
  const __m128i lifted = _mm_add_epi32(_mm_sub_epi32(s1, s0), _mm_set1_epi32(1 << 16));
  const __m128i half = _mm_srli_epi32(fractions, 1);
  const __m128i low_words = _mm_set_epi32(0, -1, 0, -1);
  const __m128i half_even = _mm_and_si128(half, low_words);
  const __m128i half_odd = _mm_srli_epi64(half, 32);
  const __m128i even = _mm_sub_epi64(_mm_mul_epu32(lifted, half_even), _mm_slli_epi64(half_even, 16));
  const __m128i odd = _mm_sub_epi64(_mm_mul_epu32(_mm_srli_epi64(lifted, 32), half_odd), _mm_slli_epi64(half_odd, 16));
  const __m128i shifted = _mm_or_si128(_mm_and_si128(_mm_srli_epi64(even, 25), low_words),
                                       _mm_andnot_si128(low_words, _mm_slli_epi64(odd, 7)));
  return _mm_add_epi32(_mm_slli_epi32(s0, 6), shifted);
}

// Scale(v x gain) for gains within 16 bits. With v = 64 vh + vl (vh the quotient rounded down,
// vl = 0..63): v x gain >> 6 = vh x gain + (vl x gain >> 6), both products 16 x 16 bits (v
// lies between 64 s0 and 64 s1, so vh fits 16 bits). Its sign is the product's.
inline __m128i VectorScale(__m128i v_high, __m128i v_low, __m128i gain) {
  const __m128i q = _mm_add_epi32(_mm_madd_epi16(v_high, gain), _mm_srai_epi32(_mm_madd_epi16(v_low, gain), 6));
  return _mm_srai_epi32(_mm_sub_epi32(q, _mm_srai_epi32(q, 31)), 1);
}

template <bool kRamp, bool kEqual>
std::uint32_t VectorFrames(const std::int16_t* data, std::int32_t* out, std::uint32_t frames, PassState& pass,
                           LoopTurns turns, std::uint32_t& next) {
  std::uint64_t position = pass.Position;
  const std::uint64_t step = pass.Step;
  auto fraction = [&](std::uint64_t frame) { return static_cast<std::int32_t>(position + frame * step); };
  __m128i fractions = _mm_setr_epi32(fraction(0), fraction(1), fraction(2), fraction(3));
  const __m128i advance = _mm_set1_epi32(static_cast<std::int32_t>(4 * step));
  const FourGains left_lanes = GainsOf(pass.Left, GainStep<kRamp>(pass.LeftStep));
  const FourGains right_lanes = GainsOf(pass.Right, GainStep<kRamp>(pass.RightStep));
  __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left_lanes.Lane));
  __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right_lanes.Lane));
  const __m128i left_advance = _mm_set1_epi32(WrapMul32(GainStep<kRamp>(pass.LeftStep), 4));
  const __m128i right_advance = _mm_set1_epi32(WrapMul32(GainStep<kRamp>(pass.RightStep), 4));
  std::uint32_t done = 0;
  for (; frames - done >= 4; done += 4) {
    __m128i pairs;
    if (TurnWithin(turns, next, done, 4)) {
      alignas(16) std::int32_t lanes[4];
      TurningPairs(data, position, step, done, turns, next, lanes);
      pairs = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    } else {
      pairs = _mm_setr_epi32(PairAt(data, position), PairAt(data, position + step), PairAt(data, position + 2 * step),
                             PairAt(data, position + 3 * step));
    }
    const __m128i value = VectorInterpolate(pairs, fractions);
    const __m128i v_high = _mm_and_si128(_mm_srai_epi32(value, 6), _mm_set1_epi32(0xFFFF));
    const __m128i v_low = _mm_and_si128(value, _mm_set1_epi32(63));
    const __m128i left_sums = VectorScale(v_high, v_low, left);
    const __m128i right_sums = kEqual ? left_sums : VectorScale(v_high, v_low, right);
    __m128i* target = reinterpret_cast<__m128i*>(out + 2 * std::size_t{done});
    _mm_storeu_si128(target, _mm_add_epi32(_mm_loadu_si128(target), _mm_unpacklo_epi32(left_sums, right_sums)));
    _mm_storeu_si128(target + 1, _mm_add_epi32(_mm_loadu_si128(target + 1), _mm_unpackhi_epi32(left_sums, right_sums)));
    position += 4 * step;
    fractions = _mm_add_epi32(fractions, advance);
    if constexpr (kRamp) {
      left = _mm_add_epi32(left, left_advance);
      right = _mm_add_epi32(right, right_advance);
    }
  }
  pass.Position = position;
  return done;
}

// The interpolated samples of `frames` frames (a multiple of four) from `position` on.
inline void VectorValues(const std::int16_t* data, std::uint64_t position, std::uint64_t step, std::uint32_t frames,
                         std::int32_t* values) {
  auto fraction = [&](std::uint64_t frame) { return static_cast<std::int32_t>(position + frame * step); };
  __m128i fractions = _mm_setr_epi32(fraction(0), fraction(1), fraction(2), fraction(3));
  const __m128i advance = _mm_set1_epi32(static_cast<std::int32_t>(4 * step));
  for (std::uint32_t done = 0; done < frames; done += 4) {
    const __m128i pairs = _mm_setr_epi32(PairAt(data, position), PairAt(data, position + step),
                                         PairAt(data, position + 2 * step), PairAt(data, position + 3 * step));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + done), VectorInterpolate(pairs, fractions));
    position += 4 * step;
    fractions = _mm_add_epi32(fractions, advance);
  }
}

#elif defined(__ARM_NEON) && defined(__aarch64__)

// With NEON, the 64-bit products of the difference and the fraction narrow straight to the low
// 32 bits of their shift by 25.
inline int32x4_t VectorInterpolate(int32x4_t pairs, uint32x4_t fractions) {
  const int32x4_t s0 = vshrq_n_s32(vshlq_n_s32(pairs, 16), 16);
  const int32x4_t s1 = vshrq_n_s32(pairs, 16);
  const int32x4_t difference = vsubq_s32(s1, s0);
  const int32x4_t half = vreinterpretq_s32_u32(vshrq_n_u32(fractions, 1));
  const int32x2_t low = vshrn_n_s64(vmull_s32(vget_low_s32(difference), vget_low_s32(half)), 25);
  const int32x2_t high = vshrn_n_s64(vmull_high_s32(difference, half), 25);
  return vaddq_s32(vshlq_n_s32(s0, 6), vcombine_s32(low, high));
}

// Scale(v x gain) for gains within 16 bits, as 16 x 16-bit products of v's quotient by 64
// (which fits 16 bits, v lying between 64 s0 and 64 s1) and its remainder.
inline int32x4_t VectorScale(int16x4_t v_high, int16x4_t v_low, int16x4_t gain) {
  const int32x4_t q = vsraq_n_s32(vmull_s16(v_high, gain), vmull_s16(v_low, gain), 6);
  const uint32x4_t reduced = vsraq_n_u32(vreinterpretq_u32_s32(q), vreinterpretq_u32_s32(q), 31);
  return vshrq_n_s32(vreinterpretq_s32_u32(reduced), 1);
}

template <bool kRamp, bool kEqual>
std::uint32_t VectorFrames(const std::int16_t* data, std::int32_t* out, std::uint32_t frames, PassState& pass,
                           LoopTurns turns, std::uint32_t& next) {
  std::uint64_t position = pass.Position;
  const std::uint64_t step = pass.Step;
  const std::uint32_t fraction_lanes[4] = {
      static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(position + step),
      static_cast<std::uint32_t>(position + 2 * step), static_cast<std::uint32_t>(position + 3 * step)};
  uint32x4_t fractions = vld1q_u32(fraction_lanes);
  const uint32x4_t advance = vdupq_n_u32(static_cast<std::uint32_t>(4 * step));
  int32x4_t left = vld1q_s32(GainsOf(pass.Left, GainStep<kRamp>(pass.LeftStep)).Lane);
  int32x4_t right = vld1q_s32(GainsOf(pass.Right, GainStep<kRamp>(pass.RightStep)).Lane);
  const int32x4_t left_advance = vdupq_n_s32(WrapMul32(GainStep<kRamp>(pass.LeftStep), 4));
  const int32x4_t right_advance = vdupq_n_s32(WrapMul32(GainStep<kRamp>(pass.RightStep), 4));
  std::uint32_t done = 0;
  for (; frames - done >= 4; done += 4) {
    std::int32_t pair_lanes[4];
    if (TurnWithin(turns, next, done, 4)) {
      TurningPairs(data, position, step, done, turns, next, pair_lanes);
    } else {
      for (std::uint32_t i = 0; i < 4; ++i) pair_lanes[i] = PairAt(data, position + i * step);
    }
    const int32x4_t value = VectorInterpolate(vld1q_s32(pair_lanes), fractions);
    const int16x4_t v_high = vmovn_s32(vshrq_n_s32(value, 6));
    const int16x4_t v_low = vmovn_s32(vandq_s32(value, vdupq_n_s32(63)));
    int32x4x2_t sums = vld2q_s32(out + 2 * std::size_t{done});
    const int32x4_t left_sums = VectorScale(v_high, v_low, vmovn_s32(left));
    sums.val[0] = vaddq_s32(sums.val[0], left_sums);
    sums.val[1] = vaddq_s32(sums.val[1], kEqual ? left_sums : VectorScale(v_high, v_low, vmovn_s32(right)));
    vst2q_s32(out + 2 * std::size_t{done}, sums);
    position += 4 * step;
    fractions = vaddq_u32(fractions, advance);
    if constexpr (kRamp) {
      left = vaddq_s32(left, left_advance);
      right = vaddq_s32(right, right_advance);
    }
  }
  pass.Position = position;
  return done;
}

// The interpolated samples of `frames` frames (a multiple of four) from `position` on.
inline void VectorValues(const std::int16_t* data, std::uint64_t position, std::uint64_t step, std::uint32_t frames,
                         std::int32_t* values) {
  const std::uint32_t fraction_lanes[4] = {
      static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(position + step),
      static_cast<std::uint32_t>(position + 2 * step), static_cast<std::uint32_t>(position + 3 * step)};
  uint32x4_t fractions = vld1q_u32(fraction_lanes);
  const uint32x4_t advance = vdupq_n_u32(static_cast<std::uint32_t>(4 * step));
  for (std::uint32_t done = 0; done < frames; done += 4) {
    std::int32_t pair_lanes[4];
    for (std::uint32_t i = 0; i < 4; ++i) pair_lanes[i] = PairAt(data, position + i * step);
    vst1q_s32(values + done, VectorInterpolate(vld1q_s32(pair_lanes), fractions));
    position += 4 * step;
    fractions = vaddq_u32(fractions, advance);
  }
}

#endif

// The vector loop over whole groups of four frames, when the processor's baseline has one and
// the gains fit 16 bits; the pass then stands after those frames, `next` at its first turn
// still ahead. Returns how many frames it mixed.
template <bool kRamp>
std::uint32_t BaselineFrames(const std::int16_t* data, std::int32_t* out, std::uint32_t frames, PassState& pass,
                             LoopTurns turns, std::uint32_t& next) {
#if defined(__SSE2__) || (defined(__ARM_NEON) && defined(__aarch64__))
  if constexpr (std::endian::native == std::endian::little) {
    const std::int32_t left_step = GainStep<kRamp>(pass.LeftStep);
    const std::int32_t right_step = GainStep<kRamp>(pass.RightStep);
    if (!GainFits16(pass.Left, left_step, frames) || !GainFits16(pass.Right, right_step, frames)) return 0;
    // Gains alike on both sides (a voice panned to the middle) scale each frame once.
    const bool equal = pass.Left == pass.Right && left_step == right_step;
    const std::uint32_t done = equal ? VectorFrames<kRamp, true>(data, out, frames, pass, turns, next)
                                     : VectorFrames<kRamp, false>(data, out, frames, pass, turns, next);
    pass.Left = WrapAdd32(pass.Left, WrapMul32(left_step, done));
    pass.Right = WrapAdd32(pass.Right, WrapMul32(right_step, done));
    return done;
  }
#endif
  return 0;
}

// The interpolated samples of `frames` frames from `position` on, four at a time where the
// processor's baseline vectors allow; `position` moves past them.
inline void InterpolatedValues(const std::int16_t* data, std::uint64_t& position, std::uint64_t step,
                               std::uint32_t frames, std::int32_t* values) {
  std::uint32_t done = 0;
#if defined(__SSE2__) || (defined(__ARM_NEON) && defined(__aarch64__))
  if constexpr (std::endian::native == std::endian::little) {
    done = frames & ~3u;
    VectorValues(data, position, step, done, values);
    position += done * step;
  }
#endif
  for (; done < frames; ++done, position += step) values[done] = Interpolate(data, position);
}

template <bool kRamp>
void PortableFrames(const std::int16_t* data, std::int32_t* out, std::uint32_t frames, PassState& pass,
                    LoopTurns turns) {
  std::uint32_t next = 0;
  const std::uint32_t done = BaselineFrames<kRamp>(data, out, frames, pass, turns, next);
  ScalarTurningFrames<kRamp>(data, out + 2 * std::size_t{done}, frames - done, pass, turns, next, done);
}

// The filtered loop (engine/model/resonant_filter.h holds its arithmetic). Each frame's output
// waits on the one before, so the filter goes frame by frame, with the gains beside it; the
// interpolation, which waits on nothing, goes a block ahead of it with the baseline vectors.
// Unheard (kHeard false), the position and the filter move on all the same.
constexpr std::uint32_t kFilterBlock = 64;
// The filter takes the interpolated sample up to its history's scale, and its output back.
constexpr int kFilterInputShift = kFilterHistoryShift - 6;
constexpr std::int64_t kFilterRound = std::int64_t{1} << (kFilterShift - 1);
constexpr std::int64_t kOutputRound = std::int64_t{1} << (kFilterInputShift - 1);

template <bool kRamp, bool kHeard>
void FilteredFrames(const std::int16_t* data, std::int32_t* out, std::uint32_t frames, PassState& pass,
                    FilterState& filter) {
  std::uint64_t position = pass.Position;
  const std::uint64_t step = pass.Step;
  std::int32_t left = pass.Left;
  std::int32_t right = pass.Right;
  const std::int32_t left_step = pass.LeftStep;
  const std::int32_t right_step = pass.RightStep;
  const std::int64_t a0 = filter.A0;
  const std::int64_t b0 = filter.B0;
  const std::int64_t b1 = filter.B1;
  std::int64_t y1 = filter.Y1;
  std::int64_t y2 = filter.Y2;
  std::int32_t values[kFilterBlock];
  for (std::uint32_t first = 0; first < frames; first += kFilterBlock) {
    const std::uint32_t count = std::min(frames - first, kFilterBlock);
    InterpolatedValues(data, position, step, count, values);
    std::int32_t* sums = kHeard ? out + 2 * std::size_t{first} : out;
    for (std::uint32_t i = 0; i < count; ++i) {
      // B0 y1 comes last, so that the next frame waits on one product and one sum only.
      const std::int64_t input = std::int64_t{values[i]} * (1 << kFilterInputShift);
      const std::int64_t y = (a0 * input + b1 * y2 + kFilterRound + b0 * y1) >> kFilterShift;
      y2 = y1;
      y1 = y;
      // The history clips at twice the sample's full scale: seldom, so a branch keeps the
      // clipping off the path from frame to frame.
      if (y1 != static_cast<std::int32_t>(y1)) [[unlikely]] {
        y1 = y1 < 0 ? INT32_MIN : INT32_MAX;
      }
      if constexpr (kHeard) {
        const std::int64_t value = (y + kOutputRound) >> kFilterInputShift;
        sums[2 * i] = WrapAdd32(sums[2 * i], Scale(value * left));
        sums[2 * i + 1] = WrapAdd32(sums[2 * i + 1], Scale(value * right));
        if constexpr (kRamp) {
          left = WrapAdd32(left, left_step);
          right = WrapAdd32(right, right_step);
        }
      }
    }
  }
  pass.Position = position;
  pass.Left = kHeard ? left : WrapAdd32(left, WrapMul32(GainStep<kRamp>(left_step), frames));
  pass.Right = kHeard ? right : WrapAdd32(right, WrapMul32(GainStep<kRamp>(right_step), frames));
  filter.Y1 = static_cast<std::int32_t>(y1);
  filter.Y2 = static_cast<std::int32_t>(y2);
}

// The filtered loop from turn to turn.
template <bool kRamp, bool kHeard>
void FilteredTurningFrames(const std::int16_t* data, std::int32_t* out, std::uint32_t frames, PassState& pass,
                           FilterState& filter, LoopTurns turns) {
  std::uint32_t done = 0;
  for (std::uint32_t next = 0; next < turns.Count; ++next) {
    const std::uint32_t at = turns.Turn[next].Frame;
    FilteredFrames<kRamp, kHeard>(data, kHeard ? out + 2 * std::size_t{done} : out, at - done, pass, filter);
    done = at;
    pass.Position -= std::uint64_t{turns.Turn[next].Back} << 32;
  }
  FilteredFrames<kRamp, kHeard>(data, kHeard ? out + 2 * std::size_t{done} : out, frames - done, pass, filter);
}

}  // namespace

void MixFilteredPass(const std::int16_t* data, std::int32_t* out, std::uint32_t frames, bool ramp, PassState& pass,
                     FilterState& filter, LoopTurns turns) {
  if (out == nullptr) {
    if (ramp) {
      FilteredTurningFrames<true, false>(data, out, frames, pass, filter, turns);
    } else {
      FilteredTurningFrames<false, false>(data, out, frames, pass, filter, turns);
    }
  } else if (ramp) {
    FilteredTurningFrames<true, true>(data, out, frames, pass, filter, turns);
  } else {
    FilteredTurningFrames<false, true>(data, out, frames, pass, filter, turns);
  }
}

void MixPassScalar(const std::int16_t* data, std::int32_t* out, std::uint32_t frames, bool ramp, PassState& pass) {
  if (ramp) {
    ScalarFrames<true>(data, out, frames, pass);
  } else {
    ScalarFrames<false>(data, out, frames, pass);
  }
}

void MixPassPortable(const std::int16_t* data, std::int32_t* out, std::uint32_t frames, bool ramp, PassState& pass,
                     LoopTurns turns) {
  if (ramp) {
    PortableFrames<true>(data, out, frames, pass, turns);
  } else {
    PortableFrames<false>(data, out, frames, pass, turns);
  }
}

void MixPass(const std::int16_t* data, std::int32_t last_slot, std::int32_t* out, std::uint32_t frames, bool ramp,
             PassState& pass, LoopTurns turns) {
  if (MixPassAvx512(data, last_slot, out, frames, pass, turns) ||
      MixPassAvx2(data, last_slot, out, frames, pass, turns)) {
    return;
  }
  MixPassPortable(data, out, frames, ramp, pass, turns);
}

}  // namespace player
