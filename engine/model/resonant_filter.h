// Impulse Tracker's resonant low-pass filter on a voice: its coefficients from a cutoff and a
// resonance, which playback sets each tick, and the fixed-point scales the mixer runs it in
// (mix_pass.cpp). The coefficients are made in integer arithmetic: in floating point, one
// processor fuses a product and a sum that another rounds apart, and the output is defined to
// the bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/model/song.h"

namespace player {

// The filter, per frame, on the interpolated sample x (the sample's 16-bit scale times 64):
//   y = (A0 x 2^9 + B0 y1 + B1 y2 + 2^23) >> 24
// with y1 and y2 the history (FilterY1, FilterY2): the last two y's, clipped to 32 bits, which
// is twice the sample's full scale. The gains take y unclipped, rounded back to x's scale:
// (y + 2^8) >> 9. A runaway filter (full resonance near half the rate) rings at the clipping.
inline constexpr int kFilterShift = 24;         // coefficients: 1 is 2^24
inline constexpr int kFilterHistoryShift = 15;  // y: the sample's 16-bit scale times 2^15

// Cutoffs run from 0 to 127 in Impulse Tracker, 256 steps each here.
inline constexpr std::int32_t kFullCutoff = 127 * 256;
inline constexpr std::int32_t kMostResonance = 127;

namespace filter_detail {

__extension__ using Wide = __int128;
constexpr int kQ = 60;  // the working numbers' fractional bits
constexpr Wide kOne = Wide{1} << kQ;
constexpr Wide kTwoPi = 7244019458077122842;        // 2 pi x 2^60
constexpr Wide kDampingStep = 1128300394109407160;  // 10^(-24 / 128 / 20) x 2^60: one step of resonance

constexpr Wide Product(Wide a, Wide b) { return (a * b + (kOne >> 1)) >> kQ; }

// numerator / denominator rounded to the nearest, halves up, for a positive denominator.
constexpr Wide Quotient(Wide numerator, Wide denominator) {
  const Wide doubled = 2 * numerator + denominator;
  const Wide quotient = doubled / (2 * denominator);
  return quotient * 2 * denominator > doubled ? quotient - 1 : quotient;  // rounded down
}

// 10^(-resonance x 24 / 128 / 20): 24 dB over the resonance's range, as powers of one step.
constexpr Wide Damping(std::int32_t resonance) {
  Wide damping = kOne;
  Wide power = kDampingStep;
  for (std::int32_t bits = resonance; bits != 0; bits >>= 1) {
    if ((bits & 1) != 0) damping = Product(damping, power);
    power = Product(power, power);
  }
  return damping;
}

}  // namespace filter_detail

// The filter's cutoff frequency in Hz at `rate` output frames a second: 110 x 2^(0.25 + cutoff /
// (24 x 256)) rounded to a whole number, and at most half the rate. (No cutoff's frequency lies
// within 10^-8 of a rounding boundary, so any libm's 2^x rounds alike.)
inline std::int64_t FilterFrequency(std::int32_t cutoff, std::uint32_t rate) {
  const double exponent = 0.25 + std::clamp(cutoff, 0, kFullCutoff) / (24.0 * 256.0);
  const auto frequency = static_cast<std::int64_t>(std::lround(110.0 * std::exp2(exponent)));
  return std::min<std::int64_t>(frequency, rate / 2);
}

// Gives the voice the filter of `cutoff` and `resonance` at `rate` and turns it on; the history
// goes on (a new note sets FilterY1 and FilterY2 to 0). The cutoff is Impulse Tracker's 0..127
// times 256, as the filter envelope scales it, 0..kFullCutoff; the resonance 0..127; values
// beyond count as the nearest end. Whether a note is filtered is the caller's to say: Impulse
// Tracker leaves a note unfiltered at full cutoff without resonance.
//
// With w = 2 pi frequency / rate, the damping g = 10^(-resonance x 24 / 128 / 20) and
// D = 1 + g (w + w^2), the filter is y = A0 x + B0 y1 + B1 y2 with B1 = -1 / D,
// B0 = 1 + (1 - w^2) / D and A0 = 1 - B0 - B1, so that a steady input comes out as it went in.
// (Impulse Tracker's own form, in r = 1 / w, is the same divided through by w^2.)
inline void SetFilter(Voice& voice, std::int32_t cutoff, std::int32_t resonance, std::uint32_t rate) {
  using namespace filter_detail;
  const Wide w = Quotient(kTwoPi * FilterFrequency(cutoff, rate), rate);
  const Wide w2 = Product(w, w);
  const Wide d = kOne + Product(Damping(std::clamp(resonance, 0, kMostResonance)), w + w2);
  const Wide one = Wide{1} << kFilterShift;
  const Wide b1 = -Quotient(one * kOne, d);
  const Wide b0 = one + Quotient((kOne - w2) * one, d);
  voice.Filtered = 1;
  voice.FilterA0 = static_cast<std::int32_t>(one - b0 - b1);
  voice.FilterB0 = static_cast<std::int32_t>(b0);
  voice.FilterB1 = static_cast<std::int32_t>(b1);
}

// Turns the voice's filter off and clears its history.
inline void ClearFilter(Voice& voice) {
  voice.Filtered = 0;
  voice.FilterY1 = 0;
  voice.FilterY2 = 0;
}

}  // namespace player
