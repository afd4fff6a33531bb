// The arithmetic between a channel's musical state and what a mixer voice plays: note
// periods, volume and panning envelopes, auto-vibrato, and the channel-output step.
#pragma once

#include <cstdint>

#include "player/song.h"

namespace player {

enum class EnvelopeKind { kVolume, kPanning };

// The period of real note index `note` (0 = the lowest C) for `sample`, in the song's linear
// or Amiga system (bit 0 of FrequencyFlags).
std::int32_t PeriodForNote(const Song& song, std::int32_t note, const Sample& sample);

// One tick of the channel's volume or panning envelope.
void StepEnvelope(Channel& channel, const Instrument& instrument, EnvelopeKind which);

// Moves the channel's volume envelope to tick `position` (0..255).
void SeekVolumeEnvelope(Channel& channel, const Instrument& instrument, std::uint32_t position);

// The channel-output step, last for each channel on every tick: turns period, volume and
// panning into the step and target gains of the channel's voice, and starts notes on the
// voice pair so that the old note fades out while the new one fades in.
void UpdateVoice(Song& song, Channel& channel, Sample& sample, const Instrument& instrument);

}  // namespace player
