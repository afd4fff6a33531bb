// What each failure looks like to a user and a script: one line "xmcue: NAME: reason" on
// standard error, nothing on standard output, exit code 1 (2 for a command line that is not
// understood), and no output file left behind.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "cli_fixture.h"
#include "engine/formats/module_loader.h"

namespace xmcue {
namespace {

namespace fs = std::filesystem;

// Joins the folder's entry names, each followed by a space, in the iterator's order, which is
// unspecified. It only makes a failed entry count readable.
std::string RunList(const fs::path& folder) {
  std::string names;
  for (const auto& entry : fs::directory_iterator(folder)) names += entry.path().filename().string() + " ";
  return names;
}

// Each test gets a fresh TempFolder holding five entries from SetUp: song.xm, junk.xm, a-file,
// folder and locked.xm. The entry counts checked later (5, or 6 with kept.wav) rest on this set,
// so adding a file here means changing them.
class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    song_ = folder_.Write("song.xm", test::TuneBytes()).string();
    // 400 bytes of 'x' match no module signature, so info, play and render all refuse the file
    // with test::kUnknownFormat.
    junk_ = folder_.Write("junk.xm", std::vector<std::uint8_t>(400, 'x')).string();
    // A plain file that an output path then treats as a folder, so opening "a-file/x.wav" fails
    // with "Not a directory".
    folder_.Write("a-file", {1});
    fs::create_directory(folder_.Path() / "folder");
    unreadable_ = folder_.Write("locked.xm", test::TuneBytes()).string();
    // Mode 0 takes every permission bit away, so only a non-root process is refused when it opens
    // the file.
    chmod(unreadable_.c_str(), 0);
  }
  // Only builds a path inside the temporary folder and creates nothing, so it serves both for
  // files that exist and for ones that must stay absent.
  std::string In(const std::string& name) const { return (folder_.Path() / name).string(); }

  test::TempFolder folder_;
  std::string song_;
  std::string junk_;
  std::string unreadable_;
};

