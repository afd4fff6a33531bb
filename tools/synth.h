// Sound synthesis for the title song's instruments in integer arithmetic only, so that every
// build on every machine makes the same samples: sine, noise, one-pole filters, decays, and
// single cycles summed from harmonics.
#pragma once

#include <cstdint>
#include <vector>

namespace tools {

inline constexpr std::int64_t kOneQ30 = std::int64_t{1} << 30;

// sin(2 pi phase / 2^32) in Q30.
std::int64_t SineQ30(std::uint32_t phase);

// e^-x for x in Q30 (0 .. 4), in Q30.
std::int64_t ExpNegQ30(std::int64_t x_q30);

// The factor, in Q30, that halves a value when applied `half_life` times.
std::int64_t HalfLifeFactor(std::int64_t half_life);

// The phase advance per frame of a tone of `millihertz` / 1000 Hz at `rate` frames a second.
std::uint32_t PhaseStep(std::int64_t millihertz, std::int64_t rate);

// White noise from a seed of its own, -32768 .. 32767.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  std::int32_t Next();

 private:
  std::uint32_t state_;
};

// A one-pole low-pass filter; the high-pass is the input less the low-pass.
class OnePole {
 public:
  OnePole(std::int64_t cutoff_hz, std::int64_t rate);
  std::int64_t LowPass(std::int64_t x);
  std::int64_t HighPass(std::int64_t x) { return x - LowPass(x); }

 private:
  std::int64_t coefficient_;  // Q30
  std::int64_t state_ = 0;
};

// A decaying level in Q30, starting at 1.
class Decay {
 public:
  explicit Decay(std::int64_t half_life) : factor_(HalfLifeFactor(half_life)) {}
  std::int64_t Next() {
    const std::int64_t now = level_;
    level_ = level_ * factor_ >> 30;
    return now;
  }

 private:
  std::int64_t factor_;
  std::int64_t level_ = kOneQ30;
};

struct Harmonic {
  int Number;
  std::int64_t Amplitude;  // any scale, may be negative
};

// One cycle of `length` frames: the sum of the harmonics, sine phase.
std::vector<std::int64_t> Cycle(int length, const std::vector<Harmonic>& harmonics);

// The signal scaled to 8-bit values whose largest magnitude is `peak`, rounded to nearest, as
// the 16-bit frames (value x 256) that an 8-bit XM sample keeps.
std::vector<std::int16_t> ToFrames(const std::vector<std::int64_t>& signal, int peak);

}  // namespace tools
