// Commands under a memory limit (ulimit -v) that lets the program start but not hold the song:
// one line saying so, with the memory needed when it can be told, and exit code 1, never an
// abort. Sanitizer builds reserve far more address space than any such limit, so there the
// tests are skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli_fixture.h"
#include "support/tmux_pane.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define XMCUE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define XMCUE_SANITIZED 1
#endif
#endif

namespace xmcue {
namespace {

namespace fs = std::filesystem;

// Address space in KiB: twice what the program takes to start; and with room for the bytes of a
// 12 MB file but not for its song as well.
constexpr int kStartLimitKiB = 24000;
constexpr int kReadLimitKiB = 36000;

// Runs `xmcue ARGS 2>&1; echo $?` in a shell with the limit; returns what it printed.
std::string RunLimited(const std::string& args, int limit_kib = kStartLimitKiB) {
  return test_support::RunCommand("sh -c 'ulimit -v " + std::to_string(limit_kib) +
                                  "; XMCUE_AUDIO_DEVICE=silent exec " + XMCUE_PROGRAM + " " + args +
                                  "' 2>&1 </dev/null; echo $?");
}

class MemoryLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef XMCUE_SANITIZED
    GTEST_SKIP() << "sanitizer builds reserve more address space than the limit";
#endif
    small_ = folder_.Write("small.xm", test::TuneBytes()).string();
    ASSERT_EQ(RunLimited("info " + small_ + " >/dev/null"), "0\n") << "the program starts under the limit";
  }

  test::TempFolder folder_;
  std::string small_;
};

TEST_F(MemoryLimitTest, AFileTooLargeToReadSaysHowMuchItNeeds) {
  const std::string big = folder_.Write("big.xm", std::vector<std::uint8_t>(40u << 20, 0x55)).string();
  for (const std::string command : {"info ", "play ", "render -o out.wav "}) {
    EXPECT_EQ(RunLimited(command + big), "xmcue: " + big + ": not enough memory to load it (needs 40 MiB)\n1\n")
        << command;
  }
}

TEST_F(MemoryLimitTest, ASongTooLargeToHoldSaysSo) {
  // 12 MB of 8-bit samples in the file; the song keeps each frame in 2 bytes.
  tools::XmModule module = test::TuneModule();
  for (int i = 0; i < 3; ++i) {
    tools::XmSample sample;
    sample.Frames.assign(4'000'000, 0x1000);
    module.Instruments[0].Samples.push_back(sample);
  }
  const std::string song = folder_.Write("large.xm", tools::WriteXm(module).Bytes).string();
  for (const std::string command : {"info ", "play ", "render -o out.wav "}) {
    EXPECT_EQ(RunLimited(command + song, kReadLimitKiB), "xmcue: " + song + ": not enough memory to load it\n1\n")
        << command;
  }
}

}  // namespace
}  // namespace xmcue
