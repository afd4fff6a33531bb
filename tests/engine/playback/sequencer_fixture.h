// Tiny modules for the sequencer's and effects' tests, and ways to play them tick by tick and
// row by row while watching one channel or song field.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/model/xm_format.h"
#include "engine/song_fixture.h"
#include "tools/xm_writer.h"

namespace player::test {

// The sequencer's tests write their modules with the XM writer.
using tools::CellAt;
using tools::WriteXm;
using tools::XmCell;
using tools::XmInstrument;
using tools::XmModule;
using tools::XmPattern;
using tools::XmSample;

inline constexpr std::uint8_t kC4 = 49;  // cell note of index 48, linear period 4608
inline constexpr std::uint8_t kC5 = 61;  // an octave higher, linear period 3840
inline constexpr std::int32_t kC4Period = 4608;
inline constexpr std::int32_t kC5Period = 3840;

// A module of `channels` channels, linear periods, speed 6 and tempo 125, with one pattern of
// `rows` empty rows in one order position, and one instrument: a 1000-frame sample looping
// over frames 100..299, volume 48, panning 128.
XmModule SequencerModule(std::uint16_t channels = 1, std::uint16_t rows = 4);

// Two channels, order positions 0, 1, 2 playing patterns 0, 1, 2 of four rows each: 12 rows
// of 6 ticks of 960 frames.
XmModule ThreeOrders();

// Adds a pattern of `rows` empty rows; returns its number.
std::size_t AddPattern(XmModule& module, std::uint16_t rows);

// Loads a module that must load.
LoadedSong LoadPlayable(const XmModule& module);

// Plays `ticks` ticks, looping at the end of the order list.
void PlayTicks(Song& song, int ticks);

// Plays `ticks` ticks and returns `probe` after each.
std::vector<std::int32_t> ProbeTicks(Song& song, int ticks, const std::function<std::int32_t(const Song&)>& probe);

// The rows a song plays, as "order:row" texts, each followed by "xN" when it lasts N ticks
// other than the song's default speed; at most `rows` rows, and "end" when the song ends.
std::string RowTrace(Song& song, int rows, bool no_loop);

// The channel's voice: 0 or 1 within its pair.
std::int32_t VoiceInPair(const Song& song, std::uint32_t channel);

}  // namespace player::test
