// `xmcue play` options seen from outside, without a terminal: --device wins over the
// environment, --time ends a song, --loops plays its passes, a playlist's paths count from its
// folder, and "-" reads the module from a pipe.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "support/tmux_pane.h"

namespace xmcue {
namespace {

using Clock = std::chrono::steady_clock;

class PlayOptionsTest : public ::testing::Test {
 protected:
  // Two orders of 8 rows: one second a pass.
  void SetUp() override { song_ = folder_.Write("tune.xm", test::TuneBytes()).string(); }

  // Runs xmcue and gives its seconds.
  double Timed(const std::vector<std::string>& args, const std::vector<std::string>& environment,
               test::ProgramRun& run) {
    const Clock::time_point start = Clock::now();
    run = test::RunXmcue(args, environment);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  test::TempFolder folder_;
  std::string song_;
};

TEST_F(PlayOptionsTest, TheDeviceOptionWinsOverTheEnvironment) {
  test::ProgramRun run;
  // The environment names a device that does not exist, so if it won over --device the run would
  // fail with exit code 1 instead of playing. The 0.5 second limit keeps the repeating song from
  // running forever, and the upper bound of 4 seconds allows for the program's start-up.
  const double seconds = Timed({"play", "--device", "silent", "--time", "0.5", "--loop", song_},
                               {"XMCUE_AUDIO_DEVICE=no-such-xmcue-device"}, run);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  // "0:01" is the tune's one-second pass, and "repeating" comes from --loop.
  EXPECT_EQ(run.Out, "Playing " + song_ + ": \"cli test tune\" (2 channels, 0:01, repeating)\n");
  EXPECT_LT(seconds, 4);  // --time ended the song that repeats

  // This is the reverse case: the option names the missing device while the environment names the
  // silent one. rfind(..., 0) == 0 checks that the error message starts with the device's name.
  run = test::RunXmcue({"play", "--device=no-such-xmcue-device", song_}, {"XMCUE_AUDIO_DEVICE=silent"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err.rfind("xmcue: sound device no-such-xmcue-device: cannot be opened", 0), 0u) << run.Err;
}

TEST_F(PlayOptionsTest, TimeAndLoopsSetHowLongASongPlays) {
  struct Case {
    std::vector<std::string> options;
    double low, high;  // seconds
  };
  // The first case gives the time as minutes and seconds. Two passes of one second take about 2
  // seconds. Three passes would take 3 seconds, but --time 1.5 ends the song first, so the shorter
  // limit wins.
  const Case cases[] = {
      {{"--loop", "--time", "0:00.5"}, 0.4, 3},
      {{"--loops", "2"}, 1.9, 8},
      {{"--loops", "3", "--time", "1.5"}, 1.4, 2.6},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"play"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(song_);
    test::ProgramRun run;
    const double seconds = Timed(args, {"XMCUE_AUDIO_DEVICE=silent"}, run);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    // args[1] and args[2] are the first two options, which name the failing case.
    EXPECT_GE(seconds, c.low) << args[1] << " " << args[2];
    EXPECT_LE(seconds, c.high) << args[1] << " " << args[2];
  }
}

TEST_F(PlayOptionsTest, APlaylistsPathsCountFromItsFolder) {
  std::filesystem::create_directories(folder_.Path() / "lists");
  // The list sits in lists/, so ../tune.xm reaches the tune one folder up. The #EXTINF line and "#
  // missing.xm" are comments, so the second file is never opened.
  const std::string text = "#EXTM3U\n#EXTINF:1,cli test tune\n../tune.xm\n# missing.xm\n";
  const std::string list =
      folder_.Write("lists/list.m3u", std::vector<std::uint8_t>(text.begin(), text.end())).string();
  const test::ProgramRun run =
      test::RunXmcue({"play", "--time", "0.2", "--playlist", list}, {"XMCUE_AUDIO_DEVICE=silent"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  // The path shown is the list's folder joined to the entry as written, with the ".." left in.
  EXPECT_EQ(run.Out, "Playing " + (folder_.Path() / "lists" / ".." / "tune.xm").string() +
                         ": \"cli test tune\" (2 channels, 0:01)\n");

  const test::ProgramRun missing =
      test::RunXmcue({"play", "--playlist", list + ".none"}, {"XMCUE_AUDIO_DEVICE=silent"});
  EXPECT_EQ(missing.ExitCode, 1);
  // The system's error text follows the list's path.
  EXPECT_EQ(missing.Err, "xmcue: " + list + ".none: No such file or directory\n");
}

TEST_F(PlayOptionsTest, ADashReadsTheModuleFromStandardInput) {
  // 2>&1 merges the error output into the result, so any warning would break the equality check.
  const std::string out = test_support::RunCommand(
      "cat '" + song_ + "' | XMCUE_AUDIO_DEVICE=silent " XMCUE_PROGRAM " play --time 0.2 - 2>&1");
  EXPECT_EQ(out, "Playing standard input: \"cli test tune\" (2 channels, 0:01)\n");
}

}  // namespace
}  // namespace xmcue
