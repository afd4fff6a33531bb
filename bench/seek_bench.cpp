// Frame seeks through a song handle against rendering the same span: seeks from the start to the
// end of the pass of the title song and of the corpus songs, timed beside a render of that pass
// in calls of 1024 frames. The counters cold_per_render and warm_per_render are a seek's
// processor time over the render's, on a song opened afresh and on one that has been there
// once; the target is a fiftieth (0.02) or less.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player/xmcue.h"
#include "program/title_song.h"

namespace {

double ProcessorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Seeks to the end of the pass: on a song opened afresh, which plays its way there without a
// sound and keeps checkpoints on the way (cold), and then again from the start, going on from
// the last checkpoint (warm). The render of the same pass is timed once beside them.
void SeekOnePass(benchmark::State& state, const std::vector<std::uint8_t>& module) {
  XmcueSong* song = XmcueOpenMemory(module.data(), module.size(), nullptr, nullptr);
  if (song == nullptr) {
    state.SkipWithError("the module does not load");
    return;
  }
  XmcueInfo info;
  XmcueGetInfo(song, &info);
  const double render_start = ProcessorSeconds();
  std::vector<std::int16_t> frames(2 * 1024);
  for (std::uint64_t done = 0; done < info.PassFrames;) {
    done += static_cast<std::uint64_t>(XmcueRender16(song, frames.data(), 1024));
  }
  const double render_seconds = ProcessorSeconds() - render_start;
  XmcueClose(song);
  double cold = 0;
  double warm = 0;
  std::int64_t seeks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    song = XmcueOpenMemory(module.data(), module.size(), nullptr, nullptr);
    state.ResumeTiming();
    const double start = ProcessorSeconds();
    XmcueSeekFrame(song, info.PassFrames);
    const double middle = ProcessorSeconds();
    XmcueSeekFrame(song, 0);
    XmcueSeekFrame(song, info.PassFrames - 1);
    warm += ProcessorSeconds() - middle;
    cold += middle - start;
    ++seeks;
    state.PauseTiming();
    XmcueClose(song);
    state.ResumeTiming();
  }
  state.counters["pass_s"] = static_cast<double>(info.PassFrames) / info.Rate;
  state.counters["render_ms"] = render_seconds * 1e3;
  state.counters["cold_per_render"] = cold / static_cast<double>(seeks) / render_seconds;
  state.counters["warm_per_render"] = warm / static_cast<double>(seeks) / render_seconds;
}

void BM_SeekTitleSong(benchmark::State& state) {
  SeekOnePass(state, std::vector<std::uint8_t>(program::TitleSong, program::TitleSong + program::kTitleSongBytes));
}
BENCHMARK(BM_SeekTitleSong)->Unit(benchmark::kMillisecond);

void BM_SeekCorpusSong(benchmark::State& state, const char* name) {
  std::ifstream in(std::string(XMCUE_CORPUS_DIR) + "/songs/" + name, std::ios::binary);
  const std::vector<std::uint8_t> module{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (module.empty()) {
    state.SkipWithError("no corpus song");
    return;
  }
  SeekOnePass(state, module);
}
BENCHMARK_CAPTURE(BM_SeekCorpusSong, dontyou, "dontyou.xm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SeekCorpusSong, rhino_sting, "rhino_sting.xm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SeekCorpusSong, dans_la_rue, "xyce-dans_la_rue.xm")->Unit(benchmark::kMillisecond);

}  // namespace
