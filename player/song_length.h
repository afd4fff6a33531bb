// The length of one pass of a song, measured by a silent run of the sequencer without mixing:
// for showing durations, and for checking the order and row sequence a song plays.
#pragma once

#include <cstdint>

#include "player/output_format.h"
#include "player/song.h"
#include "player/xm_format.h"

namespace player {

// How a pass ends.
enum class PassEnd : std::uint8_t {
  kOrderListEnd,  // the last row of the order list has played
  kRepeat,        // the song jumped back: the next row would play again in the same state
  kLimit,         // the row limit was reached first (a hostile or endless-looking module)
};

struct PassLength {
  std::uint64_t Frames = 0;  // output frames of the pass, at the rate measured at
  std::uint32_t Rows = 0;    // rows played in it
  PassEnd End = PassEnd::kOrderListEnd;
  // With kRepeat, the order position and row that would play again.
  std::int32_t RepeatOrder = 0;
  std::int32_t RepeatRow = 0;
  // Frames of each pass after the first: with kRepeat from the first play of the repeating row
  // to the end of the pass; with kOrderListEnd from the first play of row 0 of the restart
  // position (Frames when the pass never plays it).
  std::uint64_t RepeatFrames = 0;
};

// Called with each row of the pass as it starts, in playing order, to see the sequence.
using PassRowHook = void (*)(void* context, std::int32_t order, std::int32_t row);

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
// the pattern delay and the tempo, so the later ticks are counted without being played. Works
// on songs of its own, so it may run while other songs play the module. Deterministic; it
// allocates only the finetune tables of its two songs, and reports kLimit with nothing measured
// should they not be had. At most about three times `row_limit` rows are processed, four with
// `hook`. `hook`, when given, sees the rows of the pass in playing order, each once, from one
// more silent run.
PassLength MeasurePass(const Module& module, std::uint32_t rate = kOutputRate,
                       std::uint32_t row_limit = kPassRowLimit, PassRowHook hook = nullptr,
                       void* hook_context = nullptr);

}  // namespace player
