// Pitch arithmetic of the channel-output step: Amiga periods, the frequency of a period in the
// linear and the Amiga system, the resampling step of a frequency, and the auto-vibrato wave.
#pragma once

#include <cstdint>

#include "engine/model/song.h"

namespace player {

// The period of real note index `note` (0 = the lowest C) for `sample` at its finetune in the
// song, in the module's linear or Amiga system (bit 0 of FrequencyFlags).
std::int32_t PeriodForNote(const Song& song, std::int32_t note, const Sample& sample);

// The Amiga table's period A(k); 0 below the table, its last entry above it.
std::int32_t AmigaPeriod(std::int64_t k);

// The frequency in Hz that `period` with the one-tick offset `period_delta` plays at; 40 Hz
// when their sum is not positive.
std::uint32_t LinearFrequency(std::int32_t period, std::int32_t period_delta);
std::uint32_t AmigaFrequency(std::int32_t period, std::int32_t period_delta);

// The resampling step of a frequency at `rate` output frames a second (rate >= 1):
// frequency / rate as an unsigned 32.32 number, its fraction rounded down.
struct ResamplingStep {
  std::uint32_t Int;
  std::uint32_t Frac;
};
ResamplingStep StepForFrequency(std::uint32_t frequency, std::uint32_t rate);

// The step of the Amiga's sound chip playing at `period` (four times over, as the engine's Amiga
// periods are) on the PAL clock, exact to 32 fractional bits: the chip counts a period of 0 as
// 65536, and periods wrap at 16 bits.
ResamplingStep PaulaStep(std::int32_t period, std::uint32_t rate);

// The auto-vibrato wave value, -64..64, of `type` at `phase` (0..255).
std::int32_t AutoVibratoWave(std::uint8_t type, std::uint32_t phase);

}  // namespace player
