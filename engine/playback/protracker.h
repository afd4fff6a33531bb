// ProTracker's rules for four-channel MOD files: the first tick and the other ticks of a
// channel's cell as ProTracker plays them, in place of the XM commands.
#pragma once

#include <cstdint>

#include "engine/model/song.h"

namespace player {

// ProTracker's period (four times over) of the engine's note `note` at finetune -8..7.
std::int32_t ProTrackerNotePeriod(std::int32_t note, std::int8_t finetune);

// The first tick of a row that is read (not a repeat of a delayed row), all channels, `cells`
// holding a cell for each (null for a row of empty cells). A delayed row that chooses where the
// song goes next is repeated there, and the song reads the row after its target.
void ProTrackerRow(Song& song, const Cell* cells);

// Every other tick of one channel's cell, the first ticks of a delayed row's repeats included.
void ProTrackerTickChannel(Song& song, Channel& channel, const Cell& cell);

}  // namespace player
