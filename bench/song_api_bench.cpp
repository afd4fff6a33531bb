// Rendering through a song handle, in seconds of sound per second of processor time
// (x_realtime), at 44100, 48000 and 96000 Hz, into 16-bit and float buffers: to set beside the
// block-by-block render of the same pass (render_bench.cpp). Opening and measuring are left out.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/song_api/xmcue.h"
#include "program/title_song.h"

namespace {

constexpr std::int32_t kCallFrames = 1024;

std::vector<std::uint8_t> CorpusSong(const char* name) {
  std::ifstream in(std::string(XMCUE_CORPUS_DIR) + "/songs/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One pass of `module` at the rate in range(0), 16-bit when range(1) is 0, float otherwise.
void RenderOnePass(benchmark::State& state, const std::vector<std::uint8_t>& module) {
  XmcueOptions options = XmcueDefaultOptions();
  options.Rate = static_cast<std::uint32_t>(state.range(0));
  options.Ending = XmcueStop;
  const bool floats = state.range(1) != 0;
  std::vector<std::int16_t> ints(2 * kCallFrames);
  std::vector<float> reals(2 * kCallFrames);
  std::int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    XmcueSong* song = XmcueOpenMemory(module.data(), module.size(), &options, nullptr);
    if (song == nullptr) {
      state.SkipWithError("the module does not load");
      return;
    }
    XmcueInfo info;
    XmcueGetInfo(song, &info);
    state.ResumeTiming();
    for (std::int32_t got = 1; got > 0; frames += got) {
      got = floats ? XmcueRenderFloat(song, reals.data(), kCallFrames) : XmcueRender16(song, ints.data(), kCallFrames);
      benchmark::DoNotOptimize(floats ? static_cast<void*>(reals.data()) : static_cast<void*>(ints.data()));
    }
    state.PauseTiming();
    XmcueClose(song);
    state.ResumeTiming();
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(frames) / static_cast<double>(options.Rate), benchmark::Counter::kIsRate);
}

void RateAndForm(benchmark::internal::Benchmark* b) {
  for (const std::int64_t rate : {44100, 48000, 96000}) {
    for (const std::int64_t floats : {0, 1}) b->Args({rate, floats});
  }
  b->ArgNames({"rate", "float"})->Unit(benchmark::kMillisecond);
}

void BM_SongTitleSong(benchmark::State& state) {
  RenderOnePass(state, std::vector<std::uint8_t>(program::TitleSong, program::TitleSong + program::kTitleSongBytes));
}
BENCHMARK(BM_SongTitleSong)->Apply(RateAndForm);

void BM_SongCorpusSong(benchmark::State& state, const char* name) {
  const std::vector<std::uint8_t> module = CorpusSong(name);
  if (module.empty()) {
    state.SkipWithError("no corpus song");
    return;
  }
  RenderOnePass(state, module);
}
BENCHMARK_CAPTURE(BM_SongCorpusSong, rhino_sting, "rhino_sting.xm")->Apply(RateAndForm);
BENCHMARK_CAPTURE(BM_SongCorpusSong, dans_la_rue, "xyce-dans_la_rue.xm")->Apply(RateAndForm);

}  // namespace
