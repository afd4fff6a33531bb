// Loading the modules that make the loader work hardest for their size: every pattern cell one
// packed byte, as many as the song memory ceiling allows, from memory and through the file
// cache; and samples of millions of frames in each delta encoding. Any module must load in well
// under a second, so the first two must stay far below 1000 ms; the sample loads show the
// decoding rate in bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "engine/device/player.h"
#include "engine/model/song.h"
#include "engine/model/song_heap.h"
#include "support/block_render.h"
#include "tools/xm_writer.h"

namespace {

using tools::XmEncoding;
using tools::XmModule;

// 256 rows of 64 channels: 16384 cells of one byte (0x80, nothing follows) per pattern, and as
// many patterns as fit under the ceiling with room left for the song's fixed records.
std::vector<std::uint8_t> CellsToTheCeiling() {
  constexpr std::uint16_t kRows = 256;
  constexpr std::uint16_t kChannels = player::kMaxChannels;
  constexpr std::uint64_t kCellBytes = std::uint64_t{kRows} * kChannels * sizeof(player::Cell);
  XmModule module;
  module.Channels = kChannels;
  tools::XmPattern pattern;
  pattern.Rows = kRows;
  pattern.Packed = std::vector<std::uint8_t>(std::size_t{kRows} * kChannels, 0x80);
  module.Patterns.assign(player::kSongMemoryCeiling / kCellBytes - 1, pattern);
  return tools::WriteXm(module).Bytes;
}

// One instrument of 16 samples of 2^21 frames each, in the given encoding.
std::vector<std::uint8_t> LongSamples(XmEncoding encoding) {
  constexpr std::size_t kFrames = std::size_t{1} << 21;
  XmModule module;
  tools::CellAt(module, 0, 0, 0).Note = 49;  // a song needs a stored pattern
  tools::XmInstrument instrument;
  tools::XmSample sample;
  sample.Encoding = encoding;
  if (encoding == XmEncoding::kDeltaTable4) {
    sample.Nibbles.assign(kFrames, 0);
  } else {
    sample.Frames.assign(kFrames, 0);
  }
  instrument.Samples.assign(16, sample);
  module.Instruments.push_back(std::move(instrument));
  return tools::WriteXm(module).Bytes;
}

void LoadFromMemory(benchmark::State& state, const std::vector<std::uint8_t>& module) {
  for (auto _ : state) {
    test::BlockRender render;
    if (!render.Load(module.data(), module.size(), MusicFromMemory)) {
      state.SkipWithError("the module does not load");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * module.size()));
}

void BM_LoadCellsToTheCeiling(benchmark::State& state) {
  static const std::vector<std::uint8_t> module = CellsToTheCeiling();
  LoadFromMemory(state, module);
}
BENCHMARK(BM_LoadCellsToTheCeiling)->Unit(benchmark::kMillisecond);

void BM_LoadCellsToTheCeilingFromAFile(benchmark::State& state) {
  const std::vector<std::uint8_t> module = CellsToTheCeiling();
  std::string name = (std::filesystem::temp_directory_path() / "xmcue-bench-XXXXXX").string();
  const int file = ::mkstemp(name.data());
  if (file < 0 || ::write(file, module.data(), module.size()) != static_cast<ssize_t>(module.size())) {
    state.SkipWithError("cannot write the module to a temporary file");
    if (file >= 0) ::close(file);
    return;
  }
  ::close(file);
  for (auto _ : state) {
    test::BlockRender render;
    if (!render.Load(name.c_str(), 0, MusicFromFile)) {
      state.SkipWithError("the module does not load");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * module.size()));
  std::filesystem::remove(name);
}
BENCHMARK(BM_LoadCellsToTheCeilingFromAFile)->Unit(benchmark::kMillisecond);

void BM_LoadLongSamples(benchmark::State& state) {
  const std::vector<std::uint8_t> module = LongSamples(static_cast<XmEncoding>(state.range(0)));
  LoadFromMemory(state, module);
}
BENCHMARK(BM_LoadLongSamples)
    ->Arg(static_cast<int>(XmEncoding::kDelta8))
    ->Arg(static_cast<int>(XmEncoding::kDelta16))
    ->Arg(static_cast<int>(XmEncoding::kDeltaTable4))
    ->Unit(benchmark::kMillisecond);

}  // namespace
