// The mixer's per-frame loop in AVX2: eight frames at a time, with exactly the arithmetic of
// the portable loop (mix_pass.cpp) arranged in lanes.
#include <cstdint>

#include "engine/mix/cpu_features.h"
#include "engine/model/fixed_point.h"
#include "engine/mix/mix_pass.h"
#include "engine/mix/x86_intrinsics.h"

#if XMCUE_X86

namespace player {
namespace {

// Eight frames make a group. The 64-bit positions of a group's frames 0, 1, 4, 5 and 2, 3, 6,
// 7 sit in two registers, so that one shuffle of their high (or low) halves gives the whole
// positions (or fractions) of frames 0..7 in order: the shuffle works within 128-bit halves.

struct WideGroup {
  __m256i Whole;
  __m256i Fraction;
};

__attribute__((target("avx2"))) inline WideGroup Split(__m256i positions_a, __m256i positions_b) {
  const __m256 a = _mm256_castsi256_ps(positions_a);
  const __m256 b = _mm256_castsi256_ps(positions_b);
  return {_mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xDD)), _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88))};
}

// s0 x 64 + ((s1 - s0) x (fraction / 2)) >> 25: the product in 64 bits for the even lanes and
// the odd ones, whose low 32 bits are the result.
__attribute__((target("avx2"))) inline __m256i WideInterpolate(__m256i s0, __m256i s1, __m256i fraction) {
  const __m256i difference = _mm256_sub_epi32(s1, s0);
  const __m256i half_fraction = _mm256_srli_epi32(fraction, 1);
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(difference, half_fraction), 25);
  const __m256i odd =
      _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(difference, 32), _mm256_srli_epi64(half_fraction, 32)), 7);
  return _mm256_add_epi32(_mm256_slli_epi32(s0, 6), _mm256_blend_epi32(even, odd, 0xAA));
}

// Scale(v x gain) for gains within 16 bits. With v = 64 vh + vl (vh the quotient rounded down,
// vl = 0..63): v x gain >> 6 = vh x gain + (vl x gain >> 6), both products 16 x 16 bits (v
// lies between 64 s0 and 64 s1, so vh fits 16 bits) and their sum at most 2^30. Its sign is
// the product's, so adding 1 for a negative product is adding 1 when it is negative.
__attribute__((target("avx2"))) inline __m256i WideScale(__m256i v_high, __m256i v_low, __m256i gain) {
  const __m256i q =
      _mm256_add_epi32(_mm256_madd_epi16(v_high, gain), _mm256_srai_epi32(_mm256_madd_epi16(v_low, gain), 6));
  const __m256i reduced = _mm256_sub_epi32(q, _mm256_srai_epi32(q, 31));
  return _mm256_srai_epi32(reduced, 1);
}

// The sums the group's values add, as left, right pairs of frames 0..3 and of frames 4..7.
struct WideSums {
  __m256i First;
  __m256i Second;
};

// With gains alike on both sides each frame is scaled once.
template <bool kEqual>
__attribute__((target("avx2"))) inline WideSums Sums(__m256i value, __m256i left, __m256i right) {
  const __m256i v_high = _mm256_and_si256(_mm256_srai_epi32(value, 6), _mm256_set1_epi32(0xFFFF));
  const __m256i v_low = _mm256_and_si256(value, _mm256_set1_epi32(63));
  const __m256i left_sums = WideScale(v_high, v_low, left);
  const __m256i right_sums = kEqual ? left_sums : WideScale(v_high, v_low, right);
  // Frames 0, 1, 4, 5 and 2, 3, 6, 7 as pairs, then in order.
  const __m256i pairs_low = _mm256_unpacklo_epi32(left_sums, right_sums);
  const __m256i pairs_high = _mm256_unpackhi_epi32(left_sums, right_sums);
  return {_mm256_permute2x128_si256(pairs_low, pairs_high, 0x20),
          _mm256_permute2x128_si256(pairs_low, pairs_high, 0x31)};
}

__attribute__((target("avx2"))) inline void AddSums(std::int32_t* out, const WideSums& sums) {
  __m256i* target = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(target, _mm256_add_epi32(_mm256_loadu_si256(target), sums.First));
  _mm256_storeu_si256(target + 1, _mm256_add_epi32(_mm256_loadu_si256(target + 1), sums.Second));
}

// Data[w] and Data[w + 1] of each frame's whole position w, from one 32-bit read each.
struct WideFrames {
  __m256i S0;
  __m256i S1;
};

__attribute__((target("avx2"))) inline WideFrames FromPairs(__m256i pairs) {
  return {_mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16), _mm256_srai_epi32(pairs, 16)};
}

