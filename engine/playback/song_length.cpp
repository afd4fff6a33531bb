// Measures one pass of a module by running its rows' first ticks silently on songs of its own,
// and finds where a song that jumps back starts repeating itself.
#include "engine/playback/song_length.h"

#include <algorithm>
#include <array>
#include <optional>

#include "engine/playback/sequencer.h"
#include "engine/model/s3m_format.h"
#include "engine/model/xm_format.h"

namespace player {
namespace {

// The playing state of one silent run: a song of the module, and what the run has counted.
struct SilentRun {
  Song song;
  std::uint64_t frames;
  std::uint32_t rows;
};

// Puts the run at the song's start, as a new song starts.
void Start(SilentRun& run) {
  ResetSong(run.song);
  run.frames = 0;
  run.rows = 0;
}

}  // namespace

RowState NextRowState(const Song& song) {
  RowState state;
  const PendingPosition next = PendingOf(song);
  state.Order = next.Order >= 0 ? next.Order : song.Order;
  state.Row = next.Row >= 0 ? next.Row : song.Row;
  // Taking a pending order clears the carried row, so the next row starts without it.
  state.LoopCarryRow = next.Order >= 0 ? 0 : song.LoopCarryRow;
  for (std::uint32_t c = 0; c < song.Module->ChannelCount; ++c) {
    state.LoopRows[c] = song.Channels[c].LoopRow;
    state.LoopCounts[c] = song.Channels[c].LoopCount;
  }
  return state;
}

namespace {

RowState NextRowState(const SilentRun& run) { return ::player::NextRowState(run.song); }

// The most ticks of a row whose later ticks are played to follow its slide; a
// longer one (a speed far past any the commands set) is counted only.
constexpr std::int32_t kLongestPlayedRow = 1024;

// Whether a cell's command goes on changing what the pass counts on the row's later ticks: the
// global volume slide, and under Scream Tracker's and Impulse Tracker's rules a tempo slide.
bool SlidesOnLaterTicks(const Module& module, const Cell& cell) {
  // Impulse Tracker's Txx is Scream Tracker's.
  if ((module.Rules & (kScreamTrackerRules | kImpulseTrackerRules)) != 0) {
    return cell.Effect == kS3mTempo && cell.Parameter < 0x20;
  }
  return cell.Effect == kGlobalVolumeSlide;
}

// Whether a cell of the row the song starts next slides on its later ticks.
bool SlidesOnLaterTicks(const Song& song) {
  const RowState next = NextRowState(song);
  const Module& module = *song.Module;
  const Pattern& pattern = module.Patterns[module.OrderTable[next.Order < module.SongLength ? next.Order : 0]];
  if (pattern.Cells == nullptr || next.Row < 0 || next.Row >= pattern.Rows) return false;
  const Cell* cells = pattern.Cells + static_cast<std::size_t>(next.Row) * module.ChannelCount;
  return std::any_of(cells, cells + module.ChannelCount,
                     [&module](const Cell& cell) { return SlidesOnLaterTicks(module, cell); });
}

// Plays the next row's first tick and counts all the row's ticks. True when that row was the
// last of the order list.
bool PlayRow(SilentRun& run) {
  Song& song = run.song;
  const bool slides = SlidesOnLaterTicks(song);
  const bool ended = SequenceTick(song, true) == TickResult::kSongEnded;
  if (!ended && slides && song.Speed + song.PatternDelay <= kLongestPlayedRow) {
    // The row's later ticks, played as the song plays them.
    std::uint64_t frames = song.TickFramesLeft;
    while (song.Tick != 0) {
      SequenceTick(song, true);
      frames += song.TickFramesLeft;
    }
    song.TickFramesLeft = 0;
    run.frames += frames;
    run.rows += 1;
    return false;
  }
  // A row lasts Speed + PatternDelay ticks as its first tick left them, at least one; only
  // first ticks change them, and the tempo.
  const std::int64_t ticks =
      std::max<std::int64_t>(1, !ended && song.Tick == 0 ? 1 : std::int64_t{song.Speed} + song.PatternDelay);
  song.Tick = 0;
  song.PatternDelay = 0;
  // The first tick's length is counted where it was sequenced, unless the song ended there.
  std::uint64_t frames = ended ? 0 : song.TickFramesLeft;
  frames += NextTicksFrames(song, static_cast<std::uint32_t>(ended ? ticks : ticks - 1));
  song.TickFramesLeft = 0;
  run.frames += frames;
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
  if (mark.Order == restart && mark.Row == 0) restart_at = 0;
  if (PlayRow(ahead)) return ended();
  for (RowState state = NextRowState(ahead); state != mark; state = NextRowState(ahead)) {
    if (ahead.rows >= row_limit) return Result(ahead, PassEnd::kLimit);
    if (!restart_at && state.Order == restart && state.Row == 0) restart_at = ahead.frames;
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
  length.RepeatOrder = repeat.Order;
  length.RepeatRow = repeat.Row;
  length.Repeat = repeat;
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
      const Song& song = ahead.song;
      hook(hook_context, {state.Order, state.Row, ahead.frames, song.Speed, song.Tempo, song.GlobalVolume});
      PlayRow(ahead);
    }
  }
  return length;
}

}  // namespace player
