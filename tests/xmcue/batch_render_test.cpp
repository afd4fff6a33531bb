// `xmcue render` of many modules into a folder: each file equal to the module's own render,
// whatever the number of songs at once; a bad module reported while the others are written;
// and two modules of the same base name never writing over each other.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"

namespace xmcue {
namespace {

namespace fs = std::filesystem;

class BatchRenderTest : public ::testing::Test {
 protected:
  // Three songs of different lengths, saved as song0.xm, song1.xm and song2.xm.
  std::vector<std::string> WriteSongs() const {
    std::vector<std::string> songs;
    for (std::uint16_t i = 0; i < 3; ++i) {
      songs.push_back(folder_.Write("song" + std::to_string(i) + ".xm", test::TuneBytes(4 + 4 * i)).string());
    }
    return songs;
  }
  // The bytes `xmcue render SONG -o FILE` writes on its own, FILE ending in `extension`.
  std::vector<std::uint8_t> SingleRender(const std::string& song, const std::string& extension) const {
    const fs::path out = folder_.Path() / ("single" + extension);
    const test::ProgramRun run = test::RunXmcue({"render", song, "-o", out.string()});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    return test::ReadBytes(out);
  }

  test::TempFolder folder_;
};

TEST_F(BatchRenderTest, WritesEachSongAsItsOwnRenderDoes) {
  struct Case {
    std::vector<std::string> Options;
    std::string Extension;
  };
  const Case cases[] = {
      {{"-j", "1"}, ".wav"},
      {{"-j", "3"}, ".wav"},
      {{"--jobs=2", "--format", "flac"}, ".flac"},
      {{}, ".wav"},  // as many songs at once as the machine has cores
  };
  const std::vector<std::string> songs = WriteSongs();
  for (const Case& c : cases) {
    const std::string options = ::testing::PrintToString(c.Options);
    const fs::path out = folder_.Path() / "out";
    fs::remove_all(out);
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), songs.begin(), songs.end());
    args.insert(args.end(), {"-o", out.string() + "/"});
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    const test::ProgramRun run = test::RunXmcue(args);
    EXPECT_EQ(run.ExitCode, 0) << options << ": " << run.Err;
    EXPECT_EQ(run.Err, "") << options;  // no progress line without a terminal
    for (const std::string& song : songs) {
      const fs::path file = out / (fs::path(song).stem().string() + c.Extension);
      EXPECT_EQ(test::ReadBytes(file), SingleRender(song, c.Extension)) << options << ": " << file;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3) << options;
  }
}

TEST_F(BatchRenderTest, ReportsABadModuleAndWritesTheOthers) {
  std::vector<std::string> songs = WriteSongs();
  const std::string bad = folder_.Write("bad.xm", {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'n', 'g'}).string();
  songs.insert(songs.begin() + 1, bad);
  const fs::path out = folder_.Path() / "out";
  fs::create_directory(out);  // an existing folder needs no '/'
  std::vector<std::string> args = {"render", "-j", "2", "-o", out.string()};
  args.insert(args.end(), songs.begin(), songs.end());
  const test::ProgramRun run = test::RunXmcue(args);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "xmcue: " + bad + ": " + test::kUnknownFormat + "\n");
  EXPECT_FALSE(fs::exists(out / "bad.wav"));
  for (const std::string& song : songs) {
    if (song == bad) continue;
    EXPECT_EQ(test::ReadBytes(out / (fs::path(song).stem().string() + ".wav")), SingleRender(song, ".wav")) << song;
  }
}

TEST_F(BatchRenderTest, RefusesASecondModuleOfTheSameNameAndRendersTheFirst) {
  fs::create_directory(folder_.Path() / "a");
  fs::create_directory(folder_.Path() / "b");
  const std::string first = folder_.Write("a/tune.xm", test::TuneBytes(4)).string();
  const std::string second = folder_.Write("b/tune.mod", test::TuneBytes(8)).string();
  const fs::path out = folder_.Path() / "out";
  const test::ProgramRun run = test::RunXmcue({"render", first, second, "-o", out.string() + "/"});
  EXPECT_EQ(run.ExitCode, 1);
  const std::string taken = (out / "tune.wav").string();
  EXPECT_EQ(run.Err,
            "xmcue: " + second + ": would render to " + taken + " as " + first + " does; rename one of them\n");
  EXPECT_EQ(test::ReadBytes(taken), SingleRender(first, ".wav"));
}

TEST_F(BatchRenderTest, RefusesSeveralModulesIntoOneFile) {
  const std::vector<std::string> songs = WriteSongs();
  const std::string file = (folder_.Path() / "one.wav").string();
  const test::ProgramRun run = test::RunXmcue({"render", songs[0], songs[1], "-o", file});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_EQ(run.Err, "xmcue: " + file + ": is not a folder; several modules render into a folder, named as -o DIR/\n");
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(BatchRenderTest, AnInterruptedBatchLeavesNothingBehind) {
  const std::vector<std::string> songs = WriteSongs();
  const fs::path out = folder_.Path() / "out";
  const int pid = test::StartXmcue(
      {"render", songs[0], songs[1], songs[2], "-j", "2", "--seconds", "20000", "-o", out.string() + "/"});
  ASSERT_GT(pid, 0);
  // Once a temporary file is there, the renders are under way.
  bool started = false;
  for (int i = 0; i < 400 && !started; ++i) {
    std::error_code missing;
    started = fs::exists(out) && !fs::is_empty(out, missing);
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(started);
  kill(pid, SIGTERM);
  EXPECT_EQ(test::WaitForXmcue(pid), 143);
  EXPECT_TRUE(fs::is_empty(out));
}

}  // namespace
}  // namespace xmcue
