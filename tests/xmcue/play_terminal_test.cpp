// `xmcue play` on a terminal, in a tmux pane of its own with the silent sound device: the live
// view at several sizes, the keys (pause, volume, seek, mute, loop, next and previous file,
// panels), an IT's cells, q, the end of the song, Ctrl+C and SIGTERM ending it, and the
// terminal's mode the same afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "support/recorded_run.h"
#include "support/tmux_pane.h"
#include "tools/it_writer.h"

namespace xmcue {
namespace {

namespace fs = std::filesystem;
using test_support::RunCommand;
using test_support::TmuxAvailable;
using test_support::TmuxPane;
using test_support::WaitFor;

class PlayTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    // Four patterns of 16 rows: about 2.4 seconds a pass.
    song_ = folder_.Write("tune.xm", test::TuneBytes(16, {0, 1, 2, 3}));
  }

  // Runs `xmcue play OPTIONS tune.xm` from a script that records the terminal mode before and
  // after and the exit status, and waits for the view.
  void Start(const std::string& options, int width = 80, int height = 24, const std::string& files = "tune.xm",
             const std::string& ready = "cli test tune") {
    // Like an interactive shell, the script outlives the Ctrl+C that ends the program.
    const fs::path script = test_support::WriteRecordingScript(
        folder_.Path(), std::string("XMCUE_AUDIO_DEVICE=silent ") + XMCUE_PROGRAM + " play " + options + " " + files,
        "INT");
    pane_ = std::make_unique<TmuxPane>(width, height, script);
    ASSERT_TRUE(WaitFor([&] { return Shows(ready); })) << pane_->Screen();
  }

  // The seconds of the time shown, or -1.
  int ShownSeconds() const {
    std::smatch match;
    const std::string screen = pane_->Screen();
    if (!std::regex_search(screen, match, std::regex("Time (\\d+):(\\d\\d)"))) return -1;
    return std::stoi(match.str(1)) * 60 + std::stoi(match.str(2));
  }

  bool Shows(const std::string& text) const { return pane_->Screen().find(text) != std::string::npos; }

  std::string ShownRow() const {
    std::smatch match;
    const std::string screen = pane_->Screen();
    return std::regex_search(screen, match, std::regex("Order (\\d+)/4 +Row (\\d+)/16")) ? match.str(0) : "";
  }

  std::string ExitStatus() const { return test_support::RecordedExitStatus(folder_.Path()); }
  bool TerminalModeUnchanged() const { return test_support::RecordedModeUnchanged(folder_.Path()); }

  test::TempFolder folder_;
  fs::path song_;
  std::unique_ptr<TmuxPane> pane_;
};

TEST_F(PlayTerminalTest, ViewMovesKeysPauseAndChangeTheLevelAndQQuits) {
  Start("--loop --volume 20");
  EXPECT_TRUE(Shows("Volume 20/25"));
  EXPECT_TRUE(Shows("Channels 2"));
  const std::string first = ShownRow();
  ASSERT_TRUE(WaitFor([&] {
    const std::string now = ShownRow();
    return !now.empty() && now != first;
  })) << pane_->Screen();

  pane_->Keys("Space");
  ASSERT_TRUE(WaitFor([&] { return Shows("Paused"); })) << pane_->Screen();
  pane_->Keys("+");
  ASSERT_TRUE(WaitFor([&] { return Shows("Volume 21/25"); })) << pane_->Screen();
  pane_->Keys("Space");
  ASSERT_TRUE(WaitFor([&] { return Shows("Playing"); })) << pane_->Screen();

  pane_->Keys("q");
  EXPECT_EQ(ExitStatus(), "0\n");
  EXPECT_TRUE(TerminalModeUnchanged());
  EXPECT_FALSE(Shows("Volume"));  // the main screen is back
}

TEST_F(PlayTerminalTest, PlayedOnceTheSongEndsByItself) {
  Start("");
  EXPECT_EQ(ExitStatus(), "0\n");
  EXPECT_TRUE(TerminalModeUnchanged());
}

TEST_F(PlayTerminalTest, CtrlCAndSigtermRestoreTheTerminal) {
  Start("--loop");
  pane_->Keys("C-c");
  EXPECT_EQ(ExitStatus(), "130\n");
  EXPECT_TRUE(TerminalModeUnchanged());

  Start("--loop");
  const std::string pid = pane_->ProgramPid();
  ASSERT_FALSE(pid.empty());
  RunCommand("kill -TERM " + pid);
  EXPECT_EQ(ExitStatus(), "143\n");
  EXPECT_TRUE(TerminalModeUnchanged());
}

