// `xmcue play` on a terminal, in a tmux pane of its own with the silent sound device: the live
// view shows the title and a moving row, the keys pause and change the volume level, q, the end
// of the song, Ctrl+C and SIGTERM end it, and the terminal's mode is the same afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "cli_fixture.h"
#include "support/recorded_run.h"
#include "support/tmux_pane.h"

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
  void Start(const std::string& options) {
    // Like an interactive shell, the script outlives the Ctrl+C that ends the program.
    const fs::path script = test_support::WriteRecordingScript(
        folder_.Path(), std::string("XMCUE_AUDIO_DEVICE=silent ") + XMCUE_PROGRAM + " play " + options + " tune.xm",
        "INT");
    pane_ = std::make_unique<TmuxPane>(80, 24, script);
    ASSERT_TRUE(WaitFor([&] { return Shows("cli test tune"); })) << pane_->Screen();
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
  ASSERT_TRUE(WaitFor([&] { const std::string now = ShownRow(); return !now.empty() && now != first; }))
      << pane_->Screen();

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

}  // namespace
}  // namespace xmcue