// Every case runs the program as its own process. The table expects exit code 1 when a file, an
// output or an argument's value is refused, and 2 when the command line itself is not understood.
TEST_F(ErrorsTest, EachFailureIsOneLineWithItsExitCode) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
    int code;
  };
  const std::string missing = In("missing.xm");
  const std::string folder = In("folder");
  // Larger than any module: refused on its size, unread (a sparse file).
  const std::string huge = In("huge.xm");
  // truncate grows the empty file to one byte past the limit without writing data, so the file is
  // sparse. The program must refuse it on its size alone. ASSERT stops the test here because both
  // huge cases depend on this file.
  ASSERT_EQ(truncate(folder_.Write("huge.xm", {}).c_str(), static_cast<off_t>(player::kLargestModuleBytes + 1)), 0);
  // The shift by 20 gives whole MiB and rounds down; a limit of 33554432 bytes, for example, would
  // be shown as 32.
  const std::string too_large =
      "too large for an XM module (over " + std::to_string(player::kLargestModuleBytes >> 20) + " MiB)";
  const std::string hostile =
      In("clear\x1b[2J\x07\xc2\x9b"
         "31mred.xm");
  // The expected name has each raw control byte written out as a \x escape, so the error line
  // never carries the bytes themselves to a terminal.
  const std::string hostile_shown = In("clear\\x1b[2J\\x07\\xc2\\x9b31mred.xm");
  const std::vector<Case> cases = {
      {{"info", huge}, "xmcue: " + huge + ": " + too_large + "\n", 1},
      {{"render", huge, "-o", In("x.wav")}, "xmcue: " + huge + ": " + too_large + "\n", 1},
      {{"info", hostile}, "xmcue: " + hostile_shown + ": No such file or directory\n", 1},
      {{"info", missing}, "xmcue: " + missing + ": No such file or directory\n", 1},
      {{"info", folder}, "xmcue: " + folder + ": Is a directory\n", 1},
      {{"info", junk_}, "xmcue: " + junk_ + ": " + test::kUnknownFormat + "\n", 1},
      {{"render", junk_, "-o", In("x.wav")}, "xmcue: " + junk_ + ": " + test::kUnknownFormat + "\n", 1},
      {{"render", missing, "-o", In("x.wav")}, "xmcue: " + missing + ": No such file or directory\n", 1},
      {{"render", song_, "-o", In("no-folder/x.wav")},
       "xmcue: " + In("no-folder/x.wav") + ": No such file or directory\n",
       1},
      {{"render", song_, "-o", In("a-file/x.wav")}, "xmcue: " + In("a-file/x.wav") + ": Not a directory\n", 1},
      {{"render", song_, "-o", song_},
       "xmcue: " + song_ + ": is the module being rendered; choose another output\n",
       1},
      {{"render", "-o", In("x.wav")}, "xmcue: render: no file given (see xmcue render --help)\n", 1},
      {{"play"}, "xmcue: play: no file given (see xmcue play --help)\n", 1},
      {{"info"}, "xmcue: info: no file given (see xmcue info --help)\n", 1},
      {{"play", "--order", "2", song_}, "xmcue: " + song_ + ": has no order position 2; its song length is 2\n", 1},
      {{"play", "--paused", song_}, "xmcue: --paused: needs the live view on a terminal, whose space key resumes\n", 2},
      {{"render", song_}, "xmcue: render: no output given: add -o OUT.wav, or -o - for standard output\n", 2},
      {{"render", song_, "-o", In("x.mp3")},
       "xmcue: " + In("x.mp3") +
           ": unknown output format '.mp3'; the formats are .wav and .flac (or give --format wav or --format flac)\n",
       2},
      {{"render", song_, "-o", In("x.flac"), "--float"},
       "xmcue: --float: FLAC files hold the 16-bit samples; leave out --float or write a WAV file\n",
       2},
      {{"render", song_, "-o", "-", "--format", "flac", "--float"},
       "xmcue: --float: FLAC files hold the 16-bit samples; leave out --float or write a WAV file\n",
       2},
      {{"render", song_, "-o", In("x.wav"), "--format", "ogg"},
       "xmcue: --format: 'ogg' is not an output format (wav or flac)\n",
       2},
      {{"play", "--speed", "2", song_}, "xmcue: --speed: not an option of play (see xmcue play --help)\n", 2},
      {{"--frob"}, "xmcue: --frob: unknown option (see xmcue --help)\n", 2},
      {{"dance"}, "xmcue: dance: unknown command; the commands are play, render and info (see xmcue --help)\n", 2},
      {{}, "xmcue: no command: give play, render or info (see xmcue --help)\n", 2},
  };
  for (const Case& c : cases) {
    // The silent device lets the play cases reach their own checks without needing real sound
    // hardware.
    const test::ProgramRun run = test::RunXmcue(c.args, {"XMCUE_AUDIO_DEVICE=silent"});
    // All cases share one loop, so the printed arguments tell which case failed.
    EXPECT_EQ(run.Err, c.line) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.Out, "") << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.ExitCode, c.code) << ::testing::PrintToString(c.args);
  }
  // Root reads every file; others are refused the locked one.
  if (geteuid() != 0) {
    const test::ProgramRun run = test::RunXmcue({"info", unreadable_});
    EXPECT_EQ(run.Err, "xmcue: " + unreadable_ + ": Permission denied\n");
    EXPECT_EQ(run.ExitCode, 1);
  }
}

// Help and version count as success: the text goes to standard output, exit code 0, nothing on
// standard error. The info case shows that --help still wins when it comes after a file name.
TEST(HelpTest, HelpAndVersionGoToStandardOutput) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--help"}, "Usage: xmcue COMMAND [OPTION]... FILE...\n"},
      {{"-h"}, "Usage: xmcue COMMAND [OPTION]... FILE...\n"},
      {{"play", "--help"}, "Usage: xmcue play [OPTION]... FILE...\n"},
      {{"render", "-h"}, "Usage: xmcue render [OPTION]... FILE -o OUT.wav\n"},
      {{"info", "x.xm", "--help"}, "Usage: xmcue info [OPTION]... FILE...\n"},
      {{"--version"}, "xmcue "},
  };
  for (const auto& [args, start] : cases) {
    const test::ProgramRun run = test::RunXmcue(args);
    EXPECT_EQ(run.ExitCode, 0) << ::testing::PrintToString(args);
    // rfind starting at position 0 can match only at the start, so this checks that the output
    // begins with the expected text.
    EXPECT_EQ(run.Out.rfind(start, 0), 0u) << run.Out;
    EXPECT_EQ(run.Err, "");
  }
}

