// The commands on the real modules of the test corpus: info describes or rejects each one, and
// a render of each real song is the engine's own output.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "cli_fixture.h"
#include "player/offline_render.h"
#include "player/player.h"

namespace xmcue {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> CorpusModules(const std::string& folder = "") {
  std::vector<std::string> modules;
  const fs::path root = fs::path(XMCUE_CORPUS_DIR) / folder;
  if (!fs::is_directory(root)) return modules;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().extension() == ".xm") modules.push_back(entry.path().string());
  }
  std::sort(modules.begin(), modules.end());
  return modules;
}

TEST(CorpusTest, InfoDescribesOrRejectsEveryModule) {
  const std::vector<std::string> modules = CorpusModules();
  if (modules.empty()) GTEST_SKIP() << "no corpus at " << XMCUE_CORPUS_DIR;
  std::vector<std::string> args = {"info", "--json"};
  args.insert(args.end(), modules.begin(), modules.end());
  const test::ProgramRun run = test::RunXmcue(args);

  std::set<std::string> described;
  std::istringstream out(run.Out);
  for (std::string line; std::getline(out, line);) {
    ASSERT_EQ(line.rfind("{\"file\":\"", 0), 0u) << line;
    ASSERT_EQ(line.back(), '}') << line;
    described.insert(line.substr(9, line.find('"', 9) - 9));
  }
  std::set<std::string> rejected;
  std::istringstream err(run.Err);
  for (std::string line; std::getline(err, line);) {
    const std::string suffix = ": not an XM module, or a damaged one";
    ASSERT_EQ(line.rfind("xmcue: ", 0), 0u) << line;
    ASSERT_TRUE(line.ends_with(suffix)) << line;
    rejected.insert(line.substr(7, line.size() - 7 - suffix.size()));
  }
  EXPECT_EQ(described.size() + rejected.size(), modules.size());
  for (const std::string& module : modules) EXPECT_TRUE(described.count(module) + rejected.count(module) == 1) << module;
  EXPECT_EQ(run.ExitCode, rejected.empty() ? 0 : 1);
  EXPECT_GT(described.size(), modules.size() / 2);
}

TEST(CorpusTest, RendersOfRealSongsAreTheEnginesOutput) {
  const std::vector<std::string> songs = CorpusModules("songs");
  if (songs.empty()) GTEST_SKIP() << "no corpus songs at " << XMCUE_CORPUS_DIR;
  test::TempFolder folder;
  const std::string wav = (folder.Path() / "song.wav").string();
  constexpr std::uint64_t kFrames = 3 * 48000 + 500;
  int rendered = 0;
  for (const std::string& song : songs) {
    player::OfflineRender engine;
    if (!engine.Load(song.c_str(), 0, MusicFromFile)) continue;
    std::vector<std::uint8_t> expected;
    while (expected.size() < kFrames * 4) {
      const std::span<const std::uint8_t> block = engine.NextBlock();
      expected.insert(expected.end(), block.begin(), block.end());
    }
    expected.resize(kFrames * 4);
    const test::ProgramRun run = test::RunXmcue({"render", song, "-o", wav, "--seconds", "3.0104166"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::vector<std::uint8_t> written = test::ReadBytes(wav);
    ASSERT_EQ(written.size(), 44 + kFrames * 4) << song;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), written.begin() + 44)) << song;
    ++rendered;
  }
  EXPECT_GT(rendered, 0);
}

}  // namespace
}  // namespace xmcue
