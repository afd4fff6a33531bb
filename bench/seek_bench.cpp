// Frame seeks through a song handle against rendering the same span: seeks to the end of the
// pass of the title song and of the corpus songs and back into it, timed beside a render of the
// pass in calls of 1024 frames. seek_per_render is the seeks' processor time over rendering to
// their frames from the start; the target is a fiftieth (0.02) or less. open_per_render is what
// opening the song costs, its silent play for the checkpoints included, over the render.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/song_api/xmcue.h"
#include "program/title_song.h"

namespace {

double ProcessorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Opens the song afresh, which plays its pass silently and keeps checkpoints (open_per_render),
// then seeks to the end of the pass and back to a point late in it (seek_per_render, each seek
// against rendering from the start to its frame). The render of the pass is timed once beside
// them.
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
  double opening = 0;
  double seeking = 0;
  std::int64_t rounds = 0;
  const std::uint64_t late = info.PassFrames - info.PassFrames / 7;
  for (auto _ : state) {
    const double start = ProcessorSeconds();
    song = XmcueOpenMemory(module.data(), module.size(), nullptr, nullptr);
    const double opened = ProcessorSeconds();
    XmcueSeekFrame(song, info.PassFrames);
    XmcueSeekFrame(song, late);
    seeking += ProcessorSeconds() - opened;
    opening += opened - start;
    ++rounds;
    state.PauseTiming();
    XmcueClose(song);
    state.ResumeTiming();
  }
  // Rendering to each seek's frame from the start: the whole pass, and 6/7 of it.
  const double rendered = render_seconds * (1.0 + static_cast<double>(late) / static_cast<double>(info.PassFrames));
  state.counters["pass_s"] = static_cast<double>(info.PassFrames) / info.Rate;
  state.counters["render_ms"] = render_seconds * 1e3;
  state.counters["open_per_render"] = opening / static_cast<double>(rounds) / render_seconds;
  state.counters["seek_per_render"] = seeking / static_cast<double>(rounds) / rendered;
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
