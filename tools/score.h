// The title song's notation: a track of a pattern written as a line of notes, rests and key
// offs with their lengths in rows, and a drum track written as a grid of one character a row.
#pragma once

#include <initializer_list>
#include <string_view>

#include "composition.h"

namespace tools {

inline constexpr int kRowsPerBar = 16;  // a row is a sixteenth note

// Writes `line` into `channel` of `pattern` from row `first` on; its notes play `instrument`.
// Tokens, separated by spaces:
//   A4 C#5 Bb3   a note (middle C is C4)
//   -            nothing
//   ^            key off
//   *            a cell without a note, for its modifiers
//   |            a bar line: the row must be the first of a bar
// A token may go on with /N, its length in rows (1 when not given), and with modifiers, each
// after a ':':
//   v40          volume column: volume (decimal, 0..64)
//   >3 <3        volume column: slide up or down by 3 every tick
//   +2 -2        volume column: fine slide up or down by 2, once
//   p8           volume column: panning 8 x 16
//   l2 r2        volume column: panning slide left or right
//   s6 d4        volume column: vibrato speed; vibrato depth with a vibrato step
//   g4           volume column: tone portamento at 4 x 16
//   447 A0F E93  the effect: its digit or letter and two hex digits of parameter
//   x            no instrument number (a legato or tone portamento note)
//   ~            the modifiers after it go on every further row of the token; with none after
//                it, the effect goes on (with a zero parameter after its first repeat when the
//                effect remembers its parameter)
// A mistake in the notation ends the generator with a message.
void WriteTrack(SongPattern& pattern, int channel, int instrument, std::string_view line, int first = 0);

struct DrumHit {
  char Symbol;
  XmCell Cell;
};

// One character a row: '.' nothing, any other one of the hits in `kit`; spaces and '|' are
// left out.
void WriteBeat(SongPattern& pattern, int channel, std::string_view grid, std::initializer_list<DrumHit> kit);

// Repeats the notes and key offs of channel `from` in channel `to`, `delay` rows later, played
// by `instrument` and panned by turns to `left` and `right` (volume column panning nibbles).
void WriteEcho(SongPattern& pattern, int from, int to, int instrument, int delay, int left, int right);

// Ends the generator with a message on the standard error stream.
[[noreturn]] void Fail(std::string_view message);

}  // namespace tools
