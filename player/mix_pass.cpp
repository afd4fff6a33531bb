// The mixer's per-frame loop in its portable form, and the choice of the form for a pass (the
// AVX2 and AVX-512 forms are in mix_pass_avx2.cpp and mix_pass_avx512.cpp).
#include "player/mix_pass.h"

#include "player/fixed_point.h"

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

// The loop, one variant with and one without a running gain ramp.
template <bool kRamp>
void PortableFrames(const std::int16_t* data, std::int32_t* out, std::uint32_t frames, PassState& pass) {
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

}  // namespace

void MixPassPortable(const std::int16_t* data, std::int32_t* out, std::uint32_t frames, bool ramp,
                     PassState& pass) {
  if (ramp) {
    PortableFrames<true>(data, out, frames, pass);
  } else {
    PortableFrames<false>(data, out, frames, pass);
  }
}

void MixPass(const std::int16_t* data, std::int32_t last_slot, std::int32_t* out, std::uint32_t frames, bool ramp,
             PassState& pass) {
  if (MixPassAvx512(data, last_slot, out, frames, pass) || MixPassAvx2(data, last_slot, out, frames, pass)) return;
  MixPassPortable(data, out, frames, ramp, pass);
}

}  // namespace player
