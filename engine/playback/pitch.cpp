// Note periods, the frequencies they play at and the resampling steps for the output rate, in
// the linear and the Amiga system, and the auto-vibrato's waves.
#include "engine/playback/pitch.h"

#include <algorithm>
#include <cmath>

#include "engine/model/fixed_point.h"
#include "engine/playback/pitch_tables.h"

namespace player {
namespace {

constexpr std::int32_t kLinearBasePeriod = 7680;  // note index 0, finetune 0
constexpr std::int32_t kLinearUnitsPerNote = 64;
constexpr std::int32_t kAmigaBaseIndex = 132;       // A(132 - n) is note n's period
constexpr std::int32_t kLinearMiddlePeriod = 4608;  // plays at 8363 Hz
constexpr double kMiddleFrequency = 8363.0;
constexpr float kOctavesPerLinearUnit = 1.0f / 768;
constexpr std::uint32_t kAmigaClock = 14317456;
constexpr double kFrequencyCeiling = 4294967296.0;
// The PAL Amiga's clock, four times over as the periods are: a period p plays at
// kPalAmigaClock / 4p samples a second.
constexpr std::uint64_t kPalAmigaClock = 14187580;
constexpr std::int32_t kPaulaPeriods = 65536;

std::int32_t LinearPeriod(std::int32_t note, std::int8_t finetune) {
  const std::uint32_t period = static_cast<std::uint32_t>(kLinearBasePeriod) -
                               static_cast<std::uint32_t>(kLinearUnitsPerNote) * static_cast<std::uint32_t>(note) -
                               static_cast<std::uint32_t>(finetune / 2);
  return static_cast<std::int32_t>(period);
}

// The note's period moved by finetune / 128 of the way to the neighbouring note: the one above
// for a positive finetune, the one below for a negative one.
std::int32_t AmigaPeriodForNote(std::int32_t note, std::int8_t finetune) {
  const std::int64_t k = std::int64_t{kAmigaBaseIndex} - note;
  const std::int64_t p1 = AmigaPeriod(k);
  std::int64_t d;
  if (finetune >= 0) {
    d = AmigaPeriod(k - 1) - p1;
  } else {
    d = p1 - AmigaPeriod(k + 1);
  }
  return static_cast<std::int32_t>(p1 + finetune * d / 128);
}

}  // namespace

std::int32_t AmigaPeriod(std::int64_t k) {
  if (k < kAmigaTableFirst) return 0;
  return AmigaPeriodTable[static_cast<std::size_t>(std::min<std::int64_t>(k, kAmigaTableLast) - kAmigaTableFirst)];
}

std::int32_t PeriodForNote(const Song& song, std::int32_t note, const Sample& sample) {
  const std::int8_t finetune = song.Finetunes[sample.Number];
  if (song.Module->FrequencyFlags & kLinearFrequencies) return LinearPeriod(note, finetune);
  return AmigaPeriodForNote(note, finetune);
}

// 8363 x 2^((4608 - period + period_delta) / 768), rounded to the nearest integer, ties to even.
std::uint32_t LinearFrequency(std::int32_t period, std::int32_t period_delta) {
  if (WrapAdd32(period, period_delta) <= 0) return kLowestFrequency;
  const std::int32_t units = WrapAdd32(WrapSub32(kLinearMiddlePeriod, period), period_delta);
  const double frequency =
      std::nearbyint(kMiddleFrequency * std::exp2(units * static_cast<double>(kOctavesPerLinearUnit)));
  // Beyond 32 bits only for periods no effect reaches; the step then is the largest there is.
  if (!(frequency < kFrequencyCeiling)) return UINT32_MAX;
  return static_cast<std::uint32_t>(frequency);
}

std::uint32_t AmigaFrequency(std::int32_t period, std::int32_t period_delta) {
  const std::int32_t q = WrapAdd32(period, period_delta);
  if (q <= 0) return kLowestFrequency;
  return kAmigaClock / static_cast<std::uint32_t>(q);
}

ResamplingStep PaulaStep(std::int32_t period, std::uint32_t rate) {
  std::uint64_t chip_period = static_cast<std::uint32_t>(period / 4) % kPaulaPeriods;
  if (chip_period == 0) chip_period = kPaulaPeriods;
  const std::uint64_t step = (kPalAmigaClock << 30) / (chip_period * rate);
  return {static_cast<std::uint32_t>(step >> 32), static_cast<std::uint32_t>(step)};
}

ResamplingStep StepForFrequency(std::uint32_t frequency, std::uint32_t rate) {
  return {frequency / rate, static_cast<std::uint32_t>((std::uint64_t{frequency % rate} << 32) / rate)};
}

std::int32_t AutoVibratoWave(std::uint8_t type, std::uint32_t phase) {
  const std::int32_t h = static_cast<std::int32_t>(phase & 255);
  switch (type) {
    case 0: {  // sine
      const std::int32_t q = h & 127;
      const std::int32_t v = AutoVibratoSine[static_cast<std::size_t>(q <= 64 ? q : 128 - q)];
      return h < 128 ? v : -v;
    }
    case 1:  // square
      return h < 128 ? 64 : -64;
    case 2:  // falling ramp that starts at 0 and jumps at phase 128
      return (128 - ((h + 128) & 255)) >> 1;
    default:  // rising ramp that starts at 0 and jumps after phase 128
      return (128 - ((128 - h) & 255)) >> 1;
  }
}

}  // namespace player
