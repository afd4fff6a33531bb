// The commands on the real modules of the test corpus: info describes each one or says why it
// refuses it, and a render of each real song is the engine's own output.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "cli_fixture.h"
#include "engine/device/player.h"
#include "support/block_render.h"

namespace xmcue {
namespace {

namespace fs = std::filesystem;

// Collects .xm, .mod and .s3m files under the corpus folder, or under one of its subfolders.
// Extensions are compared in lower case, so .XM also counts. The list is sorted so runs see the
// same order, and a missing folder gives an empty list, which makes the tests skip.
std::vector<std::string> CorpusModules(const std::string& folder = "") {
  std::vector<std::string> modules;
  const fs::path root = fs::path(XMCUE_CORPUS_DIR) / folder;
  if (!fs::is_directory(root)) return modules;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (entry.is_regular_file() && (extension == ".xm" || extension == ".mod" || extension == ".s3m")) {
      modules.push_back(entry.path().string());
    }
  }
  std::sort(modules.begin(), modules.end());
  return modules;
}

TEST(CorpusTest, InfoDescribesOrRefusesEveryModuleAndSaysWhy) {
  const std::vector<std::string> modules = CorpusModules();
  if (modules.empty()) GTEST_SKIP() << "no corpus at " << XMCUE_CORPUS_DIR;
  // The corpus's files that are refused, by their path in the corpus, with the reason given.
  const std::map<std::string, std::string> refused = {
      {"edge/f_load_xm_invalid_instsize.xm", "the pattern count is 0 (at least 1)"},
      {"edge/f_load_xm_invalid_pattern_length.xm", "pattern 1 declares 33538 rows (at most 256)"},
      {"edge/f_load_xm_zero_samples.xm", "the song length is 0 (1 to 256)"},
      {"edge/ice21_ambiguous.xm", test::kUnknownFormat},
      {"songs/InTheKitchen.mod", "a MOD packed by the AC1D packer, which is not read (unpack it first)"},
  };
  // A single info run covers every module, so the refusal of one module must not stop the others
  // from being described.
  std::vector<std::string> args = {"info", "--json"};
  args.insert(args.end(), modules.begin(), modules.end());
  const test::ProgramRun run = test::RunXmcue(args);

  std::set<std::string> described;
  std::istringstream out(run.Out);
  for (std::string line; std::getline(out, line);) {
    // Each output line must be one JSON object whose first key is "file". The name starts at
    // offset 9, the length of {"file":", and runs to the next quote.
    ASSERT_EQ(line.rfind("{\"file\":\"", 0), 0u) << line;
    ASSERT_EQ(line.back(), '}') << line;
    described.insert(line.substr(9, line.find('"', 9) - 9));
  }
  std::string expected_errors;
  for (const std::string& module : modules) {
    // The path is made relative to the corpus with forward slashes, so it can be looked up in
    // `refused` the same way on any system.
    const std::string name = fs::relative(module, XMCUE_CORPUS_DIR).generic_string();
    const auto refusal = refused.find(name);
    if (refusal != refused.end()) expected_errors += "xmcue: " + module + ": " + refusal->second + "\n";
    // A module is described exactly once, unless it is in `refused`, in which case it is not
    // described at all.
    EXPECT_EQ(described.count(module), refusal == refused.end() ? 1u : 0u) << name;
  }
  EXPECT_EQ(run.Err, expected_errors);
  EXPECT_EQ(run.ExitCode, expected_errors.empty() ? 0 : 1);
  // More than half of the modules must be described, so a corpus that is mostly refused still
  // fails the test.
  EXPECT_GT(described.size(), modules.size() / 2);
}

TEST(CorpusTest, RendersOfRealSongsAreTheEnginesOutput) {
  const std::vector<std::string> songs = CorpusModules("songs");
  if (songs.empty()) GTEST_SKIP() << "no corpus songs at " << XMCUE_CORPUS_DIR;
  test::TempFolder folder;
  const std::string wav = (folder.Path() / "song.wav").string();
  // This is 3 s at 48000 plus 500 frames, 144500 frames in all, so the length is not a whole
  // number of seconds.
  constexpr std::uint64_t kFrames = 3 * 48000 + 500;
  int rendered = 0;
  for (const std::string& song : songs) {
    ::test::BlockRender engine;
    // Songs the engine itself cannot load are skipped and not counted as rendered.
    if (!engine.Load(song.c_str(), 0, MusicFromFile)) continue;
    std::vector<std::uint8_t> expected;
    // Whole blocks are appended until there is enough data, then the extra is cut off, since the
    // block length need not divide kFrames.
    while (expected.size() < kFrames * 4) {
      const std::span<const std::uint8_t> block = engine.NextBlock();
      expected.insert(expected.end(), block.begin(), block.end());
    }
    expected.resize(kFrames * 4);
    // 3.0104166 s is 144499.997 frames at 48000; the size check below requires the program to
    // write exactly kFrames.
    const test::ProgramRun run = test::RunXmcue({"render", song, "-o", wav, "--seconds", "3.0104166"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::vector<std::uint8_t> written = test::ReadBytes(wav);
    // The WAV file is a 44-byte header followed by 4 bytes for each 16-bit stereo frame.
    ASSERT_EQ(written.size(), 44 + kFrames * 4) << song;
    // A render cut short by --seconds fades out over its last 10 ms, so the engine's output gets
    // the same fade before the two are compared.
    expected = test::CutShort(std::move(expected));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), written.begin() + 44)) << song;
    ++rendered;
  }
  EXPECT_GT(rendered, 0);
}

}  // namespace
}  // namespace xmcue
