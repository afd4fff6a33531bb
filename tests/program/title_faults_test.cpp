// xmcue-title when its surroundings fail: standard input closed (it reads the terminal itself),
// the terminal resized while it waits for Enter, and ended by a hang-up, SIGQUIT or SIGTERM. A
// hang-up is the console's close event and SIGQUIT its break key: both take the normal exit with
// code 0; SIGTERM ends it as the signal does. The terminal's mode is restored every time.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/recorded_run.h"
#include "support/temp_folder.h"
#include "support/tmux_pane.h"

namespace {

namespace fs = std::filesystem;
using test_support::RunCommand;
using test_support::TmuxAvailable;
using test_support::TmuxPane;
using test_support::WaitFor;

class TitleFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }

  // Runs the program in a 120 x 25 pane, with its song on the silent sound device, from a script
  // that records the terminal mode before and after and the exit status; waits for the banner.
  void Start(const std::string& redirection = "") {
    const fs::path script = test_support::WriteRecordingScript(
        folder_.Path(), std::string("XMCUE_AUDIO_DEVICE=silent ") + XMCUE_TITLE_PROGRAM + " " + redirection, "QUIT");
    pane_ = std::make_unique<TmuxPane>(120, 25, script);
    ASSERT_TRUE(WaitFor([&] { return BannerRows() == 19; })) << pane_->Screen();
  }

  // Rows of the screen that show block characters (U+2580, U+2584, U+2588).
  int BannerRows() const {
    const std::string screen = pane_->Screen();
    int rows = 0;
    for (std::size_t start = 0; start < screen.size();) {
      const std::size_t end = std::min(screen.find('\n', start), screen.size());
      if (screen.substr(start, end - start).find("\xe2\x96") != std::string::npos) ++rows;
      start = end + 1;
    }
    return rows;
  }
  bool Shows(const std::string& text) const { return pane_->Screen().find(text) != std::string::npos; }
  std::string ExitStatus() const { return test_support::RecordedExitStatus(folder_.Path()); }
  bool TerminalModeUnchanged() const { return test_support::RecordedModeUnchanged(folder_.Path()); }

  test_support::TempFolder folder_;  // outlives the pane, which is closed first
  std::unique_ptr<TmuxPane> pane_;
};

TEST_F(TitleFaultsTest, WithStandardInputClosedItStillReadsTheTerminal) {
  Start("<&-");
  pane_->Keys("'still here' Enter");
  EXPECT_EQ(ExitStatus(), "0\n");
  EXPECT_TRUE(Shows("still here"));
  EXPECT_TRUE(TerminalModeUnchanged());
}

TEST_F(TitleFaultsTest, ResizedWhileWaitingItGoesOnReadingTheLine) {
  Start();
  for (const auto& [width, height] : {std::pair{80, 20}, std::pair{40, 10}, std::pair{132, 40}}) {
    pane_->Tmux("resize-window -t pane -x " + std::to_string(width) + " -y " + std::to_string(height));
    pane_->Keys("'" + std::to_string(width) + " '");
  }
  ASSERT_TRUE(WaitFor([&] { return Shows("80 40 132"); })) << pane_->Screen();
  pane_->Keys("Enter");
  EXPECT_EQ(ExitStatus(), "0\n");
  EXPECT_TRUE(TerminalModeUnchanged());
}

TEST_F(TitleFaultsTest, SignalsEndItWithTheirCodesAndRestoreTheTerminal) {
  for (const auto& [signal, code] : {std::pair{"HUP", "0\n"}, std::pair{"QUIT", "0\n"}, std::pair{"TERM", "143\n"}}) {
    SCOPED_TRACE(signal);
    Start();
    const std::string pid = pane_->ProgramPid();
    ASSERT_FALSE(pid.empty());
    RunCommand(std::string("kill -") + signal + " " + pid);
    EXPECT_EQ(ExitStatus(), code);
    EXPECT_TRUE(TerminalModeUnchanged());
  }
}

}  // namespace
