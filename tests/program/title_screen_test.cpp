// xmcue-title end to end: in tmux panes of several sizes, smaller ones showing the top-left
// part of the 120x25 screen (banner lines and colours, echo,
// Backspace, Enter, exit code, terminal mode unchanged), without a sound card and with the
// silent sound device behind the banner, and without a controlling terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "program/banner.h"
#include "support/recorded_run.h"
#include "support/temp_folder.h"
#include "support/tmux_pane.h"

namespace {

namespace fs = std::filesystem;
using test_support::RunCommand;
using test_support::TmuxAvailable;
using test_support::TmuxPane;
using test_support::WaitFor;

// One screen row as tmux shows it: its text and the foreground colour of each character.
struct ShownRow {
  std::u32string text;
  std::vector<int> colours;  // SGR foreground: 30-37, 90-97, or 39 for the default
};

char32_t NextCodePoint(const std::string& s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  char32_t c = more == 3 ? b & 0x07 : more == 2 ? b & 0x0F : more == 1 ? b & 0x1F : b;
  while (more-- > 0 && i < s.size()) c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return c;
}

// Parses `capture-pane -e` output: text with SGR sequences.
std::vector<ShownRow> ParseCapture(const std::string& capture) {
  std::vector<ShownRow> rows(1);
  int fg = 39;
  for (std::size_t i = 0; i < capture.size();) {
    if (capture[i] == '\n') {
      rows.emplace_back();
      ++i;
    } else if (capture[i] == '\x1b' && i + 1 < capture.size() && capture[i + 1] == '[') {
      const std::size_t end = capture.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
      if (end == std::string::npos) break;
      if (capture[end] == 'm') {
        std::vector<int> params;
        std::stringstream list(capture.substr(i + 2, end - i - 2));
        for (std::string p; std::getline(list, p, ';');) params.push_back(p.empty() ? 0 : std::stoi(p));
        if (params.empty()) params.push_back(0);
        for (std::size_t k = 0; k < params.size(); ++k) {
          const int p = params[k];
          if (p == 0 || p == 39) fg = 39;
          if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) fg = p;
          if ((p == 38 || p == 48) && k + 2 < params.size() && params[k + 1] == 5) {
            const int n = params[k + 2];
            if (p == 38) fg = n < 8 ? 30 + n : n < 16 ? 90 + n - 8 : fg;
            k += 2;
          }
        }
      }
      i = end + 1;
    } else {
      rows.back().text.push_back(NextCodePoint(capture, i));
      rows.back().colours.push_back(fg);
    }
  }
  for (ShownRow& row : rows) {
    while (!row.text.empty() && row.text.back() == U' ') {
      row.text.pop_back();
      row.colours.pop_back();
    }
  }
  return rows;
}

std::u32string Glyphs(std::string_view bytes) {
  std::u32string text;
  for (char c : bytes) text.push_back(platform::Cp437ToUnicode(static_cast<std::uint8_t>(c)));
  return text;
}

// The rows the banner shows on a screen `width` columns wide, each with its SGR colour: a
// narrower terminal shows the left part of each row of the console's 120 columns, never a
// row wrapped onto the next.
std::vector<std::pair<std::u32string, int>> ExpectedRows(int width) {
  std::vector<std::pair<std::u32string, int>> rows;
  const std::pair<std::string_view, int> blocks[] = {
      {program::BannerBlock1, 94}, {program::BannerBlock2, 93}, {program::BannerBlock3, 91}};
  for (const auto& [block, colour] : blocks) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = block.find("\r\n", start);
      const std::u32string line = Glyphs(block.substr(start, end == std::string_view::npos ? end : end - start));
      std::u32string part = line.substr(0, static_cast<std::size_t>(width));
      while (!part.empty() && part.back() == U' ') part.pop_back();
      rows.emplace_back(part, colour);
      if (end == std::string_view::npos) break;
      start = end + 2;
    }
  }
  return rows;
}

// Index of the first row of `expected` within `shown`, or -1.
int FindBanner(const std::vector<ShownRow>& shown, const std::vector<std::pair<std::u32string, int>>& expected) {
  for (std::size_t first = 0; first + expected.size() <= shown.size(); ++first) {
    bool all = true;
    for (std::size_t k = 0; k < expected.size() && all; ++k) all = shown[first + k].text == expected[k].first;
    if (all) return static_cast<int>(first);
  }
  return -1;
}

// Sound devices the program may find: none at all, as on a machine without a sound card (the
// environment names a device that does not exist), or the silent device, which the player
// thread feeds behind the banner without a sound.
constexpr const char* kNoSoundCard = "xmcue-no-such-device";
constexpr const char* kSilentDevice = "silent";

