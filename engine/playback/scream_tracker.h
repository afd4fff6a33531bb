// Scream Tracker 3's rules for S3M files: the first tick and the other ticks of a channel's cell
// as Scream Tracker 3 plays them, in place of the XM commands.
#pragma once

#include <cstdint>

#include "engine/model/song.h"

namespace player {

// Scream Tracker's period of the engine's note `note` (0 = C-0) for a sample whose middle C
// plays at `rate` frames a second: 0 for a rate of 0, at most 32767.
std::int32_t ScreamTrackerNotePeriod(std::int32_t note, std::uint32_t rate);

// Counts a tick of a retrigger every `interval` ticks (Qxy's y): true on the tick it starts the
// note again, the first `interval` ticks after the count began (RetrigTicks 0, as a note leaves
// it). Impulse Tracker counts alike.
bool RetriggerDue(Channel& channel, std::uint8_t interval);

// A retrigger's volume: `volume` (0..64) changed as the high digit of Qxy says (1..5 take 1, 2,
// 4, 8, 16; 6 two thirds; 7 half; 9..D add 1..16; E half again; F double), kept within 0..64.
// Impulse Tracker's retrigger changes it alike.
std::int32_t RetriggeredVolume(std::int32_t volume, std::uint8_t change);

// The first tick of a row that is read, all channels, `cells` holding a cell for each (null for
// a row of empty cells).
void ScreamTrackerRow(Song& song, const Cell* cells);

// Every other tick of one channel's cell, the first ticks of a delayed row's repeats included.
void ScreamTrackerTickChannel(Song& song, Channel& channel, const Cell& cell);

// A new pattern starts: pattern loops start at its first row.
void ScreamTrackerPatternStart(Song& song);

}  // namespace player
