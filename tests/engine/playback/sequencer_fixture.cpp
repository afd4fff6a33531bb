// Builds and plays the tiny modules of the sequencer's and effects' tests.
#include "engine/playback/sequencer_fixture.h"

#include <gtest/gtest.h>

#include "engine/playback/sequencer.h"

namespace player::test {

// Flags 1 is the setting the header's linear-period constants assume; the one pattern and one
// sample keep tests to a single note source.
XmModule SequencerModule(std::uint16_t channels, std::uint16_t rows) {
  XmModule module;
  module.Channels = channels;
  module.Flags = 1;
  module.Speed = 6;
  module.Tempo = 125;
  module.Orders = {0};
  // Clearing first makes the pattern added next number 0, which the single order entry plays.
  module.Patterns.clear();
  AddPattern(module, rows);
  XmSample sample;
  sample.Frames.assign(1000, 0x1000);
  sample.LoopStart = 100;
  sample.LoopLength = 200;
  sample.LoopType = 1;
  sample.Volume = 48;
  sample.Panning = 128;
  XmInstrument instrument;
  instrument.Samples = {sample};
  module.Instruments = {instrument};
  return module;
}

std::size_t AddPattern(XmModule& module, std::uint16_t rows) {
  XmPattern pattern;
  pattern.Rows = rows;
  // One cell per row and channel, with only the channel count's low byte used: 4 rows of 2
  // channels give 8 cells.
  pattern.Cells.assign(std::size_t{rows} * (module.Channels & 0xFF), XmCell{});
  module.Patterns.push_back(pattern);
  return module.Patterns.size() - 1;
}

LoadedSong LoadPlayable(const XmModule& module) {
  // Writing then loading puts each test module through the real loader; a failed load is still
  // returned after EXPECT_TRUE records the failure.
  LoadedSong loaded = LoadModule(WriteXm(module).Bytes);
  EXPECT_TRUE(loaded.ok);
  return loaded;
}

void PlayTicks(Song& song, int ticks) {
  for (int t = 0; t < ticks; ++t) SequenceTick(song, false);
}

std::vector<std::int32_t> ProbeTicks(Song& song, int ticks, const std::function<std::int32_t(const Song&)>& probe) {
  std::vector<std::int32_t> seen;
  for (int t = 0; t < ticks; ++t) {
    SequenceTick(song, false);
    seen.push_back(probe(song));
  }
  return seen;
}

std::string RowTrace(Song& song, int rows, bool no_loop) {
  std::string trace;
  for (int played = 0; played < rows; ++played) {
    if (!trace.empty()) trace += ' ';
    // Order and Row are read right after a row's first tick, so they name the row being played.
    const bool ended = SequenceTick(song, no_loop) == TickResult::kSongEnded;
    trace += std::to_string(song.Order) + ":" + std::to_string(song.Row);
    if (ended) return trace + " end";
    int ticks = 1;
    // Counts this row's ticks until Tick is back at 0.
    for (; song.Tick != 0; ++ticks) SequenceTick(song, no_loop);
    if (ticks != song.Module->DefaultSpeed) trace += "x" + std::to_string(ticks);
  }
  return trace;
}

std::int32_t VoiceInPair(const Song& song, std::uint32_t channel) {
  // Each channel owns two adjacent voices, so channel 3 on voice 7 gives 7 - 6 = 1.
  return static_cast<std::int32_t>(song.Channels[channel].Voice - song.Voices.data()) -
         2 * static_cast<std::int32_t>(channel);
}

XmModule ThreeOrders() {
  XmModule module = SequencerModule(2, 4);
  // These become patterns 1 and 2.
  AddPattern(module, 4);
  AddPattern(module, 4);
  module.Orders = {0, 1, 2};
  return module;
}

}  // namespace player::test