TEST_F(PlayTerminalTest, TheViewFitsEachSize) {
  struct Case {
    int width, height;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {120, 40, {"cli test tune", "Channels 2", "Tempo 120", "Speed 3", "C-", "Active", "space pause"}},
      {80, 24, {"cli test tune", "Order", "C-", "? keys"}},
      {40, 10, {"Playing", "tune.xm", "C-"}},
      {30, 3, {"Playing 0:0"}},
  };
  for (const Case& c : cases) {
    Start("--loop", c.width, c.height, "tune.xm", "Playing");
    for (const std::string& part : c.shown) {
      EXPECT_TRUE(WaitFor([&] { return Shows(part); }, 5)) << c.width << "x" << c.height << ": " << part << "\n"
                                                           << pane_->Screen();
    }
    pane_->Keys("q");
    EXPECT_EQ(ExitStatus(), "0\n");
  }
}

TEST_F(PlayTerminalTest, SeekKeysMoveTheTimeByTheirStep) {
  Start("--loop");
  const int start = ShownSeconds();
  ASSERT_GE(start, 0) << pane_->Screen();
  struct Step {
    const char* key;
    int seconds;
  };
  int expected = start;
  for (const Step step : {Step{"Right", 5}, Step{"Up", 30}, Step{"Left", -5}, Step{"Down", -30}}) {
    expected += step.seconds;
    pane_->Keys(step.key);
    EXPECT_TRUE(WaitFor([&] {
      const int now = ShownSeconds();
      return now >= expected && now <= expected + 3;
    })) << step.key
        << " to about " << expected << " s:\n"
        << pane_->Screen();
    expected = ShownSeconds();
  }
  pane_->Keys("q");
  EXPECT_EQ(ExitStatus(), "0\n");
}

// An IT plays with its tracker beside its title and its cells as Impulse Tracker shows them.
TEST_F(PlayTerminalTest, ShowsAnItsTrackerAndCells) {
  tools::ItModule module;
  module.Title = "cli test it";
  module.Samples.emplace_back().Frames.assign(4096, 8000);
  for (int row = 0; row < 64; ++row) tools::CellAt(module, 0, row, 0) = {tools::ItNote(5, 0), 1, 160, 19, 0xD1};
  folder_.Write("tune.it", tools::WriteIt(module).Bytes);
  Start("--loop", 80, 24, "tune.it", "cli test it");
  EXPECT_TRUE(Shows("cli test it   (Impulse Tracker 2.14)")) << pane_->Screen();
  EXPECT_TRUE(WaitFor([&] { return Shows("C-5 01 P32 SD1"); })) << pane_->Screen();
  pane_->Keys("q");
  EXPECT_EQ(ExitStatus(), "0\n");
  EXPECT_TRUE(TerminalModeUnchanged());
}

TEST_F(PlayTerminalTest, MuteLoopPanelsAndFileKeysShowInTheView) {
  folder_.Write("second.xm", test::TuneBytes(16, {0, 1, 2, 3}));
  Start("--loop", 80, 24, "tune.xm second.xm");
  ASSERT_TRUE(Shows("(1 of 2)"));
  pane_->Keys("2");
  ASSERT_TRUE(WaitFor([&] { return Shows("2 muted"); })) << pane_->Screen();
  pane_->Keys("2");
  ASSERT_TRUE(WaitFor([&] { return !Shows("muted"); })) << pane_->Screen();

  pane_->Keys("?");
  ASSERT_TRUE(WaitFor([&] { return Shows("mute or unmute channel"); })) << pane_->Screen();
  pane_->Keys("i");
  ASSERT_TRUE(WaitFor([&] { return Shows("\n 01") && !Shows("mute or unmute"); })) << pane_->Screen();
  pane_->Keys("i");

  pane_->Keys("n");
  ASSERT_TRUE(WaitFor([&] { return Shows("second.xm  (2 of 2)"); })) << pane_->Screen();
  pane_->Keys("p");
  ASSERT_TRUE(WaitFor([&] { return Shows("tune.xm  (1 of 2)"); })) << pane_->Screen();

  // Loop off: the song ends after its pass, then the next one plays, repeating no more.
  ASSERT_TRUE(Shows("(repeating)"));
  pane_->Keys("l");
  ASSERT_TRUE(WaitFor([&] { return !Shows("(repeating)"); })) << pane_->Screen();
  ASSERT_TRUE(WaitFor([&] { return Shows("(2 of 2)"); })) << pane_->Screen();
  EXPECT_EQ(ExitStatus(), "0\n");
  EXPECT_TRUE(TerminalModeUnchanged());
}

}  // namespace
}  // namespace xmcue
