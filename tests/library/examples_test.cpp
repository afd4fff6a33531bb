// Runs the examples as a user would, on the silent device: each plays its song for a second and
// ends with exit code 0 when Enter comes; play_file refuses a file that holds no module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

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
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("xmcue_examples_" + std::to_string(::getpid()));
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

  // Runs `command`, lets it play for a second and then presses Enter.
  Outcome RunUntilEnter(const std::string& command) {
    const std::filesystem::path output = dir_ / "output.txt";
    FILE* input = popen((command + " > '" + output.string() + "' 2>&1").c_str(), "w");
    if (input == nullptr) return {-1, ""};
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::fputc('\n', input);
    const int status = pclose(input);
    std::ifstream text(output);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>())};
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

}  // namespace
