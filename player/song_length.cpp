// Measures one pass of a module by running its rows' first ticks silently on songs of its own,
// and finds where a song that jumps back starts repeating itself.
#include "player/song_length.h"

#include <algorithm>
#include <array>
#include <optional>

#include "player/sequencer.h"

namespace player {
namespace {

// The playing state of one silent run: a song of the module, and what the run has counted.
struct SilentRun {
  Song song;
  std::uint64_t frames;
  std::uint32_t rows;
};

// Everything that decides where a song goes from a row on: the row's position, the row a loop
// carries into the next pattern, and each channel's pattern-loop row and count. Channels past
// the song's count stay zero.
struct RowState {
  std::int32_t order;
  std::int32_t row;
  std::int32_t loop_carry_row;
  std::array<std::int32_t, kMaxChannels> loop_rows;
  std::array<std::uint8_t, kMaxChannels> loop_counts;
  bool operator==(const RowState&) const = default;
};

// Puts the run at the song's start, as a new song starts.
void Start(SilentRun& run) {
  ResetSong(run.song);
  run.frames = 0;
  run.rows = 0;
}

// The state of the row the run plays next.
RowState NextRowState(const SilentRun& run) {
  RowState state{};
  const PendingPosition next = PendingOf(run.song);
  state.order = next.Order >= 0 ? next.Order : run.song.Order;
  state.row = next.Row >= 0 ? next.Row : run.song.Row;
  // Taking a pending order clears the carried row, so the next row starts without it.
  state.loop_carry_row = next.Order >= 0 ? 0 : run.song.LoopCarryRow;
  for (std::uint32_t c = 0; c < run.song.Module->ChannelCount; ++c) {
    state.loop_rows[c] = run.song.Channels[c].LoopRow;
    state.loop_counts[c] = run.song.Channels[c].LoopCount;
  }
  return state;
}

// Plays the next row's first tick and counts all the row's ticks. True when that row was the
// last of the order list.
bool PlayRow(SilentRun& run) {
  Song& song = run.song;
  const bool ended = SequenceTick(song, true) == TickResult::kSongEnded;
  // A row lasts Speed + PatternDelay ticks as its first tick left them, at least one; only
  // first ticks change them, and the tempo.
  const std::int64_t ticks = std::max<std::int64_t>(
      1, !ended && song.Tick == 0 ? 1 : std::int64_t{song.Speed} + song.PatternDelay);
  song.Tick = 0;
  song.PatternDelay = 0;
  run.frames += static_cast<std::uint64_t>(ticks) * song.TickFrames;
  run.rows += 1;
  return ended;
}

PassLength Result(const SilentRun& run, PassEnd end) {
  PassLength length;
  length.Frames = run.frames;
  length.Rows = run.rows;
  length.End = end;
  return length;
}

// Finds the pass with Brent's cycle search over the row states: the first run finds the end
// of the order list, or the length of the cycle the song falls into; two runs that length
// apart then meet at the first row that repeats, and the one ahead has played the pass.
PassLength Measure(const Module& module, std::uint32_t row_limit, SilentRun& ahead, SilentRun& behind) {
  Start(ahead);
  // Where a song that ends at the end of its order list starts over.
  const std::int32_t restart = module.RestartPosition < module.SongLength ? module.RestartPosition : 0;
  std::optional<std::uint64_t> restart_at;
  const auto ended = [&] {
    PassLength length = Result(ahead, PassEnd::kOrderListEnd);
    length.RepeatFrames = length.Frames - restart_at.value_or(0);
    return length;
  };
  RowState mark = NextRowState(ahead);
  std::uint64_t power = 1;
  std::uint64_t cycle = 1;
  if (mark.order == restart && mark.row == 0) restart_at = 0;
  if (PlayRow(ahead)) return ended();
  for (RowState state = NextRowState(ahead); state != mark; state = NextRowState(ahead)) {
    if (ahead.rows >= row_limit) return Result(ahead, PassEnd::kLimit);
    if (!restart_at && state.order == restart && state.row == 0) restart_at = ahead.frames;
    if (power == cycle) {
      mark = state;
      power *= 2;
      cycle = 0;
    }
    if (PlayRow(ahead)) return ended();
    cycle += 1;
  }

  Start(ahead);
  Start(behind);
  for (std::uint64_t i = 0; i < cycle; ++i) PlayRow(ahead);
  RowState repeat = NextRowState(behind);
  while (NextRowState(ahead) != repeat) {
    PlayRow(ahead);
    PlayRow(behind);
    repeat = NextRowState(behind);
  }
  PassLength length = Result(ahead, PassEnd::kRepeat);
  length.RepeatOrder = repeat.order;
  length.RepeatRow = repeat.row;
  length.RepeatFrames = ahead.frames - behind.frames;
  return length;
}

}  // namespace

PassLength MeasurePass(const Module& module, std::uint32_t rate, std::uint32_t row_limit, PassRowHook hook,
                       void* hook_context) {
  SilentRun ahead{};
  SilentRun behind{};
  ahead.song.OutputRate = rate;
  behind.song.OutputRate = rate;
  if (!StartSong(ahead.song, module) || !StartSong(behind.song, module)) return PassLength{.End = PassEnd::kLimit};
  const PassLength length = Measure(module, std::max<std::uint32_t>(row_limit, 1), ahead, behind);
  if (hook != nullptr) {
    Start(ahead);
    for (std::uint32_t r = 0; r < length.Rows; ++r) {
      const RowState state = NextRowState(ahead);
      hook(hook_context, state.order, state.row);
      PlayRow(ahead);
    }
  }
  return length;
}

}  // namespace player
