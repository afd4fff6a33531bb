// Runs the examples as a user would: play_file and embed_song on the silent device, each playing
// its song for a second and ending with exit code 0 when Enter comes (play_file refuses a file
// that holds no module); render_file writes exactly what the song operations render; sdl_play
// plays through SDL's dummy driver until its time is up, Enter comes or the song ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmcue/xmcue.h>

#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "examples/tune.h"

namespace {

using ::testing::HasSubstr;

struct Outcome {
  int ExitCode;
  std::string Output;
};

class Examples : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) / ("xmcue_examples_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    setenv("XMCUE_AUDIO_DEVICE", "silent", 1);
    std::signal(SIGPIPE, SIG_IGN);  // Enter for a program that has already ended
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string WriteFile(const char* name, const void* bytes, std::size_t size) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return path.string();
  }

  std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  // Runs `command`, waits `wait` and then presses Enter, or closes its input when `enter` is
  // false.
  Outcome RunUntilEnter(const std::string& command, std::chrono::milliseconds wait = std::chrono::seconds(1),
                        bool enter = true) {
    const std::filesystem::path output = dir_ / "output.txt";
    FILE* input = popen((command + " > '" + output.string() + "' 2>&1").c_str(), "w");
    if (input == nullptr) return {-1, ""};
    std::this_thread::sleep_for(wait);
    if (enter) std::fputc('\n', input);
    const int status = pclose(input);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(output)};
  }

  std::filesystem::path dir_;
};

TEST_F(Examples, PlayTheirSongUntilEnter) {
  const std::string tune_file = WriteFile("tune.xm", tune::kBytes.data(), tune::kBytes.size());
  const struct {
    std::string Command;
    const char* Says;
  } cases[] = {
      {std::string(XMCUE_PLAY_FILE) + " '" + tune_file + "'", "Playing \"xmcue example tune\"; press Enter"},
      {XMCUE_EMBED_SONG, "Playing \"xmcue example tune\" from the program's resources"},
      {std::string(XMCUE_EMBED_SONG) + " memory", "Playing \"xmcue example tune\" from memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    const Outcome outcome = RunUntilEnter(c.Command);
    EXPECT_EQ(outcome.ExitCode, 0) << outcome.Output;
    EXPECT_THAT(outcome.Output, HasSubstr(c.Says));
  }
}

TEST_F(Examples, PlayFileRefusesAFileThatIsNoModule) {
  const char text[] = "no module here";
  const std::string file = WriteFile("text.xm", text, sizeof text);
  const Outcome outcome = RunUntilEnter(std::string(XMCUE_PLAY_FILE) + " '" + file + "'");
  EXPECT_EQ(outcome.ExitCode, 1);
  EXPECT_THAT(outcome.Output, HasSubstr("cannot play"));
}

// One pass of the tune at `rate`, rendered from memory through the song operations.
std::vector<std::int16_t> RenderTune(std::uint32_t rate) {
  XmcueOptions options = XmcueDefaultOptions();
  options.Rate = rate;
  options.Ending = XmcueStop;
  XmcueSong* song = XmcueOpenMemory(tune::kBytes.data(), tune::kBytes.size(), &options, nullptr);
  std::vector<std::int16_t> samples;
  if (song == nullptr) return samples;
  std::int16_t frames[2 * 1000];
  std::int32_t count;
  while ((count = XmcueRender16(song, frames, 1000)) > 0) samples.insert(samples.end(), frames, frames + 2 * count);
  XmcueClose(song);
  return samples;
}

std::uint32_t Little(const std::string& bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::vector<std::int16_t> Samples(const std::string& bytes, std::size_t at) {
  std::vector<std::int16_t> samples;
  for (; at + 2 <= bytes.size(); at += 2) samples.push_back(static_cast<std::int16_t>(Little(bytes, at, 2)));
  return samples;
}

// The file holds a 44-byte PCM header (2 channels, 16 bits, the rate, sizes that match the
// file) and then the frames the song operations render, or those frames alone without ".wav".
TEST_F(Examples, RenderFileWritesWhatTheSongRenders) {
  const std::string tune_file = WriteFile("tune.xm", tune::kBytes.data(), tune::kBytes.size());
  const struct {
    const char* Name;
    const char* RateArgument;
    std::uint32_t Rate;
  } cases[] = {{"tune.wav", "", 48000}, {"tune.wav", "44100", 44100}, {"tune.raw", "22050", 22050}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " " + c.RateArgument);
    const std::filesystem::path out = dir_ / c.Name;
    const Outcome outcome =
        RunUntilEnter(std::string(XMCUE_RENDER_FILE) + " '" + tune_file + "' '" + out.string() + "' " + c.RateArgument,
                      std::chrono::milliseconds(0), false);
    ASSERT_EQ(outcome.ExitCode, 0) << outcome.Output;
    const std::vector<std::int16_t> expected = RenderTune(c.Rate);
    ASSERT_GT(expected.size(), 2u * c.Rate);  // the tune lasts some seconds
    const std::string bytes = ReadFile(out);
    if (out.extension() == ".raw") {
      EXPECT_EQ(Samples(bytes, 0), expected);
      continue;
    }
    ASSERT_GE(bytes.size(), 44u);
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(2 * expected.size());
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(Little(bytes, 4, 4), 36 + data_bytes);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Little(bytes, 16, 4), 16u);  // format chunk size
    EXPECT_EQ(Little(bytes, 20, 2), 1u);   // PCM
    EXPECT_EQ(Little(bytes, 22, 2), 2u);   // channels
    EXPECT_EQ(Little(bytes, 24, 4), c.Rate);
    EXPECT_EQ(Little(bytes, 28, 4), 4 * c.Rate);  // bytes a second
    EXPECT_EQ(Little(bytes, 32, 2), 4u);          // bytes a frame
    EXPECT_EQ(Little(bytes, 34, 2), 16u);         // bits a sample
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(Little(bytes, 40, 4), data_bytes);
    EXPECT_EQ(Samples(bytes, 44), expected);
  }
}

