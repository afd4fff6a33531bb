// `xmcue play` when its surroundings fail: standard input closed, the terminal resized while it
// plays, and ended by a hang-up, SIGQUIT or SIGTERM, in a terminal (tmux) and without one. The
// exit code is 128 + the signal's number, and the terminal's mode and main screen are restored.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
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

// The number of characters of a line of UTF-8 text up to byte `end`.
std::size_t Columns(const std::string& line, std::size_t end) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < end && i < line.size(); ++i)
    columns += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
  return columns;
}

class PlayFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    folder_.Write("tune.xm", test::TuneBytes(16, {0, 1, 2, 3}));  // about 2.4 seconds a pass
  }

  // Runs `xmcue play OPTIONS tune.xm REDIRECTION` in an 80 x 24 pane from a script that records
  // the terminal mode before and after and the exit status.
  void Start(const std::string& options, const std::string& redirection = "") {
    const fs::path script =
        test_support::WriteRecordingScript(folder_.Path(), std::string("XMCUE_AUDIO_DEVICE=silent ") + XMCUE_PROGRAM +
                                                               " play " + options + " tune.xm " + redirection);
    pane_ = std::make_unique<TmuxPane>(80, 24, script);
  }

  bool Shows(const std::string& text) const { return pane_->Screen().find(text) != std::string::npos; }
  std::string ExitStatus() const { return test_support::RecordedExitStatus(folder_.Path()); }
  bool TerminalModeUnchanged() const { return test_support::RecordedModeUnchanged(folder_.Path()); }
  // The column at which the progress row's percentage starts, or -1.
  int PercentColumn() const {
    const std::string screen = pane_->Screen();
    const std::size_t percent = screen.find('%');
    if (percent == std::string::npos) return -1;
    const std::size_t line = screen.rfind('\n', percent) + 1;
    std::size_t digits = percent;
    while (digits > line && screen[digits - 1] >= '0' && screen[digits - 1] <= '9') --digits;
    return static_cast<int>(Columns(screen.substr(line), digits - line));
  }

  test::TempFolder folder_;
  std::unique_ptr<TmuxPane> pane_;
};

TEST_F(PlayFaultsTest, WithStandardInputClosedItPlaysWithoutTheView) {
  Start("", "<&-");
  ASSERT_TRUE(WaitFor([&] { return Shows("Playing tune.xm: \"cli test tune\""); })) << pane_->Screen();
  EXPECT_EQ(ExitStatus(), "0\n");
  EXPECT_TRUE(TerminalModeUnchanged());
  EXPECT_FALSE(Shows("Volume"));
}

TEST_F(PlayFaultsTest, TheViewFollowsTheTerminalWhenItIsResized) {
  Start("--loop");
  ASSERT_TRUE(WaitFor([&] { return Shows("Order"); })) << pane_->Screen();
  // The progress bar is the window's width less 12 columns, at most 68.
  ASSERT_TRUE(WaitFor([&] { return PercentColumn() == 70; })) << pane_->Screen();
  for (const auto& [width, column] : {std::pair{50, 40}, std::pair{30, 20}, std::pair{100, 70}}) {
    pane_->Tmux("resize-window -t pane -x " + std::to_string(width) + " -y 20");
    EXPECT_TRUE(WaitFor([&] { return PercentColumn() == column && Shows("Order"); })) << width << " columns:\n"
                                                                                      << pane_->Screen();
  }
  pane_->Keys("q");
  EXPECT_EQ(ExitStatus(), "0\n");
  EXPECT_TRUE(TerminalModeUnchanged());
}

TEST_F(PlayFaultsTest, SignalsEndItWithTheirCodesAndRestoreTheTerminal) {
  for (const auto& [signal, code] :
       {std::pair{"HUP", "129\n"}, std::pair{"QUIT", "131\n"}, std::pair{"TERM", "143\n"}}) {
    SCOPED_TRACE(signal);
    Start("--loop");
    ASSERT_TRUE(WaitFor([&] { return Shows("Order"); })) << pane_->Screen();
    const std::string pid = pane_->ProgramPid();
    ASSERT_FALSE(pid.empty());
    RunCommand(std::string("kill -") + signal + " " + pid);
    EXPECT_EQ(ExitStatus(), code);
    EXPECT_TRUE(TerminalModeUnchanged());
    EXPECT_FALSE(Shows("Volume")) << "the main screen is back";
  }
}

TEST(PlayWithoutTerminalTest, SignalsEndItWithTheirCodes) {
  test::TempFolder folder;
  const std::string song = folder.Write("tune.xm", test::TuneBytes(16, {0, 1, 2, 3})).string();
  setenv("XMCUE_AUDIO_DEVICE", "silent", 1);
  for (const auto& [signal, code] : {std::pair{SIGHUP, 129}, std::pair{SIGQUIT, 131}, std::pair{SIGTERM, 143}}) {
    const int pid = test::StartXmcue({"play", "--loop", song});
    ASSERT_GT(pid, 0);
    usleep(300 * 1000);  // under way; a signal before the handler is in place ends it the same way
    kill(pid, signal);
    EXPECT_EQ(test::WaitForXmcue(pid), code) << signal;
  }
  unsetenv("XMCUE_AUDIO_DEVICE");
}

}  // namespace
}  // namespace xmcue
