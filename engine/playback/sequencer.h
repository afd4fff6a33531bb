// The row and tick sequencer: plays a song one tick at a time, reading a row's cells on its
// first tick and running volume column, envelopes, effects and channel output for every channel.
#pragma once

#include <cstdint>

#include "engine/model/song.h"

namespace player {

// What one tick did.
enum class TickResult : std::uint8_t {
  kPlayed,     // the tick ran; TickFramesLeft holds its length
  kSongEnded,  // the end of the order list was reached with no_loop set: playback ends here
};

// Makes `song` play `module` from its start at the song's output rate, with a finetune table
// of its own (allocated here, the one allocation of a song). False when that memory cannot
// be had. The module must outlive the song.
bool StartSong(Song& song, const Module& module);

// Puts the song back at its start exactly as StartSong leaves it, keeping its module, output
// rate and memory: rendered again, it gives the same output.
void ResetSong(Song& song);

// One tick of sequencing, run whenever the frames of the previous tick have all been mixed
// (TickFramesLeft is 0): a row's first tick (ProcessRow, then the choice of the next row) or
// one of its later ticks (ProcessTick). Sets TickFramesLeft to the tick's length and moves
// Tick on.
//
// The render loop's seam: `no_loop` says what the end of the order list does. Clear, the song
// goes on at RestartPosition (or 0). Set, the first tick of the last row is processed and then
// kSongEnded is returned without counting the tick: that row's remaining ticks are not played,
// and the caller ends playback and runs no further tick of this song.
TickResult SequenceTick(Song& song, bool no_loop);

// The first tick of row Row of order position Order, all channels. Returns the pattern entry
// of the row, whose Rows the row advance compares with.
const Pattern& ProcessRow(Song& song);

// Any other tick of the current row, all channels.
void ProcessTick(Song& song);

// Ticks last 2.5 / tempo seconds: 120000 / tempo whole frames at 48000 Hz (120000 at tempo 0),
// and at any other rate as long in time as there, that tick scaled by OutputRate / 48000 with
// its fraction kept (TickFraction), so that a song lasts as long at every rate.
void SetTempo(Song& song, std::uint32_t tempo);

// The frames of the tick that starts now: TickFrames, one more when the fractions the ticks have
// carried make a whole frame.
std::uint32_t NextTickFrames(Song& song);
// The frames of the next `ticks` ticks (below 2^31), as as many calls of NextTickFrames give.
std::uint64_t NextTicksFrames(Song& song, std::uint32_t ticks);

// Makes a loaded song play at `rate` output frames a second: its rate, and the length of its
// first tick at the default tempo. For a song that has not played a tick yet. False, and the
// song unchanged, when `rate` lies outside kLowestOutputRate..kHighestOutputRate.
bool SetOutputRate(Song& song, std::uint32_t rate);

// Channel `channel`'s cell of a row's `cells`; an empty cell for a row without cells (null).
const Cell& ChannelCell(const Cell* cells, std::uint32_t channel);

// The rows a pattern plays before the next order position: its Rows read as a signed 16-bit
// number, so that a declared count of 0 or of 32768 and more (a pattern without cells) plays a
// single row.
std::int32_t PlayedRows(const Pattern& pattern);

// The channel's current instrument (an all-zero one when the module has none) and the sample
// its keymap gives the current note (the module's EmptySample when it names none).
const Instrument& CurrentInstrument(const Song& song, const Channel& channel);
const Sample& CurrentSample(const Song& song, const Channel& channel, const Instrument& instrument);

// ProTracker's and Scream Tracker's pattern loop on a channel: a count of 0 marks the loop's
// start at the current row; any other goes back there that many times, counting down.
void PatternLoop(Song& song, Channel& channel, std::uint8_t count);

// Restarts the envelopes: clears the envelope state block (VolEnvTick to PanEnvDone, which
// includes KeyOff), and resets the vibrato and tremolo phases unless their waveform control
// keeps them.
void RestartEnvelopes(Channel& channel);

}  // namespace player