TEST_F(Examples, RenderFileRefusesAFileThatIsNoModule) {
  const char text[] = "no module here";
  const std::string file = WriteFile("text.xm", text, sizeof text);
  const Outcome outcome =
      RunUntilEnter(std::string(XMCUE_RENDER_FILE) + " '" + file + "' '" + (dir_ / "out.wav").string() + "'",
                    std::chrono::milliseconds(0), false);
  EXPECT_EQ(outcome.ExitCode, 1);
  EXPECT_THAT(outcome.Output, HasSubstr("not an XM, MOD, S3M or IT module"));
}

// sdl_play on SDL's dummy driver, which takes the callback's frames at the pace of a sound card:
// it stops when its seconds are up, when Enter comes, and at the end of the tune (about four
// seconds), each time with exit code 0.
TEST_F(Examples, SdlPlayEndsWhenToldOrWhenTheSongEnds) {
#ifndef XMCUE_SDL_PLAY
  GTEST_SKIP() << "sdl_play is built only when SDL2 is found";
#else
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::string play =
      std::string(XMCUE_SDL_PLAY) + " '" + WriteFile("tune.xm", tune::kBytes.data(), tune::kBytes.size()) + "'";
  const struct {
    std::string Command;
    std::chrono::milliseconds Enter;  // 0: no Enter (its input ends at once)
    double AtLeast, AtMost;           // seconds it plays
  } cases[] = {
      {play + " 1", std::chrono::milliseconds(0), 0.9, 3.0},
      {play, std::chrono::milliseconds(500), 0.4, 3.0},
      {play, std::chrono::milliseconds(0), 3.0, 8.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command + (c.Enter.count() > 0 ? " with Enter" : ""));
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = RunUntilEnter(c.Command, c.Enter, c.Enter.count() > 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.ExitCode, 0) << outcome.Output;
    EXPECT_THAT(outcome.Output, HasSubstr("Playing \"xmcue example tune\" at 48000 Hz"));
    EXPECT_GE(took.count(), c.AtLeast);
    EXPECT_LE(took.count(), c.AtMost);
  }
#endif
}

}  // namespace