// Runs xmcue-title in a tmux pane from a script that records the terminal mode before and after
// and the exit status.
class TitleInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }

  // Starts the program with the sound device `device` and waits until the whole banner shows;
  // returns its first row.
  int Start(int width, int height, const char* device = kNoSoundCard) {
    // Like an interactive shell, the script outlives the break key that ends the program.
    const fs::path script = test_support::WriteRecordingScript(
        folder_.Path(), std::string("XMCUE_AUDIO_DEVICE=") + device + " " + XMCUE_TITLE_PROGRAM, "QUIT");
    pane_ = std::make_unique<TmuxPane>(width, height, script);
    // The resize request is refused inside tmux: a larger pane gets the banner at its own size,
    // a smaller one the top-left part of the console's 120x25 screen.
    expected_ = ExpectedRows(width);
    int first = -1;
    const bool shown = WaitFor([&] {
      shown_ = ParseCapture(pane_->Capture());
      first = FindBanner(shown_, expected_);
      return first >= 0;
    });
    EXPECT_TRUE(shown) << "banner not found in:\n" << pane_->Capture();
    return first;
  }

  std::string ExitStatus() const { return test_support::RecordedExitStatus(folder_.Path()); }
  bool TerminalModeUnchanged() const { return test_support::RecordedModeUnchanged(folder_.Path()); }

  // The number of threads of the program running in the pane.
  int ProgramThreads() const {
    const std::string pid = pane_->ProgramPid();
    if (pid.empty()) return 0;
    const fs::path tasks = fs::path("/proc") / pid / "task";
    std::error_code error;
    return static_cast<int>(std::distance(fs::directory_iterator(tasks, error), fs::directory_iterator()));
  }

  test_support::TempFolder folder_;  // outlives the pane, which is closed first
  std::unique_ptr<TmuxPane> pane_;
  std::vector<std::pair<std::u32string, int>> expected_;
  std::vector<ShownRow> shown_;
};

struct Pane {
  int width;
  int height;
  const char* device;
};

class TitleScreenTest : public TitleInTmux, public ::testing::WithParamInterface<Pane> {};

TEST_P(TitleScreenTest, ShowsBannerEchoesAndEndsOnEnter) {
  const auto [width, height, device] = GetParam();
  const int first = Start(width, height, device);
  ASSERT_GE(first, 0);
  for (std::size_t k = 0; k < expected_.size(); ++k) {
    const ShownRow& row = shown_[first + k];
    for (std::size_t x = 0; x < row.text.size(); ++x) {
      if (row.text[x] != U' ') {
        ASSERT_EQ(row.colours[x], expected_[k].second) << "row " << k << " column " << x;
      }
    }
  }

  pane_->Keys("'hellx' BSpace 'o wox' BSpace 'rld'");
  const std::size_t input_row = first + expected_.size();
  ASSERT_TRUE(WaitFor([&] {
    shown_ = ParseCapture(pane_->Capture());
    return shown_.size() > input_row && shown_[input_row].text == U"hello world";
  })) << pane_->Capture();
  for (int colour : shown_[input_row].colours) EXPECT_EQ(colour, 91);

  pane_->Keys("Enter");
  EXPECT_EQ(ExitStatus(), "0\n");
  EXPECT_TRUE(TerminalModeUnchanged());
}

INSTANTIATE_TEST_SUITE_P(Panes, TitleScreenTest,
                         ::testing::Values(Pane{120, 25, kNoSoundCard}, Pane{130, 40, kNoSoundCard},
                                           Pane{100, 30, kNoSoundCard}, Pane{80, 20, kNoSoundCard},
                                           Pane{120, 25, kSilentDevice}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                  (info.param.device == kSilentDevice ? "_SilentDevice" : "");
                         });

// The song's player thread runs behind the banner with the silent device, beside the threads
// the program has without a sound card; Enter ends the program at once with code 0 either way.
TEST_F(TitleInTmux, SilentDeviceRunsThePlayerThreadBehindTheBanner) {
  int threads[2] = {0, 0};
  const char* devices[2] = {kNoSoundCard, kSilentDevice};
  for (int k = 0; k < 2; ++k) {
    ASSERT_GE(Start(120, 25, devices[k]), 0) << devices[k];
    threads[k] = ProgramThreads();
    pane_->Keys("Enter");
    EXPECT_EQ(ExitStatus(), "0\n") << devices[k];
  }
  EXPECT_GT(threads[0], 0);
  EXPECT_EQ(threads[1], threads[0] + 1);
}

TEST_F(TitleInTmux, BreakKeyEndsWithCodeZeroAndRestoresTheTerminal) {
  ASSERT_GE(Start(120, 25), 0);
  pane_->Keys("typed C-c C-z C-s");  // arrive as bytes and are dropped or echoed
  pane_->Keys("C-\\\\");             // Ctrl+\ is the terminal's break key
  EXPECT_EQ(ExitStatus(), "0\n");
  EXPECT_TRUE(TerminalModeUnchanged());
}

TEST_F(TitleInTmux, TerminationRestoresTheTerminal) {
  ASSERT_GE(Start(120, 25), 0);
  const std::string program = pane_->ProgramPid();
  ASSERT_FALSE(program.empty());
  RunCommand("kill -TERM " + program);
  EXPECT_EQ(ExitStatus(), "143\n");  // ended by SIGTERM
  EXPECT_TRUE(TerminalModeUnchanged());
}

TEST(TitleWithoutTerminalTest, ReportsTheRunTimeErrorAndItsCode) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();  // no controlling terminal from here on
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(null, 2);
    execl(XMCUE_TITLE_PROGRAM, XMCUE_TITLE_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string printed;
  char chunk[256];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) printed.append(chunk, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 6);  // no such device: there is no terminal
  EXPECT_TRUE(std::regex_match(printed, std::regex("Runtime error   6 at [0-9A-F]{8}\r\n"))) << printed;
}

}  // namespace
