// `xmcue` as a shell user meets it, in a tmux pane running an interactive bash: Ctrl+Z stops
// `play` with the terminal put back and `fg` brings the view and its keys back, Ctrl+C ends a
// loop of plays, `timeout` ends one started in its own process group, a dumb terminal or
// NO_COLOR get a view without colours or box-drawing glyphs, and with standard output piped the
// keys still come from the terminal. Without a terminal: a FIFO that no program writes keeps
// no command from ending on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "cli_fixture.h"
#include "support/tmux_pane.h"

namespace xmcue {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TmuxAvailable;
using test_support::TmuxPane;
using test_support::WaitFor;

class ShellMannersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxAvailable() || RunCommand("command -v bash").empty()) GTEST_SKIP() << "tmux or bash is not installed";
    folder_.Write("tune.xm", test::TuneBytes(16, {0, 1, 2, 3}));  // about 2.4 seconds a pass
    const fs::path script = folder_.Path() / "shell.sh";
    std::ofstream(script) << "cd " << folder_.Path() << "\n"
                          << "export XMCUE_AUDIO_DEVICE=silent X=" << XMCUE_PROGRAM << " PS1='$ '\n"
                          << "exec bash --norc --noprofile -i\n";
    pane_ = std::make_unique<TmuxPane>(80, 24, script);
    ASSERT_TRUE(WaitFor([&] { return Shows("$"); })) << pane_->Screen();  // the prompt
  }

  static std::string RunCommand(const std::string& command) { return test_support::RunCommand(command); }
  bool Shows(const std::string& text) const { return pane_->Screen().find(text) != std::string::npos; }
  // Types a command line and Enter.
  void Type(const std::string& line) const { pane_->Keys("'" + line + "' Enter"); }
  // Runs a command line and waits until it has ended: it echoes "doneN-STATUS" after it, typed
  // so that the command line itself does not show the marker.
  bool Run(const std::string& line) {
    const std::string number = std::to_string(++runs_);
    Type(line + "; echo do\"\"ne" + number + "-$?");
    return WaitFor([&] { return Shows("done" + number + "-"); });
  }
  std::string Recorded(const std::string& name) const { return ReadFile(folder_.Path() / name); }

  test::TempFolder folder_;
  std::unique_ptr<TmuxPane> pane_;
  int runs_ = 0;
};

TEST_F(ShellMannersTest, CtrlZStopsWithTheTerminalPutBackAndFgBringsTheViewBack) {
  ASSERT_TRUE(Run("stty -g > before"));
  Type("$X play --loop tune.xm");
  ASSERT_TRUE(WaitFor([&] { return Shows("Volume 25/25"); })) << pane_->Screen();
  pane_->Keys("C-z");
  ASSERT_TRUE(WaitFor([&] { return Shows("Stopped"); })) << pane_->Screen();
  EXPECT_FALSE(Shows("Volume")) << "the main screen is back";
  ASSERT_TRUE(Run("stty -g > stopped"));
  EXPECT_EQ(Recorded("stopped"), Recorded("before"));

  Type("fg; echo f\"\"g-$?");
  ASSERT_TRUE(WaitFor([&] { return Shows("Volume 25/25") && Shows("Order"); })) << pane_->Screen();
  pane_->Keys("-");
  ASSERT_TRUE(WaitFor([&] { return Shows("Volume 24/25"); })) << pane_->Screen();
  pane_->Keys("q");
  ASSERT_TRUE(WaitFor([&] { return Shows("fg-0"); })) << pane_->Screen();  // the program's status
  ASSERT_TRUE(Run("stty -g > after"));
  EXPECT_EQ(Recorded("after"), Recorded("before"));
}

TEST_F(ShellMannersTest, CtrlCEndsALoopOfPlays) {
  Type("for f in tune.xm tune.xm tune.xm; do $X play --loop \"$f\"; echo ne\"\"xt; done");
  ASSERT_TRUE(WaitFor([&] { return Shows("Volume"); })) << pane_->Screen();
  pane_->Keys("C-c");
  ASSERT_TRUE(WaitFor([&] { return !Shows("Volume"); })) << pane_->Screen();
  ASSERT_TRUE(Run("true")) << pane_->Screen();
  EXPECT_FALSE(Shows("next")) << pane_->Screen();
  EXPECT_FALSE(Shows("Volume")) << pane_->Screen();
}

// From a script, timeout runs the program in a process group of its own, in the background of
// the terminal: it plays without taking the terminal, and is not stopped for trying.
TEST_F(ShellMannersTest, TimeoutEndsAPlayStartedInItsOwnProcessGroup) {
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Run("sh -c \"timeout 2 $X play --loop tune.xm\"")) << pane_->Screen();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(Shows("done1-124")) << pane_->Screen();  // timeout's code for a command it ended
  EXPECT_TRUE(Shows("Playing tune.xm")) << "the plain line, not the view:\n" << pane_->Screen();
}

TEST_F(ShellMannersTest, PlainTerminalsGetAViewWithoutColoursOrBoxGlyphs) {
  for (const std::string environment : {"TERM=dumb", "NO_COLOR=", "-u TERM"}) {
    SCOPED_TRACE(environment);
    Type("clear; env " + environment + " $X play --loop tune.xm");
    ASSERT_TRUE(WaitFor([&] { return Shows("Volume 25/25"); })) << pane_->Screen();
    const std::string capture = pane_->Tmux("capture-pane -p -e -t pane");
    EXPECT_EQ(capture.find("\x1b["), std::string::npos) << capture;
    for (const char c : capture) EXPECT_EQ(static_cast<unsigned char>(c) & 0x80, 0) << capture;
    EXPECT_NE(capture.find("#"), std::string::npos) << "the progress bar in ASCII:\n" << capture;
    pane_->Keys("q");
    ASSERT_TRUE(Run("true")) << pane_->Screen();
  }
}

TEST_F(ShellMannersTest, WithOutputPipedTheKeysComeFromTheTerminal) {
  Type("$X play --loop tune.xm | cat; echo piped-${PIPESTATUS[0]}");
  ASSERT_TRUE(WaitFor([&] { return Shows("Playing tune.xm"); })) << pane_->Screen();
  pane_->Keys("q");
  ASSERT_TRUE(WaitFor([&] { return Shows("piped-0"); })) << pane_->Screen();
  EXPECT_FALSE(Shows("Volume"));
}

// A FIFO that no program opens for writing blocks an open until one does; SIGTERM still ends
// each command within a second, by that signal.
TEST(FifoTest, EveryCommandEndsOnSigtermWhileWaitingForAWriter) {
  test::TempFolder folder;
  const fs::path fifo = folder.Path() / "fifo.xm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  setenv("XMCUE_AUDIO_DEVICE", "silent", 1);
  const std::string out = (folder.Path() / "out.wav").string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", fifo.string()}, std::vector<std::string>{"render", fifo.string(), "-o", out},
        std::vector<std::string>{"play", fifo.string()}}) {
    SCOPED_TRACE(args.front());
    const int pid = test::StartXmcue(args);
    ASSERT_GT(pid, 0);
    usleep(300 * 1000);
    const auto sent = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    EXPECT_EQ(test::WaitForXmcue(pid), 128 + SIGTERM);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
  }
  unsetenv("XMCUE_AUDIO_DEVICE");
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace xmcue
