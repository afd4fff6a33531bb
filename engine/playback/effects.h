// The commands of the XM effect and volume columns: their first-tick and per-tick actions,
// reached through tables indexed by effect number, and the oscillators and slides they share.
#pragma once

#include <array>
#include <cstdint>

#include "engine/model/fixed_point.h"
#include "engine/model/song.h"

namespace player {

// A channel's Period, Volume and Panning as they stood when its cell was read; the note delay
// puts them back.
struct RowStartValues {
  std::int32_t Period = 0;
  std::int32_t Volume = 0;
  std::int32_t Panning = 0;
};

// What an effect action works on: the song, one channel with its cell, the channel's current
// instrument and sample, and the cell's parameter with its nibbles. On a row's first tick also
// the row's JumpSeen flag and the channel's row-start values; on other ticks `jump_seen` is null.
struct EffectCall {
  Song& song;
  Channel& channel;
  const Cell& cell;
  const Sample& sample;
  const Instrument& instrument;
  std::uint8_t p;
  std::uint8_t x;  // high nibble of p
  std::uint8_t y;  // low nibble of p
  bool* jump_seen = nullptr;
  RowStartValues row_start{};
};

using EffectAction = void (*)(EffectCall&);

// First-tick actions by effect number (1..33; 0 has none) and per-tick actions (0..29), the
// extended E commands by x for each, and an empty entry where a command does nothing there.
inline constexpr std::size_t kFirstTickEffects = 34;
inline constexpr std::size_t kPerTickEffects = 30;
extern const std::array<EffectAction, kFirstTickEffects> kFirstTickActions;
extern const std::array<EffectAction, kPerTickEffects> kPerTickActions;
extern const std::array<EffectAction, 16> kExtendedFirstTickActions;
extern const std::array<EffectAction, 16> kExtendedPerTickActions;

// Runs the cell's first-tick action (effects 1..33) or per-tick action (0..29), if it has one.
void RunFirstTickEffect(EffectCall& call);
void RunPerTickEffect(EffectCall& call);

// The volume column on a row's first tick (and again when a delayed note starts), and on the
// row's other ticks.
void ApplyVolumeColumn(Channel& channel, std::uint8_t volume_column);
void VolumeColumnTick(Channel& channel, std::uint8_t volume_column);

// The oscillator of vibrato and tremolo: the wave value at `phase` for `waveform` (0 sine,
// 1 falling ramp, 2 and 3 square) scaled by `depth`; then the phase advances by `speed`.
std::int32_t WaveValue(std::uint8_t& phase, std::uint32_t waveform, std::uint32_t speed, std::uint32_t depth);

// The steps that several commands share, each for one tick.
void TonePortaStep(Channel& channel);
void VibratoStep(Channel& channel);
void TremoloStep(Channel& channel);
void TremorStep(Channel& channel);

// Tables of the oscillators and of multi retrigger.
extern const std::array<std::int32_t, 32> kVibratoSine;
using RetrigVolumeChange = std::int32_t (*)(std::int32_t volume);
extern const std::array<RetrigVolumeChange, 16> kRetrigVolumeTable;
// Waveform 1, the falling ramp, at `phase` 0..63: 127 down to -125.
constexpr std::int32_t RampWave(std::uint32_t phase) { return 127 - 4 * static_cast<std::int32_t>(phase); }

}  // namespace player
