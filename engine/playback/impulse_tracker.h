// Impulse Tracker 2's rules for IT files: a row's cells and commands on its first tick and on
// the ticks after, as Impulse Tracker plays them, in place of the XM commands.
#pragma once

#include "engine/model/song.h"

namespace player {

// The first tick of a row that is read, all channels, `cells` holding a cell for each (null for
// a row of empty cells); then every note plays its tick.
void ImpulseTrackerRow(Song& song, const Cell* cells);

// Every other tick of the row, the first ticks of a delayed row's repeats included.
void ImpulseTrackerTick(Song& song, const Cell* cells);

// The channels at the song's start: their panning and volume as the module sets them, and the
// background notes each on its voice.
void StartImpulseTrackerChannels(Song& song);

// A new pattern starts: pattern loops start at its first row.
void ImpulseTrackerPatternStart(Song& song);

}  // namespace player