// Steps below one frame keep a group's whole positions within 8 frames of its lowest one,
// `base`: two 16-byte reads from Data[base] and Data[base + 1] hold every frame the group
// interpolates between, and a byte shuffle puts each into the high half of its lane, whence a
// shift brings it down with its sign. Entry o of the select table picks the frame o places
// above base.
__attribute__((target("avx2"))) inline WideFrames FromWindow(const std::int16_t* data, std::int64_t base, __m256i whole,
                                                             __m256i lowest_lane) {
  const __m256i select_table =
      _mm256_setr_epi32(0x01008080, 0x03028080, 0x05048080, 0x07068080, 0x09088080, 0x0B0A8080, 0x0D0C8080, 0x0F0E8080);
  const __m256i offsets = _mm256_sub_epi32(whole, _mm256_permutevar8x32_epi32(whole, lowest_lane));
  const __m256i select = _mm256_permutevar8x32_epi32(select_table, offsets);
  const __m256i first = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + base)));
  const __m256i second =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + base + 1)));
  return {_mm256_srai_epi32(_mm256_shuffle_epi8(first, select), 16),
          _mm256_srai_epi32(_mm256_shuffle_epi8(second, select), 16)};
}

// Steps below two frames keep a group's whole positions within 15 frames of its lowest one,
// `base`: the 32-byte reads from Data[base] and from Data[base + 1] hold, as their 32-bit words,
// every pair the group reads, those o places above base at word o / 2 of the first read when o
// is even, of the second when it is odd.
__attribute__((target("avx2"))) inline WideFrames FromWideWindow(const std::int16_t* data, std::int64_t base,
                                                                 __m256i whole, __m256i lowest_lane) {
  const __m256i offsets = _mm256_sub_epi32(whole, _mm256_permutevar8x32_epi32(whole, lowest_lane));
  const __m256i word = _mm256_srli_epi32(offsets, 1);
  const __m256i even =
      _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + base)), word);
  const __m256i odd =
      _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + base + 1)), word);
  const __m256 pairs = _mm256_blendv_ps(_mm256_castsi256_ps(even), _mm256_castsi256_ps(odd),
                                        _mm256_castsi256_ps(_mm256_slli_epi32(offsets, 31)));
  return FromPairs(_mm256_castps_si256(pairs));
}

// Where a group starts: its frames' positions and gains, and how far they move per group.
struct WideState {
  __m256i PositionsA;  // frames 0, 1, 4, 5
  __m256i PositionsB;  // frames 2, 3, 6, 7
  __m256i Advance;
  __m256i Left;
  __m256i Right;
  __m256i LeftAdvance;
  __m256i RightAdvance;
};

__attribute__((target("avx2"))) inline WideState StartState(const PassState& pass) {
  const std::uint64_t p = pass.Position;
  const std::uint64_t s = pass.Step;
  auto at = [p, s](std::uint64_t frame) { return static_cast<std::int64_t>(p + frame * s); };
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  return {_mm256_setr_epi64x(at(0), at(1), at(4), at(5)),
          _mm256_setr_epi64x(at(2), at(3), at(6), at(7)),
          _mm256_set1_epi64x(at(8) - at(0)),
          _mm256_add_epi32(_mm256_set1_epi32(pass.Left), _mm256_mullo_epi32(lane, _mm256_set1_epi32(pass.LeftStep))),
          _mm256_add_epi32(_mm256_set1_epi32(pass.Right), _mm256_mullo_epi32(lane, _mm256_set1_epi32(pass.RightStep))),
          _mm256_set1_epi32(WrapMul32(pass.LeftStep, 8)),
          _mm256_set1_epi32(WrapMul32(pass.RightStep, 8))};
}

__attribute__((target("avx2"))) inline void NextGroup(WideState& state) {
  state.PositionsA = _mm256_add_epi64(state.PositionsA, state.Advance);
  state.PositionsB = _mm256_add_epi64(state.PositionsB, state.Advance);
  state.Left = _mm256_add_epi32(state.Left, state.LeftAdvance);
  state.Right = _mm256_add_epi32(state.Right, state.RightAdvance);
}

// The whole positions of a group whose frames from `first` on take the pass's turns from
// `next` on that fall inside it, `back` being how far the turns before the group moved them;
// `back` and `next` move past those turns.
__attribute__((target("avx2"))) inline __m256i TurnedWhole(__m256i whole, std::uint32_t& back, std::uint32_t first,
                                                           LoopTurns turns, std::uint32_t& next) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i backs = _mm256_set1_epi32(static_cast<std::int32_t>(back));
  for (; next < turns.Count && turns.Turn[next].Frame < first + 8; ++next) {
    const LoopTurn& turn = turns.Turn[next];
    const __m256i from = _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(static_cast<std::int32_t>(turn.Frame - first) - 1));
    backs = _mm256_add_epi32(backs, _mm256_and_si256(from, _mm256_set1_epi32(static_cast<std::int32_t>(turn.Back))));
    back += turn.Back;
  }
  return _mm256_sub_epi32(whole, backs);
}

