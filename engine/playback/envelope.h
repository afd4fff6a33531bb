// The instruments' volume and panning envelopes, stepped once per tick for each channel.
#pragma once

#include <cstdint>

#include "engine/model/song.h"

namespace player {

enum class EnvelopeKind { kVolume, kPanning };

// One tick of the channel's volume or panning envelope.
void StepEnvelope(Channel& channel, const Instrument& instrument, EnvelopeKind which);

// Moves the channel's volume envelope to tick `position` (0..255).
void SeekVolumeEnvelope(Channel& channel, const Instrument& instrument, std::uint32_t position);

}  // namespace player
