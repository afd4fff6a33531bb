// Integer sound synthesis for the title song's instruments.
#include "synth.h"

#include <array>
#include <cstdlib>

namespace tools {
namespace {

// Q30 fixed point: 1 << 30 stands for 1.0, so these are pi/2 and ln 2.
constexpr std::int64_t kHalfPiQ30 = 1686629713;  // pi / 2 in Q30
constexpr std::int64_t kTwoPiQ30 = 4 * kHalfPiQ30;
constexpr std::int64_t kLn2Q30 = 744261118;
// The table gets 1025 entries so that both ends of the quarter turn are present.
constexpr int kQuarterSteps = 1024;

// sin x for x in Q30 from 0 to pi / 2, by its series to the x^13 term (error below 1e-9).
std::int64_t SeriesSine(std::int64_t x) {
  const std::int64_t x2 = x * x >> 30;
  std::int64_t t = kOneQ30;
  // Horner form of the Taylor series, innermost term first. Each divisor is (2j)(2j+1), from 12 ×
  // 13 = 156 down to 2 × 3 = 6, so t ends as 1 − x²/6·(1 − x²/20·(…)).
  for (const std::int64_t k : {156, 110, 72, 42, 20, 6}) t = kOneQ30 - (x2 * t >> 30) / k;
  return x * t >> 30;
}

const std::array<std::int64_t, kQuarterSteps + 1>& QuarterSine() {
  // Built once, on the first call.
  static const std::array<std::int64_t, kQuarterSteps + 1> table = [] {
    std::array<std::int64_t, kQuarterSteps + 1> t{};
    for (int i = 0; i <= kQuarterSteps; ++i) t[i] = SeriesSine(kHalfPiQ30 * i / kQuarterSteps);
    return t;
  }();
  return table;
}

}  // namespace

std::int64_t SineQ30(std::uint32_t phase) {
  const auto& table = QuarterSine();
  // The top two bits pick the quadrant. Odd quadrants mirror the angle, and quadrants 2 and 3
  // negate the result. Of the low 30 bits, the top 10 index the table and the low 20 interpolate.
  // For example, phase 0x40000000 mirrors to index 1024, the last entry, so there is no neighbour
  // to interpolate with.
  const std::uint32_t quadrant = phase >> 30;
  std::uint32_t within = phase & 0x3FFFFFFFu;
  if (quadrant & 1) within = 0x40000000u - within;
  const std::uint32_t index = within >> 20;
  const std::int64_t fraction = within & 0xFFFFF;
  std::int64_t value = table[index];
  if (index < kQuarterSteps) value += (table[index + 1] - table[index]) * fraction >> 20;
  return quadrant >= 2 ? -value : value;
}

std::int64_t ExpNegQ30(std::int64_t x) {
  std::int64_t t = kOneQ30;
  // Horner form of the Taylor series of e^-x up to its 24th term.
  for (std::int64_t k = 24; k >= 1; --k) t = kOneQ30 - (x * t >> 30) / k;
  return t;
}

// e^(−ln2/h): applied h times, this factor multiplies a value by e^−ln2 = 1/2.
std::int64_t HalfLifeFactor(std::int64_t half_life) { return ExpNegQ30(kLn2Q30 / half_life); }

std::uint32_t PhaseStep(std::int64_t millihertz, std::int64_t rate) {
  // A full turn is 2^32 of phase. For example, 1 kHz (1000000 mHz) at rate 4000 gives 2^30, a
  // quarter turn per frame.
  return static_cast<std::uint32_t>((millihertz << 32) / (rate * 1000));
}

std::int32_t Noise::Next() {
  // A 32-bit xorshift. A seed of 0 stays 0 and returns −32768 every time.
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return static_cast<std::int32_t>(state_ >> 16) - 32768;
}

OnePole::OnePole(std::int64_t cutoff_hz, std::int64_t rate) {
  // The coefficient is 1 − e^(−2π·cutoff/rate). omega is capped at 4.0 because that is the range
  // ExpNegQ30 covers.
  std::int64_t omega = kTwoPiQ30 * cutoff_hz / rate;
  if (omega > 4 * kOneQ30) omega = 4 * kOneQ30;
  coefficient_ = kOneQ30 - ExpNegQ30(omega);
}

std::int64_t OnePole::LowPass(std::int64_t x) {
  state_ += (x - state_) * coefficient_ >> 30;
  return state_;
}

std::vector<std::int64_t> Cycle(int length, const std::vector<Harmonic>& harmonics) {
  std::vector<std::int64_t> cycle(static_cast<std::size_t>(length), 0);
  for (int i = 0; i < length; ++i) {
    for (const Harmonic& h : harmonics) {
      const std::uint64_t turns = static_cast<std::uint64_t>(h.Number * i);
      // Harmonic n at frame i is n·i/length turns into the cycle. A Q15 amplitude times the Q30
      // sine, shifted right by 15, gives a Q30 result.
      const auto phase = static_cast<std::uint32_t>((turns << 32) / static_cast<std::uint64_t>(length));
      cycle[static_cast<std::size_t>(i)] += h.Amplitude * SineQ30(phase) >> 15;
    }
  }
  return cycle;
}

std::vector<std::int16_t> ToFrames(const std::vector<std::int64_t>& signal, int peak) {
  // Starting at 1 avoids dividing by zero when the signal is all zeros.
  std::int64_t largest = 1;
  for (std::int64_t s : signal) largest = std::max(largest, std::abs(s));
  std::vector<std::int16_t> frames;
  frames.reserve(signal.size());
  for (std::int64_t s : signal) {
    const std::int64_t scaled = 2 * s * peak;
    // Rounds half away from zero. For example, s = largest gives (2·largest·peak + largest) /
    // (2·largest) = peak.
    const std::int64_t rounded = (scaled + (scaled < 0 ? -largest : largest)) / (2 * largest);
    frames.push_back(static_cast<std::int16_t>(static_cast<std::int8_t>(rounded) * 256));
  }
  return frames;
}

}  // namespace tools
