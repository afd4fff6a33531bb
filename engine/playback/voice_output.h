// The channel-output step: what a channel's musical state makes its mixer voice play, with
// auto-vibrato and the note starts on the channel's voice pair.
#pragma once

#include "engine/model/song.h"

namespace player {

// The channel-output step, last for each channel on every tick: turns period, volume and
// panning into the step and target gains of the channel's voice, and starts notes on the
// voice pair so that the old note fades out while the new one fades in.
void UpdateVoice(Song& song, Channel& channel, const Sample& sample, const Instrument& instrument);

// Sets the voice's target gains from its final volume and panning, as the channel-output step
// does: for a voice whose gains were set aside (a muted channel) and are wanted again.
void SetTargets(Voice& voice);

}  // namespace player
