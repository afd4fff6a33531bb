// `xmcue render` end to end: the WAV header, samples equal to the engine's offline render byte
// for byte (the last, partial block included), the lengths that --loops and --seconds give,
// the volume, and standard output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <chrono>
#include <thread>

#include "cli_fixture.h"
#include "player/fixed_point.h"
#include "player/offline_render.h"
#include "player/player.h"
#include "player/song_length.h"
#include "program/xmcue/render_command.h"
#include "program/xmcue/wav_file.h"

namespace xmcue {
namespace {

using test::kTuneRowFrames;

std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at) { return player::Le32(bytes.data() + at); }

// The first `frames` frames the engine renders for the module, looping, at `gain` and `rate`.
std::vector<std::uint8_t> EngineFrames(const std::vector<std::uint8_t>& module, std::uint64_t frames,
                                       std::uint32_t gain = player::kUnityGain,
                                       std::uint32_t rate = player::kOutputRate) {
  player::OfflineRender render;
  EXPECT_TRUE(render.Load(module.data(), module.size(), MusicFromMemory, gain));
  EXPECT_TRUE(render.SetOutputRate(rate));
  std::vector<std::uint8_t> out;
  while (out.size() < frames * 4) {
    const std::span<const std::uint8_t> block = render.NextBlock();
    if (block.empty()) break;
    out.insert(out.end(), block.begin(), block.end());
  }
  out.resize(frames * 4);
  return out;
}

// Checks the 44-byte header for `frames` frames at `rate` and returns the samples after it.
std::vector<std::uint8_t> WavData(const std::vector<std::uint8_t>& wav, std::uint64_t frames,
                                  std::uint32_t rate = player::kOutputRate) {
  EXPECT_GE(wav.size(), kWavHeaderBytes);
  if (wav.size() < kWavHeaderBytes) return {};
  EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
  EXPECT_EQ(Le32(wav, 4), 36 + frames * 4);
  EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(Le32(wav, 16), 16u);
  EXPECT_EQ(Le32(wav, 20), 1u | 2u << 16);  // PCM, two channels
  EXPECT_EQ(Le32(wav, 24), rate);
  EXPECT_EQ(Le32(wav, 28), rate * 4);
  EXPECT_EQ(Le32(wav, 32), 4u | 16u << 16);  // four bytes a frame, 16 bits a sample
  EXPECT_EQ(std::memcmp(wav.data() + 36, "data", 4), 0);
  EXPECT_EQ(Le32(wav, 40), frames * 4);
  EXPECT_EQ(wav.size(), kWavHeaderBytes + frames * 4);
  return {wav.begin() + static_cast<std::ptrdiff_t>(std::min(wav.size(), kWavHeaderBytes)), wav.end()};
}

class RenderTest : public ::testing::Test {
 protected:
  test::TempFolder folder_;
};

TEST_F(RenderTest, WritesTheEnginesSamplesForEachLength) {
  // Orders 0 1 2, restart at 1: the first pass plays 24 rows, each repeat 16.
  const std::vector<std::uint8_t> module = test::TuneBytes(8, {0, 1, 2}, 1);
  const std::string song = folder_.Write("tune.xm", module).string();
  const std::string wav = (folder_.Path() / "tune.wav").string();
  struct Case {
    std::vector<std::string> options;
    std::uint64_t frames;
  };
  const Case cases[] = {
      {{}, 24 * kTuneRowFrames},                                   // one whole pass, last block partial
      {{"--loops", "3"}, (24 + 16 + 16) * kTuneRowFrames},         // repeats from the restart position
      {{"--seconds", "0.5"}, 24000},                               // seconds alone
      {{"--seconds", "5"}, 240000},                                // longer than a pass: it repeats
      {{"--loops", "2", "--seconds", "0.25"}, 12000},              // whichever ends first
      {{"--loops", "2", "--seconds", "60"}, (24 + 16) * kTuneRowFrames},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render", song, "-o", wav};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::ProgramRun run = test::RunXmcue(args);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "");
    const std::vector<std::uint8_t> data = WavData(test::ReadBytes(wav), c.frames);
    EXPECT_TRUE(data == EngineFrames(module, c.frames)) << "options: " << ::testing::PrintToString(c.options);
  }
}

// At another rate the song keeps its tempo and pitch: a pass lasts as long in time, and the
// samples are the engine's at that rate.
TEST_F(RenderTest, RendersAtTheChosenRate) {
  const std::vector<std::uint8_t> module = test::TuneBytes();
  const std::string song = folder_.Write("tune.xm", module).string();
  for (const std::uint32_t rate : {8000u, 44100u, 96000u}) {
    SCOPED_TRACE(rate);
    player::OfflineRender measure;
    ASSERT_TRUE(measure.Load(module.data(), module.size(), MusicFromMemory));
    ASSERT_TRUE(measure.SetOutputRate(rate));
    const std::uint64_t pass = player::MeasurePass(measure.Module(), rate).Frames;
    // As long as at 48000 Hz, but for ticks cut to whole frames.
    EXPECT_NEAR(static_cast<double>(pass) * player::kOutputRate / rate, 16.0 * kTuneRowFrames, 0.01 * 16 * kTuneRowFrames);
    const test::ProgramRun run = test::RunXmcue({"render", song, "-o", "-", "--rate", std::to_string(rate)});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::vector<std::uint8_t> data = WavData({run.Out.begin(), run.Out.end()}, pass, rate);
    EXPECT_TRUE(data == EngineFrames(module, pass, player::kUnityGain, rate));
  }
}

TEST_F(RenderTest, AppliesTheVolumeLevelAndWritesToStandardOutput) {
  const std::vector<std::uint8_t> module = test::TuneBytes();
  const std::string song = folder_.Write("tune.xm", module).string();
  const test::ProgramRun run = test::RunXmcue({"render", song, "-o", "-", "--volume", "13"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::vector<std::uint8_t> wav(run.Out.begin(), run.Out.end());
  const std::uint64_t frames = 16 * kTuneRowFrames;
  const std::vector<std::uint8_t> data = WavData(wav, frames);
  EXPECT_TRUE(data == EngineFrames(module, frames, GainForLevel(13)));
  EXPECT_EQ(GainForLevel(13), 2068u);
  EXPECT_FALSE(data == EngineFrames(module, frames));
}

// A pipe or a device named as the output is written to, never replaced by a file; a link
// keeps pointing at the file it names, which gets the new WAV.
TEST_F(RenderTest, WritesThroughPipesAndLinksInsteadOfReplacingThem) {
  const std::vector<std::uint8_t> module = test::TuneBytes();
  const std::string song = folder_.Write("tune.xm", module).string();
  const std::filesystem::path pipe = folder_.Path() / "out.fifo";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Read without blocking for ever, so that a render that replaced the pipe fails the test.
  const int fd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::vector<std::uint8_t> received;
  std::thread reader([&] {
    pollfd ready{fd, POLLIN, 0};
    while (poll(&ready, 1, 10000) > 0) {
      char chunk[65536];
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n > 0) received.insert(received.end(), chunk, chunk + n);
      if (n == 0 && !received.empty()) break;
      if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(fd);
  });
  const test::ProgramRun piped = test::RunXmcue({"render", song, "-o", pipe.string()});
  reader.join();
  ASSERT_EQ(piped.ExitCode, 0) << piped.Err;
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  EXPECT_EQ(WavData(received, 16 * kTuneRowFrames), EngineFrames(module, 16 * kTuneRowFrames));

  const std::filesystem::path target = folder_.Write("old.wav", {1, 2, 3});
  const std::filesystem::path link = folder_.Path() / "link.wav";
  std::filesystem::create_symlink(target, link);
  ASSERT_EQ(test::RunXmcue({"render", song, "-o", link.string()}).ExitCode, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_GT(std::filesystem::file_size(target), 44u);
}

TEST(RenderLengthTest, RefusesSongsWithoutEndAndLengthsBeyondAWavFile) {
  player::PassLength endless;
  endless.End = player::PassEnd::kLimit;
  endless.Frames = 1000;
  EXPECT_FALSE(PlanRenderLength(endless, 1000, std::nullopt, std::nullopt).Error.empty());
  EXPECT_EQ(PlanRenderLength(endless, 1000, std::nullopt, 480000).Frames, 480000u);
  EXPECT_FALSE(PlanRenderLength(endless, 1000, 2, std::nullopt).Error.empty());

  player::PassLength hour;
  hour.Frames = 3600ull * 48000;
  EXPECT_TRUE(PlanRenderLength(hour, hour.Frames, 6, std::nullopt).Error.empty());
  EXPECT_EQ(PlanRenderLength(hour, hour.Frames, 7, std::nullopt).Error.rfind("too long for a WAV file", 0), 0u);
  EXPECT_EQ(PlanRenderLength(hour, hour.Frames, 7, 48000).Frames, 48000u);
}

}  // namespace
}  // namespace xmcue
