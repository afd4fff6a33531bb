// Measures one pass of a song by running its rows' first ticks silently on copies of the
// playing state, and finds where a song that jumps back starts repeating itself.
#include "player/song_length.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

#include "player/sequencer.h"

namespace player {
namespace {

// The playing state of one silent run: the song record with channels and voices of its own;
// patterns, instruments and samples are the song's.
struct SilentRun {
  Song song;
  std::array<Channel, kMaxChannels> channels;
  std::array<Voice, 2 * kMaxChannels> voices;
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

// Puts the run at the song's start, as the loader leaves a song: the song's module fields and
// output rate, and the playing state as loading sets it.
void Start(SilentRun& run, const Song& song) {
  Song& copy = run.song;
  copy.Patterns = song.Patterns;
  copy.Instruments = song.Instruments;
  copy.ChannelCount = song.ChannelCount;
  copy.OutputRate = song.OutputRate;
  copy.SongLength = song.SongLength;
  copy.RestartPosition = song.RestartPosition;
  copy.GlobalVolumeSlideMemory = song.GlobalVolumeSlideMemory;
  copy.PatternSlots = song.PatternSlots;
  copy.InstrumentCount = song.InstrumentCount;
  copy.FrequencyFlags = song.FrequencyFlags;
  copy.DefaultSpeed = song.DefaultSpeed;
  copy.DefaultTempo = song.DefaultTempo;
  std::copy(std::begin(song.OrderTable), std::end(song.OrderTable), copy.OrderTable);
  copy.EmptySample = song.EmptySample;
  run.channels.fill(Channel{});
  run.voices.fill(Voice{});
  run.song.Channels = run.channels.data();
  run.song.Voices = run.voices.data();
  for (std::uint32_t c = 0; c < song.ChannelCount; ++c) {
    run.channels[c].Voice = &run.voices[2 * c];
    run.voices[2 * c].StepInt = 1;
  }
  run.song.TickFramesLeft = 0;
  run.song.GlobalVolume = 64;
  run.song.Tick = 0;
  run.song.Speed = song.DefaultSpeed;
  run.song.Order = 0;
  run.song.Row = 0;
  run.song.PatternDelay = 0;
  run.song.LoopCarryRow = 0;
  SetPending(run.song, {0, 0});
  SetTempo(run.song, song.DefaultTempo);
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
  for (std::uint32_t c = 0; c < run.song.ChannelCount; ++c) {
    state.loop_rows[c] = run.channels[c].LoopRow;
    state.loop_counts[c] = run.channels[c].LoopCount;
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

// The sample finetunes of a song, which set-finetune commands change while it plays, kept
// from the start of a measurement and put back at its end. Room for the most samples a song
// can hold, so that no measurement allocates.
class KeptFinetunes {
 public:
  explicit KeptFinetunes(Song& song) : song_(song) {
    ForEachSample([](Sample& sample, std::int8_t& kept) { kept = sample.Finetune; });
  }
  ~KeptFinetunes() {
    ForEachSample([](Sample& sample, std::int8_t& kept) { sample.Finetune = kept; });
  }
  KeptFinetunes(const KeptFinetunes&) = delete;
  KeptFinetunes& operator=(const KeptFinetunes&) = delete;

 private:
  static constexpr std::size_t kMaxInstruments = 255;

  template <typename Visit>
  void ForEachSample(Visit visit) {
    const std::uint32_t instruments = std::min<std::uint32_t>(song_.InstrumentCount, kMaxInstruments);
    std::size_t next = 0;
    for (std::uint32_t i = 0; i < instruments; ++i) {
      for (Sample* sample : song_.Instruments[i].SampleRefs) {
        if (sample != nullptr && next < kept_.size()) visit(*sample, kept_[next++]);
      }
    }
  }

  Song& song_;
  std::array<std::int8_t, kMaxInstruments * kMaxSamplesPerInstrument> kept_{};
};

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
PassLength Measure(const Song& song, std::uint32_t row_limit, SilentRun& ahead, SilentRun& behind) {
  Start(ahead, song);
  // Where a song that ends at the end of its order list starts over.
  const std::int32_t restart = song.RestartPosition < song.SongLength ? song.RestartPosition : 0;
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

  Start(ahead, song);
  Start(behind, song);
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

PassLength MeasurePass(Song& song, std::uint32_t row_limit, PassRowHook hook, void* hook_context) {
  const KeptFinetunes finetunes(song);
  SilentRun ahead;
  SilentRun behind;
  const PassLength length = Measure(song, std::max<std::uint32_t>(row_limit, 1), ahead, behind);
  if (hook != nullptr) {
    Start(ahead, song);
    for (std::uint32_t r = 0; r < length.Rows; ++r) {
      const RowState state = NextRowState(ahead);
      hook(hook_context, state.order, state.row);
      PlayRow(ahead);
    }
  }
  return length;
}

}  // namespace player