TEST_F(ErrorsTest, AFailedRenderLeavesNoFileAndKeepsTheOldOne) {
  const fs::path wav = In("kept.wav");
  // The old bytes must survive the failed render, so the output file may not be truncated or
  // replaced unless the render succeeds.
  folder_.Write("kept.wav", {'o', 'l', 'd'});
  const test::ProgramRun rejected = test::RunXmcue({"render", junk_, "-o", wav.string()});
  EXPECT_EQ(rejected.ExitCode, 1);
  EXPECT_EQ(test::ReadBytes(wav), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

  const test::ProgramRun unwritable = test::RunXmcue({"render", song_, "-o", In("no-folder/x.wav")});
  EXPECT_EQ(unwritable.ExitCode, 1);
  // A missing output folder is reported, not created.
  EXPECT_FALSE(fs::exists(In("no-folder")));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_.Path())) ++entries;
  EXPECT_EQ(entries, 6u);  // the files of SetUp and kept.wav: no temporary file is left over
}

TEST_F(ErrorsTest, AnInterruptedRenderLeavesNothingBehind) {
  const fs::path wav = In("long.wav");
  // 20000 seconds keeps the render running long enough to be stopped partway. StartXmcue returns
  // without waiting for the process.
  const int pid = test::StartXmcue({"render", song_, "-o", wav.string(), "--seconds", "20000"});
  ASSERT_GT(pid, 0);
  // Once the temporary file is there, the render is under way.
  bool started = false;
  // Polls up to 400 times, 10 ms apart (about 4 s), for a name made of a dot, the output name and
  // a dot. That name is the temporary file, and its presence shows writing has begun.
  for (int i = 0; i < 400 && !started; ++i) {
    for (const auto& entry : fs::directory_iterator(folder_.Path())) {
      started = started || entry.path().filename().string().rfind(".long.wav.", 0) == 0;
    }
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(started);
  kill(pid, SIGTERM);
  // 143 is 128 + 15, the usual status for a process ended by SIGTERM, which is signal 15.
  EXPECT_EQ(test::WaitForXmcue(pid), 143);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_.Path())) ++entries;
  // Neither the temporary file nor long.wav may remain after the signal.
  EXPECT_EQ(entries, 5u) << RunList(folder_.Path());  // only the files of SetUp
}

TEST_F(ErrorsTest, ABadFileAmongGoodOnesIsReportedAndTheOthersStillPlay) {
  const std::string missing = In("missing.xm");
  // Files are taken in order. Each bad one is reported, and the good ones on either side of them
  // still play.
  const test::ProgramRun run = test::RunXmcue({"play", song_, missing, junk_, song_}, {"XMCUE_AUDIO_DEVICE=silent"});
  // Exit code 1 because at least one file failed, even though the others played.
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "xmcue: " + missing +
                         ": No such file or directory\n"
                         "xmcue: " +
                         junk_ + ": " + test::kUnknownFormat + "\n");
  const std::string line = "Playing " + song_ + ": \"cli test tune\" (2 channels, 0:01)\n";
  EXPECT_EQ(run.Out, line + line);  // one plain line per file, no escape sequences
}

TEST_F(ErrorsTest, ASoundDeviceThatCannotBeOpenedIsNamed) {
  // A device name that cannot exist, so opening it fails. The line names the device and points to
  // the silent device as the way around it.
  const test::ProgramRun run = test::RunXmcue({"play", song_}, {"XMCUE_AUDIO_DEVICE=no-such-xmcue-device"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(
      run.Err,
      "xmcue: sound device no-such-xmcue-device: cannot be opened (XMCUE_AUDIO_DEVICE=silent plays without one)\n");
  EXPECT_EQ(run.Out, "");
}

}  // namespace
}  // namespace xmcue
