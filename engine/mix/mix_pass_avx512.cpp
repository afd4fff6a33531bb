// The mixer's per-frame loop in AVX-512: sixteen frames at a time, with exactly the arithmetic
// of the portable loop (mix_pass.cpp) arranged in lanes, as the AVX2 form does for eight.
#include <algorithm>
#include <cstdint>

#include "engine/mix/cpu_features.h"
#include "engine/model/fixed_point.h"
#include "engine/mix/mix_pass.h"
#include "engine/mix/x86_intrinsics.h"

#if XMCUE_X86

#define XMCUE_TARGET_AVX512 __attribute__((target("avx512f,avx512bw")))

namespace player {
namespace {

constexpr std::uint32_t kGroup = 16;

// Where a group starts: the 64-bit positions of its frames 0..7 and 8..15, its gains, and how
// far they move per group.
struct Avx512State {
  __m512i PositionsA;
  __m512i PositionsB;
  __m512i Advance;
  __m512i Left;
  __m512i Right;
  __m512i LeftAdvance;
  __m512i RightAdvance;
};

// Frame k's position is p + k x s, as 64-bit arithmetic that wraps: k x s is k times the low
// half of s plus k times its high half moved up by 32 bits.
XMCUE_TARGET_AVX512 inline __m512i Positions(std::uint64_t p, std::uint64_t s, __m512i frames) {
  const __m512i low = _mm512_mul_epu32(frames, _mm512_set1_epi64(static_cast<std::int64_t>(s & 0xFFFFFFFF)));
  const __m512i high = _mm512_mul_epu32(frames, _mm512_set1_epi64(static_cast<std::int64_t>(s >> 32)));
  return _mm512_add_epi64(_mm512_set1_epi64(static_cast<std::int64_t>(p)),
                          _mm512_add_epi64(low, _mm512_slli_epi64(high, 32)));
}

XMCUE_TARGET_AVX512 inline Avx512State StartState(const PassState& pass) {
  const std::uint64_t p = pass.Position;
  const std::uint64_t s = pass.Step;
  const __m512i first_frames = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7);
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  Avx512State state{Positions(p, s, first_frames),
                    Positions(p + 8 * s, s, first_frames),
                    _mm512_set1_epi64(static_cast<std::int64_t>(kGroup * s)),
                    _mm512_set1_epi32(pass.Left),
                    _mm512_set1_epi32(pass.Right),
                    _mm512_set1_epi32(WrapMul32(pass.LeftStep, kGroup)),
                    _mm512_set1_epi32(WrapMul32(pass.RightStep, kGroup))};
  if ((pass.LeftStep | pass.RightStep) != 0) {
    state.Left = _mm512_add_epi32(state.Left, _mm512_mullo_epi32(lane, _mm512_set1_epi32(pass.LeftStep)));
    state.Right = _mm512_add_epi32(state.Right, _mm512_mullo_epi32(lane, _mm512_set1_epi32(pass.RightStep)));
  }
  return state;
}

XMCUE_TARGET_AVX512 inline void NextGroup(Avx512State& state) {
  state.PositionsA = _mm512_add_epi64(state.PositionsA, state.Advance);
  state.PositionsB = _mm512_add_epi64(state.PositionsB, state.Advance);
  state.Left = _mm512_add_epi32(state.Left, state.LeftAdvance);
  state.Right = _mm512_add_epi32(state.Right, state.RightAdvance);
}

// The whole positions (high halves) and fractions (low halves) of frames 0..15, in order.
XMCUE_TARGET_AVX512 inline __m512i Whole(const Avx512State& state) {
  const __m512i high_halves = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  return _mm512_permutex2var_epi32(state.PositionsA, high_halves, state.PositionsB);
}

XMCUE_TARGET_AVX512 inline __m512i Fraction(const Avx512State& state) {
  const __m512i low_halves = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  return _mm512_permutex2var_epi32(state.PositionsA, low_halves, state.PositionsB);
}

// How a group reads its frames: through one window of 32 frames, through two, or gathered.
enum class Reads { kWindow32, kWindow64, kGather };

// The frames of a 32-frame read from Data[base] that lie inside the slots, up to Data[last_slot].
inline __mmask32 Inside(std::int64_t base, std::int32_t last_slot) {
  const std::int64_t readable = std::int64_t{last_slot} - base + 1;
  return static_cast<__mmask32>(readable >= 32 ? 0xFFFFFFFFu : readable <= 0 ? 0u : (1u << readable) - 1);
}

// Data[w] in the low and Data[w + 1] in the high half of each frame's lane, w its whole
// position. Below two frames per step a group's frames lie within 31 of its lowest one,
// `base`: one read of 32 frames from Data[base], masked to the sample's slots, holds them all,
// and a word permutation picks each pair. Below four frames per step two such reads do, from
// which a permutation over both picks. Faster steps gather the pairs one by one.
XMCUE_TARGET_AVX512 inline __m512i PairsFromWindow(const std::int16_t* data, std::int64_t base, std::int32_t last_slot,
                                                   __m512i whole, __m512i lowest_lane) {
  // Entry o: the words o and o + 1 of the window.
  const __m512i pick_low = _mm512_setr_epi32(0x10000, 0x20001, 0x30002, 0x40003, 0x50004, 0x60005, 0x70006, 0x80007,
                                             0x90008, 0xA0009, 0xB000A, 0xC000B, 0xD000C, 0xE000D, 0xF000E, 0x10000F);
  const __m512i pick_high = _mm512_add_epi32(pick_low, _mm512_set1_epi32(0x100010));
  const __m512i offsets = _mm512_sub_epi32(whole, _mm512_permutexvar_epi32(lowest_lane, whole));
  const __m512i pick = _mm512_permutex2var_epi32(pick_low, offsets, pick_high);
  const __m512i window = _mm512_maskz_loadu_epi16(Inside(base, last_slot), data + base);
  return _mm512_permutexvar_epi16(pick, window);
}

XMCUE_TARGET_AVX512 inline __m512i PairsFromTwoWindows(const std::int16_t* data, std::int64_t base,
                                                       std::int32_t last_slot, __m512i whole, __m512i lowest_lane) {
  const __m512i offsets = _mm512_sub_epi32(whole, _mm512_permutexvar_epi32(lowest_lane, whole));
  // Words o and o + 1 of the 64 the two reads hold.
  const __m512i pick =
      _mm512_add_epi32(_mm512_or_si512(offsets, _mm512_slli_epi32(offsets, 16)), _mm512_set1_epi32(0x10000));
  const __m512i low = _mm512_maskz_loadu_epi16(Inside(base, last_slot), data + base);
  const __m512i high = _mm512_maskz_loadu_epi16(Inside(base + 32, last_slot), data + base + 32);
  return _mm512_permutex2var_epi16(low, pick, high);
}

// s0 x 64 + ((s1 - s0) x (fraction / 2)) >> 25: the product in 64 bits for the even lanes and
// the odd ones, whose low 32 bits are the result.
XMCUE_TARGET_AVX512 inline __m512i Interpolate(__m512i pairs, __m512i fraction) {
  const __m512i s0 = _mm512_srai_epi32(_mm512_slli_epi32(pairs, 16), 16);
  const __m512i difference = _mm512_sub_epi32(_mm512_srai_epi32(pairs, 16), s0);
  const __m512i half_fraction = _mm512_srli_epi32(fraction, 1);
  const __m512i even = _mm512_srli_epi64(_mm512_mul_epi32(difference, half_fraction), 25);
  const __m512i odd =
      _mm512_slli_epi64(_mm512_mul_epi32(_mm512_srli_epi64(difference, 32), _mm512_srli_epi64(half_fraction, 32)), 7);
  return _mm512_add_epi32(_mm512_slli_epi32(s0, 6), _mm512_mask_blend_epi32(0xAAAA, even, odd));
}

// Scale(v x gain) for gains within 16 bits, as two exact 16 x 16-bit products (see the AVX2
// form for the reasoning).
XMCUE_TARGET_AVX512 inline __m512i Scale(__m512i v_high, __m512i v_low, __m512i gain) {
  const __m512i q =
      _mm512_add_epi32(_mm512_madd_epi16(v_high, gain), _mm512_srai_epi32(_mm512_madd_epi16(v_low, gain), 6));
  const __m512i reduced = _mm512_sub_epi32(q, _mm512_srai_epi32(q, 31));
  return _mm512_srai_epi32(reduced, 1);
}

// Adds the group's sums, left and right of frames 0..7 and then of 8..15, to `out`; the masks
// say which sums belong to the pass. With gains alike on both sides each frame is scaled once.
template <bool kEqual>
XMCUE_TARGET_AVX512 inline void AddSums(std::int32_t* out, __m512i value, const Avx512State& state,
                                        __mmask16 first_used, __mmask16 second_used) {
  const __m512i v_high = _mm512_and_si512(_mm512_srai_epi32(value, 6), _mm512_set1_epi32(0xFFFF));
  const __m512i v_low = _mm512_and_si512(value, _mm512_set1_epi32(63));
  const __m512i left = Scale(v_high, v_low, state.Left);
  const __m512i right = kEqual ? left : Scale(v_high, v_low, state.Right);
  const __m512i first_pairs = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i second_pairs = _mm512_add_epi32(first_pairs, _mm512_set1_epi32(8));
  const __m512i first = _mm512_permutex2var_epi32(left, first_pairs, right);
  const __m512i second = _mm512_permutex2var_epi32(left, second_pairs, right);
  _mm512_mask_storeu_epi32(out, first_used, _mm512_add_epi32(_mm512_maskz_loadu_epi32(first_used, out), first));
  _mm512_mask_storeu_epi32(out + kGroup, second_used,
                           _mm512_add_epi32(_mm512_maskz_loadu_epi32(second_used, out + kGroup), second));
}

// The pairs of the group from frame `first` of the pass on, whose lowest frame is its frame
// `lowest` (of 0..15) and whose whole positions (`whole`, before the turns) the turns before
// it moved `back`: through a window, or gathered for the frames in `used`.
template <Reads kReads>
XMCUE_TARGET_AVX512 inline __m512i GroupPairs(const std::int16_t* data, std::int32_t last_slot, const PassState& pass,
                                              std::uint32_t first, std::uint32_t lowest, std::uint32_t back,
                                              __m512i whole, __mmask16 used) {
  whole = _mm512_sub_epi32(whole, _mm512_set1_epi32(static_cast<std::int32_t>(back)));
  if constexpr (kReads == Reads::kGather) {
    return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), used, whole, data, 2);
  } else {
    const std::uint64_t position = pass.Position + (first + lowest) * pass.Step;
    const std::int64_t base = static_cast<std::int32_t>(static_cast<std::uint32_t>(position >> 32) - back);
    const __m512i lowest_lane = _mm512_set1_epi32(static_cast<std::int32_t>(lowest));
    if constexpr (kReads == Reads::kWindow32) return PairsFromWindow(data, base, last_slot, whole, lowest_lane);
    return PairsFromTwoWindows(data, base, last_slot, whole, lowest_lane);
  }
}

