// The length of one pass of a song, measured by a silent run of the sequencer without mixing:
// for showing durations, and for checking the order and row sequence a song plays.
#pragma once

#include <array>
#include <cstdint>

#include "engine/model/output_format.h"
#include "engine/model/song.h"
#include "engine/model/xm_format.h"

namespace player {

// How a pass ends.
enum class PassEnd : std::uint8_t {
  kOrderListEnd,  // the last row of the order list has played
  kRepeat,        // the song jumped back: the next row would play again in the same state
  kLimit,         // the row limit was reached first (a hostile or endless-looking module)
};

// Everything that decides where a song goes from a row on: the row's position, the row a loop
// carries into the next pattern, and each channel's pattern-loop row and count. Channels past
// the song's count stay zero. From the same state a song plays the same rows.
struct RowState {
  std::int32_t Order = 0;
  std::int32_t Row = 0;
  std::int32_t LoopCarryRow = 0;
  std::array<std::int32_t, kMaxChannels> LoopRows{};
  std::array<std::uint8_t, kMaxChannels> LoopCounts{};
  bool operator==(const RowState&) const = default;
};

// The state of the row `song` starts next, between a row's last tick and the next row's first.
RowState NextRowState(const Song& song);

struct PassLength {
  std::uint64_t Frames = 0;  // output frames of the pass, at the rate measured at
  std::uint32_t Rows = 0;    // rows played in it
  PassEnd End = PassEnd::kOrderListEnd;
  // With kRepeat, the order position and row that would play again.
  std::int32_t RepeatOrder = 0;
  std::int32_t RepeatRow = 0;
  RowState Repeat{};  // the whole state of that row
  // Frames of each pass after the first: with kRepeat from the first play of the repeating row
  // to the end of the pass; with kOrderListEnd from the first play of row 0 of the restart
  // position (Frames when the pass never plays it).
  std::uint64_t RepeatFrames = 0;
};

// A row of the pass as it starts: where, at which frame of the pass, and the speed, tempo and
// global volume the song has then, before the row's first tick.
struct RowStart {
  std::int32_t Order = 0;
  std::int32_t Row = 0;
  std::uint64_t Frame = 0;
  std::int32_t Speed = 0;
  std::uint32_t Tempo = 0;
  std::int32_t GlobalVolume = 0;
};

// Called with each row of the pass as it starts, in playing order, to see the sequence.
using PassRowHook = void (*)(void* context, const RowStart& row);

// The rows a pass may play before the measurement gives up and reports kLimit: twice the rows
// of the longest order list (256 positions of 256 rows), room for every song that loops a
// little, while a module built to loop for hours is found out in a fraction of a second.
inline constexpr std::uint32_t kPassRowLimit = 2 * kMaxSongLength * kMaxPatternRows;

// Plays `module` silently from its start, as a new song at `rate` output frames a second, and
// measures one pass: up to the end of the order list, or up to the first row that would play
// again in the same state. The state of a row is its order position and row together with the
// row a pattern loop carries into the next pattern and every channel's pattern-loop row and
// count, since those alone decide every later position; from the same state the song repeats
// itself exactly. A pass counts each row's first tick and all its later ticks, at the speed,
// pattern delay and tempo of that row.
//
// Only each row's first tick is processed: its commands alone set the next position, the speed,
// the pattern delay and the tempo, so the later ticks are counted without being played; but a
// row that slides the global volume plays its later ticks too, so that the global volume each
// row starts with is the song's. Works
// on songs of its own, so it may run while other songs play the module. Deterministic; it
// allocates only the finetune tables of its two songs, and reports kLimit with nothing measured
// should they not be had. At most about three times `row_limit` rows are processed, four with
// `hook`. `hook`, when given, sees the rows of the pass in playing order, each once, from one
// more silent run.
PassLength MeasurePass(const Module& module, std::uint32_t rate = kOutputRate, std::uint32_t row_limit = kPassRowLimit,
                       PassRowHook hook = nullptr, void* hook_context = nullptr);

}  // namespace player