// The whole pass, group by group: from a window while the step is below two frames, the window
// stays within the sample's slots and no turn falls inside the group, else from gathered
// pairs; a last group of fewer than eight frames reads and writes only its own lanes.
template <bool kEqual>
__attribute__((target("avx2"))) void WideMix(const std::int16_t* data, std::int32_t last_slot, std::int32_t* out,
                                             std::uint32_t frames, PassState& pass, LoopTurns turns) {
  WideState state = StartState(pass);
  const std::uint64_t step = pass.Step;
  std::uint32_t done = 0;
  std::uint32_t next = 0;  // the first turn still ahead
  std::uint32_t back = 0;  // how far the turns passed have moved the whole positions back

  // Below two frames per step, forwards a group's lowest frame is its first, backwards its last.
  const bool backward = step >= std::uint64_t{1} << 63;
  const std::uint64_t size = backward ? 0 - step : step;
  const bool windows = size < std::uint64_t{1} << 32;
  const bool wide_windows = size < std::uint64_t{2} << 32;
  std::uint64_t lowest = pass.Position + (backward ? 7 * step : 0);
  const __m256i lowest_lane = _mm256_set1_epi32(backward ? 7 : 0);
  for (; frames - done >= 8; done += 8, lowest += 8 * step) {
    const WideGroup group = Split(state.PositionsA, state.PositionsB);
    WideFrames pair;
    if (next < turns.Count && turns.Turn[next].Frame < done + 8) {
      const __m256i whole = TurnedWhole(group.Whole, back, done, turns, next);
      pair = FromPairs(_mm256_i32gather_epi32(reinterpret_cast<const int*>(data), whole, 2));
    } else {
      const __m256i whole = _mm256_sub_epi32(group.Whole, _mm256_set1_epi32(static_cast<std::int32_t>(back)));
      const std::int64_t base = static_cast<std::int32_t>(static_cast<std::uint32_t>(lowest >> 32) - back);
      if (windows && base + 8 <= last_slot) {
        pair = FromWindow(data, base, whole, lowest_lane);
      } else if (wide_windows && base + 16 <= last_slot) {
        pair = FromWideWindow(data, base, whole, lowest_lane);
      } else {
        pair = FromPairs(_mm256_i32gather_epi32(reinterpret_cast<const int*>(data), whole, 2));
      }
    }
    const __m256i value = WideInterpolate(pair.S0, pair.S1, group.Fraction);
    AddSums(out + 2 * std::size_t{done}, Sums<kEqual>(value, state.Left, state.Right));
    NextGroup(state);
  }
  if (done < frames) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i frame_used = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(frames - done)), lane);
    const WideGroup group = Split(state.PositionsA, state.PositionsB);
    const __m256i whole = TurnedWhole(group.Whole, back, done, turns, next);
    const WideFrames pair = FromPairs(
        _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(data), whole, frame_used, 2));
    const WideSums sums = Sums<kEqual>(WideInterpolate(pair.S0, pair.S1, group.Fraction), state.Left, state.Right);
    // Each frame's two sums: frames 0..3 in the first register, 4..7 in the second.
    const __m256i first_used = _mm256_permutevar8x32_epi32(frame_used, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
    const __m256i second_used = _mm256_permutevar8x32_epi32(frame_used, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
    std::int32_t* target = out + 2 * std::size_t{done};
    _mm256_maskstore_epi32(target, first_used, _mm256_add_epi32(_mm256_maskload_epi32(target, first_used), sums.First));
    _mm256_maskstore_epi32(target + 8, second_used,
                           _mm256_add_epi32(_mm256_maskload_epi32(target + 8, second_used), sums.Second));
  }
  pass.Position += frames * step - (std::uint64_t{back} << 32);
  pass.Left = WrapAdd32(pass.Left, WrapMul32(pass.LeftStep, frames));
  pass.Right = WrapAdd32(pass.Right, WrapMul32(pass.RightStep, frames));
}

}  // namespace

bool MixPassAvx2(const std::int16_t* data, std::int32_t last_slot, std::int32_t* out, std::uint32_t frames,
                 PassState& pass, LoopTurns turns) {
  if (!HasAvx2() || !GainFits16(pass.Left, pass.LeftStep, frames) || !GainFits16(pass.Right, pass.RightStep, frames)) {
    return false;
  }
  if (pass.Left == pass.Right && pass.LeftStep == pass.RightStep) {
    WideMix<true>(data, last_slot, out, frames, pass, turns);
  } else {
    WideMix<false>(data, last_slot, out, frames, pass, turns);
  }
  return true;
}

}  // namespace player

#else

namespace player {

// Only x86 processors have this form.
bool MixPassAvx2(const std::int16_t*, std::int32_t, std::int32_t*, std::uint32_t, PassState&, LoopTurns) {
  return false;
}

}  // namespace player

#endif