// The pairs of a group inside which turns of the pass fall, gathered for the frames in `used`:
// its frames from `first` on take the turns from `next` on, `back` being how far the turns
// before the group moved them; `back` and `next` move past the group's turns.
XMCUE_TARGET_AVX512 inline __m512i TurningPairs(const std::int16_t* data, __m512i whole, std::uint32_t& back,
                                                std::uint32_t first, LoopTurns turns, std::uint32_t& next,
                                                __mmask16 used) {
  __m512i backs = _mm512_set1_epi32(static_cast<std::int32_t>(back));
  for (; next < turns.Count && turns.Turn[next].Frame < first + kGroup; ++next) {
    const LoopTurn& turn = turns.Turn[next];
    const auto from = static_cast<__mmask16>(0xFFFFu << (turn.Frame - first));
    backs = _mm512_mask_add_epi32(backs, from, backs, _mm512_set1_epi32(static_cast<std::int32_t>(turn.Back)));
    back += turn.Back;
  }
  return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), used, _mm512_sub_epi32(whole, backs), data, 2);
}

// The whole pass in groups of sixteen frames, reading through windows or gathers, and gathers
// where turns fall inside a group; the last group may be shorter and then writes only its own
// lanes.
template <Reads kReads, bool kEqual>
XMCUE_TARGET_AVX512 void Avx512Mix(const std::int16_t* data, std::int32_t last_slot, std::int32_t* out,
                                   std::uint32_t frames, PassState& pass, LoopTurns turns) {
  Avx512State state = StartState(pass);
  const std::uint64_t step = pass.Step;
  const bool backward = step >= std::uint64_t{1} << 63;
  std::uint32_t done = 0;
  std::uint32_t next = 0;  // the first turn still ahead
  std::uint32_t back = 0;  // how far the turns passed have moved the whole positions back
  for (; frames - done >= kGroup; done += kGroup) {
    const __m512i pairs =
        next < turns.Count && turns.Turn[next].Frame < done + kGroup
            ? TurningPairs(data, Whole(state), back, done, turns, next, 0xFFFF)
            : GroupPairs<kReads>(data, last_slot, pass, done, backward ? kGroup - 1 : 0, back, Whole(state), 0xFFFF);
    AddSums<kEqual>(out + 2 * std::size_t{done}, Interpolate(pairs, Fraction(state)), state, 0xFFFF, 0xFFFF);
    NextGroup(state);
  }
  if (done < frames) {
    const std::uint32_t count = frames - done;
    const auto used = static_cast<__mmask16>((1u << count) - 1);
    const __m512i pairs = next < turns.Count ? TurningPairs(data, Whole(state), back, done, turns, next, used)
                                             : GroupPairs<kReads>(data, last_slot, pass, done, backward ? count - 1 : 0,
                                                                  back, Whole(state), used);
    const std::uint32_t first_sums = 2 * std::min(count, kGroup / 2);
    const std::uint32_t second_sums = 2 * count - first_sums;
    AddSums<kEqual>(out + 2 * std::size_t{done}, Interpolate(pairs, Fraction(state)), state,
                    static_cast<__mmask16>((1u << first_sums) - 1), static_cast<__mmask16>((1u << second_sums) - 1));
  }
  pass.Position += frames * step - (std::uint64_t{back} << 32);
  pass.Left = WrapAdd32(pass.Left, WrapMul32(pass.LeftStep, frames));
  pass.Right = WrapAdd32(pass.Right, WrapMul32(pass.RightStep, frames));
}

