// Offline rendering in blocks per second (items_per_second; 46.875 blocks make a second of
// sound): one pass of the title song and of corpus songs, XM and MOD, block after block as the
// sound card would be fed. Loading and measuring the pass are left out of the time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/model/output_format.h"
#include "engine/device/player.h"
#include "engine/playback/song_length.h"
#include "program/title_song.h"
#include "support/block_render.h"

namespace {

using player::kBlockFrames;

void RenderOnePass(benchmark::State& state, const std::vector<std::uint8_t>& module) {
  std::int64_t blocks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    test::BlockRender render;
    if (!render.Load(module.data(), module.size(), MusicFromMemory)) {
      state.SkipWithError("the module does not load");
      return;
    }
    const player::PassLength pass = player::MeasurePass(render.Module());
    const std::uint64_t pass_blocks = (pass.Frames + kBlockFrames - 1) / kBlockFrames;
    state.ResumeTiming();
    for (std::uint64_t b = 0; b < pass_blocks; ++b) benchmark::DoNotOptimize(render.NextBlock().data());
    blocks += static_cast<std::int64_t>(pass_blocks);
  }
  state.SetItemsProcessed(blocks);
  // Seconds of sound rendered per second of processor time.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(blocks) * kBlockFrames / player::kOutputRate, benchmark::Counter::kIsRate);
}

void BM_RenderTitleSong(benchmark::State& state) {
  const std::vector<std::uint8_t> module(program::TitleSong, program::TitleSong + program::kTitleSongBytes);
  RenderOnePass(state, module);
}
BENCHMARK(BM_RenderTitleSong)->Unit(benchmark::kMillisecond);

void BM_RenderCorpusSong(benchmark::State& state, const char* name) {
  std::ifstream in(std::string(XMCUE_CORPUS_DIR) + "/songs/" + name, std::ios::binary);
  if (!in) {
    state.SkipWithError("no corpus song");
    return;
  }
  const std::vector<std::uint8_t> module{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  RenderOnePass(state, module);
}
BENCHMARK_CAPTURE(BM_RenderCorpusSong, rhino_sting, "rhino_sting.xm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderCorpusSong, dans_la_rue, "xyce-dans_la_rue.xm")->Unit(benchmark::kMillisecond);
// Four-channel MODs: a ProTracker file and three 15-sample Soundtracker files. (InTheKitchen.mod
// is packed by the AC1D packer, which is not read.)
BENCHMARK_CAPTURE(BM_RenderCorpusSong, apathy, "APATHY.MOD")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderCorpusSong, cant, "cant.mod")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderCorpusSong, crepequs, "Crepequs.mod")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderCorpusSong, gamemusic, "GAMEMUSIC.mod")->Unit(benchmark::kMillisecond);

}  // namespace
