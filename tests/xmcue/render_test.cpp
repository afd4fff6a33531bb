// `xmcue render` end to end: the WAV header, samples equal to the engine's block-by-block render byte
// for byte (the last, partial block included), the lengths that --loops and --seconds give,
// the volume, standard output, and float WAV files that hold the same sound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "cli_fixture.h"
#include "engine/model/fixed_point.h"
#include "engine/device/player.h"
#include "engine/playback/song_length.h"
#include "program/xmcue/render_command.h"
#include "program/xmcue/wav_file.h"
#include "support/block_render.h"

namespace xmcue {
namespace {

using test::kTuneRowFrames;

std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at) { return player::Le32(bytes.data() + at); }
std::uint16_t Le16(const std::vector<std::uint8_t>& bytes, std::size_t at) { return player::Le16(bytes.data() + at); }

// The first `frames` frames the engine renders for the module, looping, at volume `level` and
// `rate`.
std::vector<std::uint8_t> EngineFrames(const std::vector<std::uint8_t>& module, std::uint64_t frames,
                                       std::uint32_t level = player::kFullVolume,
                                       std::uint32_t rate = player::kOutputRate) {
  ::test::BlockRender render;
  EXPECT_TRUE(render.Load(module.data(), module.size(), MusicFromMemory, level, rate));
  std::vector<std::uint8_t> out;
  while (out.size() < frames * 4) {
    const std::span<const std::uint8_t> block = render.NextBlock();
    if (block.empty()) break;
    out.insert(out.end(), block.begin(), block.end());
  }
  out.resize(frames * 4);
  return out;
}

// Checks the header for `frames` frames at `rate` and returns the samples after it: 44 bytes
// for 16-bit PCM; for float, 58 with an empty fmt extension and a fact chunk of the frames.
std::vector<std::uint8_t> WavData(const std::vector<std::uint8_t>& wav, std::uint64_t frames,
                                  std::uint32_t rate = player::kOutputRate, WavSamples samples = WavSamples::kInt16) {
  const bool floats = samples == WavSamples::kFloat32;
  const std::size_t header = floats ? 58 : 44;
  const std::uint32_t frame_bytes = floats ? 8 : 4;
  EXPECT_EQ(WavHeaderBytes(samples), header);
  EXPECT_GE(wav.size(), header);
  if (wav.size() < header) return {};
  EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
  EXPECT_EQ(Le32(wav, 4), header - 8 + frames * frame_bytes);
  EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(Le32(wav, 16), floats ? 18u : 16u);
  EXPECT_EQ(Le16(wav, 20), floats ? 3u : 1u);  // IEEE float or PCM
  EXPECT_EQ(Le16(wav, 22), 2u);                // two channels
  EXPECT_EQ(Le32(wav, 24), rate);
  EXPECT_EQ(Le32(wav, 28), rate * frame_bytes);
  EXPECT_EQ(Le16(wav, 32), frame_bytes);
  EXPECT_EQ(Le16(wav, 34), frame_bytes * 4);  // bits a sample
  std::size_t data = 36;
  if (floats) {
    EXPECT_EQ(Le16(wav, 36), 0u);  // no extension
    EXPECT_EQ(std::memcmp(wav.data() + 38, "fact", 4), 0);
    EXPECT_EQ(Le32(wav, 42), 4u);
    EXPECT_EQ(Le32(wav, 46), frames);
    data = 50;
  }
  EXPECT_EQ(std::memcmp(wav.data() + data, "data", 4), 0);
  EXPECT_EQ(Le32(wav, data + 4), frames * frame_bytes);
  EXPECT_EQ(wav.size(), header + frames * frame_bytes);
  return {wav.begin() + static_cast<std::ptrdiff_t>(std::min(wav.size(), header)), wav.end()};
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
    bool cut;  // by --seconds, so its end fades out
  };
  const Case cases[] = {
      {{"--exact"}, 24 * kTuneRowFrames, false},                              // one whole pass, last block partial
      {{"--exact", "--loops", "3"}, (24 + 16 + 16) * kTuneRowFrames, false},  // repeats from the restart
      {{"--seconds", "0.5"}, 24000, true},                                    // seconds alone
      {{"--seconds", "5"}, 240000, true},                                     // longer than a pass: it repeats
      {{"--loops", "2", "--seconds", "0.25"}, 12000, true},                   // whichever ends first
      {{"--exact", "--loops", "2", "--seconds", "60"}, (24 + 16) * kTuneRowFrames, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render", song, "-o", wav};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::ProgramRun run = test::RunXmcue(args);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "");
    const std::vector<std::uint8_t> data = WavData(test::ReadBytes(wav), c.frames);
    const std::vector<std::uint8_t> engine = EngineFrames(module, c.frames);
    EXPECT_TRUE(data == (c.cut ? test::CutShort(engine) : engine))
        << "options: " << ::testing::PrintToString(c.options);
  }
}

// A song that ends is rendered as it plays: its passes, then its last notes ringing out without
// new ones until they have died away, for at most three seconds.
TEST_F(RenderTest, LetsTheLastNotesRingOutAfterThePasses) {
  const std::vector<std::uint8_t> module = test::TuneBytes(8, {0, 1, 2}, 1);
  const std::string song = folder_.Write("tune.xm", module).string();
  const test::ProgramRun run = test::RunXmcue({"render", song, "-o", "-", "--loops", "2"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::vector<std::uint8_t> wav(run.Out.begin(), run.Out.end());
  ASSERT_GT(wav.size(), 44u);
  const std::uint64_t frames = Le32(wav, 40) / 4;
  const std::uint64_t passes = (24 + 16) * kTuneRowFrames;
  EXPECT_GT(frames, passes);
  EXPECT_LE(frames, passes + 3 * 48000);
  const std::vector<std::uint8_t> data = WavData(wav, frames);
  const std::vector<std::uint8_t> engine = EngineFrames(module, passes);
  EXPECT_TRUE(std::equal(engine.begin(), engine.end(), data.begin()));
}

// At another rate the song keeps its tempo and pitch: a pass lasts as long in time, and the
// samples are the engine's at that rate.
TEST_F(RenderTest, RendersAtTheChosenRate) {
  const std::vector<std::uint8_t> module = test::TuneBytes();
  const std::string song = folder_.Write("tune.xm", module).string();
  for (const std::uint32_t rate : {8000u, 44100u, 96000u}) {
    SCOPED_TRACE(rate);
    ::test::BlockRender measure;
    ASSERT_TRUE(measure.Load(module.data(), module.size(), MusicFromMemory, player::kFullVolume, rate));
    const std::uint64_t pass = player::MeasurePass(measure.Module(), rate).Frames;
    // As long as at 48000 Hz, but for ticks cut to whole frames.
    EXPECT_NEAR(static_cast<double>(pass) * player::kOutputRate / rate, 16.0 * kTuneRowFrames,
                0.01 * 16 * kTuneRowFrames);
    const test::ProgramRun run = test::RunXmcue({"render", song, "-o", "-", "--exact", "--rate", std::to_string(rate)});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::vector<std::uint8_t> data = WavData({run.Out.begin(), run.Out.end()}, pass, rate);
    EXPECT_TRUE(data == EngineFrames(module, pass, player::kFullVolume, rate));
  }
}

TEST_F(RenderTest, AppliesTheVolumeLevelAndWritesToStandardOutput) {
  const std::vector<std::uint8_t> module = test::TuneBytes();
  const std::string song = folder_.Write("tune.xm", module).string();
  const test::ProgramRun run = test::RunXmcue({"render", song, "-o", "-", "--exact", "--volume", "13"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::vector<std::uint8_t> wav(run.Out.begin(), run.Out.end());
  const std::uint64_t frames = 16 * kTuneRowFrames;
  const std::vector<std::uint8_t> data = WavData(wav, frames);
  EXPECT_TRUE(data == EngineFrames(module, frames, 13));
  EXPECT_EQ(player::VolumeGain(13), 2068u);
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
  const test::ProgramRun piped = test::RunXmcue({"render", song, "-o", pipe.string(), "--exact"});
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

// Float samples are the 16-bit render's sound before rounding: each, times 32768 and rounded,
// is the 16-bit sample or next to it, at any rate and volume.
TEST_F(RenderTest, WritesFloatSamplesThatRoundToTheSixteenBitRender) {
  // Orders 0 1 2, restart at 1: with two loops the render repeats from the restart position.
  const std::vector<std::uint8_t> module = test::TuneBytes(8, {0, 1, 2}, 1);
  const std::string song = folder_.Write("tune.xm", module).string();
  struct Case {
    std::vector<std::string> options;
    std::uint32_t rate;
    std::uint64_t frames;
  };
  const Case cases[] = {
      {{"--exact"}, 48000, 24 * kTuneRowFrames},
      {{"--exact", "--loops", "2", "--volume", "13"}, 48000, (24 + 16) * kTuneRowFrames},
      {{"--rate", "44100", "--seconds", "0.75"}, 44100, 33075},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = {"render", song, "-o", "-"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::ProgramRun ints = test::RunXmcue(args);
    args.push_back("--float");
    const test::ProgramRun floats = test::RunXmcue(args);
    ASSERT_EQ(ints.ExitCode, 0) << ints.Err;
    ASSERT_EQ(floats.ExitCode, 0) << floats.Err;
    EXPECT_EQ(floats.Err, "");
    const std::vector<std::uint8_t> int_data = WavData({ints.Out.begin(), ints.Out.end()}, c.frames, c.rate);
    const std::vector<std::uint8_t> float_data =
        WavData({floats.Out.begin(), floats.Out.end()}, c.frames, c.rate, WavSamples::kFloat32);
    ASSERT_EQ(float_data.size(), 2 * int_data.size());
    double loudest = 0;
    for (std::size_t i = 0; i < int_data.size() / 2; ++i) {
      const float value = std::bit_cast<float>(Le32(float_data, 4 * i));
      const auto sample = static_cast<std::int16_t>(Le16(int_data, 2 * i));
      ASSERT_LE(std::abs(value), 1.0f) << "sample " << i;
      const double rounded = std::round(static_cast<double>(value) * 32768);
      // The fade of a render cut short scales each form after its own rounding.
      const double tolerance = i / 2 + c.rate / 100 >= c.frames ? 2.0 : 1.0;
      ASSERT_LE(std::abs(rounded - sample), tolerance) << "sample " << i << ": " << value << " against " << sample;
      loudest = std::max(loudest, std::abs(static_cast<double>(value)));
    }
    EXPECT_GT(loudest, 0.001);  // the song is heard
  }
}

// A song whose pass never ends (nested pattern loops of 16^6 rounds) renders for the seconds
// asked for, looping as it goes, and refuses a render that needs its end.
TEST_F(RenderTest, RendersSecondsOfASongThatDoesNotEnd) {
  tools::XmModule nested = test::TuneModule(8, {0});
  nested.Channels = 8;
  for (std::uint16_t c = 2; c < 8; ++c)
    tools::CellAt(nested, 0, static_cast<std::uint16_t>(c - 1), c) = {0, 0, 0, 0x0E, 0x6F};
  const std::vector<std::uint8_t> module = tools::WriteXm(nested).Bytes;
  const std::string song = folder_.Write("endless.xm", module).string();
  const test::ProgramRun run = test::RunXmcue({"render", song, "-o", "-", "--seconds", "0.5"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_TRUE(WavData({run.Out.begin(), run.Out.end()}, 24000) == test::CutShort(EngineFrames(module, 24000)));
  const test::ProgramRun whole = test::RunXmcue({"render", song, "-o", "-"});
  EXPECT_EQ(whole.ExitCode, 1);
  EXPECT_EQ(whole.Err, "xmcue: " + song + ": the song does not come to an end; give --seconds\n");
}

TEST(RenderLengthTest, PlansFromThePassesOnlyWhenTheLengthDependsOnThem) {
  XmcueInfo song{};
  song.PassEnd = XmcueRepeats;
  song.PassFrames = 1000;
  song.RepeatFrames = 600;
  struct Case {
    std::optional<std::uint32_t> loops;
    std::optional<std::uint64_t> frames;
    std::uint64_t planned;
    bool measured;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 1000, true},
      {3, std::nullopt, 2200, true},
      {3, 1500, 1500, true},
      {3, 5000, 2200, true},
      {std::nullopt, 5000, 5000, false},  // seconds alone: loop and cut, no measuring
  };
  for (const Case& c : cases) {
    bool measured = false;
    const RenderLength plan = PlanRenderLength(c.loops, c.frames, [&] {
      measured = true;
      return song;
    });
    EXPECT_EQ(plan.Error, "");
    EXPECT_EQ(plan.Frames, c.planned);
    EXPECT_EQ(measured, c.measured);
  }
}

TEST(RenderLengthTest, RefusesSongsWithoutEndAndLengthsBeyondAWavFile) {
  XmcueInfo endless{};
  endless.PassEnd = XmcueEndless;
  endless.PassFrames = 1000;
  endless.RepeatFrames = 1000;
  const auto of = [](const XmcueInfo& info) { return [info] { return info; }; };
  EXPECT_FALSE(PlanRenderLength(std::nullopt, std::nullopt, of(endless)).Error.empty());
  EXPECT_EQ(PlanRenderLength(std::nullopt, 480000, of(endless)).Frames, 480000u);
  EXPECT_FALSE(PlanRenderLength(2, std::nullopt, of(endless)).Error.empty());

  XmcueInfo hour{};
  hour.PassFrames = 3600ull * 48000;
  hour.RepeatFrames = hour.PassFrames;
  EXPECT_TRUE(PlanRenderLength(6, std::nullopt, of(hour)).Error.empty());
  EXPECT_EQ(PlanRenderLength(7, std::nullopt, of(hour)).Error.rfind("too long for a WAV file", 0), 0u);
  EXPECT_EQ(PlanRenderLength(7, 48000, of(hour)).Frames, 48000u);
  // Float frames take twice the bytes: half as many fit.
  EXPECT_TRUE(PlanRenderLength(3, std::nullopt, of(hour), 48000, WavSamples::kFloat32).Error.empty());
  EXPECT_EQ(PlanRenderLength(4, std::nullopt, of(hour), 48000, WavSamples::kFloat32).Error,
            "too long for a WAV file (at most 3:06:24); give --seconds or fewer --loops");
}

}  // namespace
}  // namespace xmcue