// Below two frames per step a group's frames lie within 32 frames, below four within 64.
template <bool kEqual>
void MixWithReads(const std::int16_t* data, std::int32_t last_slot, std::int32_t* out, std::uint32_t frames,
                  PassState& pass, LoopTurns turns) {
  const std::uint64_t step = pass.Step >= std::uint64_t{1} << 63 ? 0 - pass.Step : pass.Step;
  if (step < std::uint64_t{2} << 32) {
    Avx512Mix<Reads::kWindow32, kEqual>(data, last_slot, out, frames, pass, turns);
  } else if (step < std::uint64_t{4} << 32) {
    Avx512Mix<Reads::kWindow64, kEqual>(data, last_slot, out, frames, pass, turns);
  } else {
    Avx512Mix<Reads::kGather, kEqual>(data, last_slot, out, frames, pass, turns);
  }
}

}  // namespace

bool MixPassAvx512(const std::int16_t* data, std::int32_t last_slot, std::int32_t* out, std::uint32_t frames,
                   PassState& pass, LoopTurns turns) {
  if (!HasAvx512() || !GainFits16(pass.Left, pass.LeftStep, frames) ||
      !GainFits16(pass.Right, pass.RightStep, frames)) {
    return false;
  }
  if (pass.Left == pass.Right && pass.LeftStep == pass.RightStep) {
    MixWithReads<true>(data, last_slot, out, frames, pass, turns);
  } else {
    MixWithReads<false>(data, last_slot, out, frames, pass, turns);
  }
  return true;
}

}  // namespace player

#else

namespace player {

// Only x86 processors have this form.
bool MixPassAvx512(const std::int16_t*, std::int32_t, std::int32_t*, std::uint32_t, PassState&, LoopTurns) {
  return false;
}

}  // namespace player

#endif
