// Songs rendered at other output rates than 48000 Hz: a pass lasts the same song time, and
// its loudness moves as at 48000 Hz, window by window, through the song operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "engine/device/player.h"
#include "engine/playback/song_length.h"
#include "engine/song_api/xmcue.h"
#include "engine/playable_module.h"
#include "support/block_render.h"
#include "support/block_render.h"
#include "tools/xm_writer.h"

namespace player {
namespace {

// The frames of one pass of a song at one rate, and its loudness in windows that split the
// pass into equal parts.
struct RateRender {
  std::uint64_t pass_frames = 0;
  std::vector<double> window_levels;  // RMS of left and right together, full scale 1
  double level = 0;                   // RMS of the whole pass
};

RateRender RenderPass(const std::string& path, std::uint32_t rate, std::uint32_t windows) {
  RateRender result;
  XmcueOptions options = XmcueDefaultOptions();
  options.Rate = rate;
  options.Ending = XmcueStop;
  XmcueError error{};
  XmcueSong* song = XmcueOpenFile(path.c_str(), &options, &error);
  if (song == nullptr) {
    ADD_FAILURE() << path << ": " << error.Text;
    return result;
  }
  XmcueInfo info{};
  EXPECT_EQ(XmcueGetInfo(song, &info), XmcueOk);
  result.pass_frames = info.PassFrames;

  double window_sum = 0;
  double total_sum = 0;
  std::uint64_t window_start = 0;
  std::uint32_t window = 0;
  std::vector<std::int16_t> block(2 * 1000);
  std::uint64_t frame = 0;
  for (std::int32_t got; (got = XmcueRender16(song, block.data(), 1000)) > 0;) {
    for (std::int32_t i = 0; i < got; ++i, ++frame) {
      const std::int32_t left = block[2 * i];
      const std::int32_t right = block[2 * i + 1];
      window_sum += (static_cast<double>(left) * left + static_cast<double>(right) * right) / (32768.0 * 32768.0);
      const std::uint64_t window_end = result.pass_frames * (window + 1) / windows;
      if (frame + 1 == window_end) {
        result.window_levels.push_back(std::sqrt(window_sum / (2.0 * static_cast<double>(window_end - window_start))));
        total_sum += window_sum;
        window_sum = 0;
        window_start = window_end;
        window += 1;
      }
    }
  }
  XmcueClose(song);
  // A song that stops after its pass renders exactly the pass.
  EXPECT_EQ(frame, result.pass_frames) << path << " at " << rate;
  result.level = std::sqrt(total_sum / (2.0 * static_cast<double>(result.pass_frames)));
  return result;
}

// Pearson's correlation of the first `count` values of two series.
double Correlation(const std::vector<double>& a, const std::vector<double>& b, std::size_t count) {
  double mean_a = 0;
  double mean_b = 0;
  for (std::size_t i = 0; i < count; ++i) {
    mean_a += a[i];
    mean_b += b[i];
  }
  mean_a /= static_cast<double>(count);
  mean_b /= static_cast<double>(count);
  double ab = 0;
  double aa = 0;
  double bb = 0;
  for (std::size_t i = 0; i < count; ++i) {
    ab += (a[i] - mean_a) * (b[i] - mean_b);
    aa += (a[i] - mean_a) * (a[i] - mean_a);
    bb += (b[i] - mean_b) * (b[i] - mean_b);
  }
  return ab / std::sqrt(aa * bb);
}

// A pass lasts the same time at every rate as at 48000 Hz, within a frame: each tick lasts the
// 48000 Hz tick's time, its fraction of a frame carried on to the next.
//
// The loudness is compared in windows of about a tenth of a second, each the same share of
// the pass at every rate; the windows' levels must correlate above 0.99. Correlation alone does
// not see a render that is louder or quieter throughout, so the level of the whole pass must
// also agree within 0.5 dB.
TEST(OutputRate, CorpusSongsLastAndSoundAlikeAtOtherRates) {
  const std::filesystem::path folder = std::filesystem::path(XMCUE_CORPUS_DIR) / "songs";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  const char* const files[] = {"rhino_sting.xm", "xyce-dans_la_rue.xm"};
  for (const char* file : files) {
    const std::string path = (folder / file).string();
    if (!std::filesystem::exists(path)) continue;
    ::test::BlockRender probe;
    ASSERT_TRUE(probe.Load(path.c_str(), 0, MusicFromFile)) << file;
    const auto windows = static_cast<std::uint32_t>(MeasurePass(probe.Module()).Frames / (kOutputRate / 10));
    const RateRender reference = RenderPass(path, kOutputRate, windows);
    const double reference_seconds = static_cast<double>(reference.pass_frames) / kOutputRate;
    for (const std::uint32_t rate : {8000u, 44100u, 96000u}) {
      const RateRender other = RenderPass(path, rate, windows);
      const double seconds = static_cast<double>(other.pass_frames) / rate;
      const double correlation = Correlation(reference.window_levels, other.window_levels, windows);
      const double level_db = 20 * std::log10(other.level / reference.level);
      std::printf("%s at %u Hz: %.5f s (%.5f s at 48000 Hz), %u windows, correlation %.5f, level %+.3f dB\n", file,
                  rate, seconds, reference_seconds, windows, correlation, level_db);
      ASSERT_EQ(other.window_levels.size(), windows) << file << " at " << rate;
      EXPECT_LE(std::abs(seconds - reference_seconds), 1.0 / rate) << file << " at " << rate;
      // At 8000 Hz the samples' high notes lie past what the rate holds, and the sound is not
      // the same; it lasts as long.
      if (rate == 8000) continue;
      EXPECT_GT(correlation, 0.99) << file << " at " << rate;
      EXPECT_LT(std::abs(level_db), 0.5) << file << " at " << rate;
    }
  }
}

}  // namespace
}  // namespace player
