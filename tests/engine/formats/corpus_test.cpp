// Every module of the test corpus either loads, keeping the limits the player relies on, or is
// rejected; from memory and from a file alike, and unharmed when cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "engine/song_fixture.h"

namespace player::test {
namespace {

// Walks XMCUE_CORPUS_DIR recursively and keeps regular files ending in .xm, .mod, .s3m or .it, in
// any letter case; a missing root gives an empty list, which each test turns into a skip.
std::vector<std::filesystem::path> CorpusModules() {
  std::vector<std::filesystem::path> modules;
  const std::filesystem::path root = XMCUE_CORPUS_DIR;
  std::error_code error;
  // The error_code overloads keep an absent or unreadable root from throwing.
  if (!std::filesystem::is_directory(root, error)) return modules;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
    std::string extension = entry.path().extension().string();
    // Lowercased first so that ".XM" or ".It" is matched too; the lambda takes unsigned char so
    // that std::tolower never sees a negative value.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (entry.is_regular_file() &&
        (extension == ".xm" || extension == ".mod" || extension == ".s3m" || extension == ".it"))
      modules.push_back(entry.path());
  }
  // Sorted so that the loading order and the printed list of rejected files are the same on every
  // run.
  std::sort(modules.begin(), modules.end());
  return modules;
}

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Corpus, EveryModuleLoadsOrIsRejectedAlikeFromMemoryAndFromAFile) {
  const std::vector<std::filesystem::path> modules = CorpusModules();
  if (modules.empty()) GTEST_SKIP() << "no test modules in " << XMCUE_CORPUS_DIR;
  int loaded = 0;
  std::string rejected;
  for (const std::filesystem::path& path : modules) {
    SCOPED_TRACE(path.string());
    const LoadedSong from_memory = LoadModule(ReadAll(path));
    auto source = std::make_unique<ModuleSource>();
    const std::string name = path.string();
    // The same file goes through the file source too, so the memory and file readers can be
    // compared module by module.
    SelectFileSource(*source, name.c_str());
    const LoadedSong from_file = LoadFrom(*source);
    // Both readers must agree on accepting or refusing; a refusal is recorded, not a failure.
    EXPECT_EQ(from_file.ok, from_memory.ok);
    if (!from_memory.ok) {
      rejected += "\n  " + std::filesystem::relative(path, XMCUE_CORPUS_DIR).string();
      continue;
    }
    ++loaded;
    // An empty string from BrokenLimit means every limit the player relies on holds.
    EXPECT_EQ(BrokenLimit(*from_memory.song), "");
    EXPECT_EQ(Digest(*from_file.module), Digest(*from_memory.module));
    EXPECT_EQ(from_file.Title(), from_memory.Title());
  }
  std::cout << "corpus: " << loaded << " of " << modules.size()
            << " modules load; rejected:" << (rejected.empty() ? " none" : rejected) << "\n";
  EXPECT_GT(loaded, 0);
}

TEST(Corpus, ModulesCutShortOrWithAHeaderByteChangedLoadOrAreRejectedSafely) {
  const std::vector<std::filesystem::path> modules = CorpusModules();
  if (modules.empty()) GTEST_SKIP() << "no test modules in " << XMCUE_CORPUS_DIR;
  for (const std::filesystem::path& path : modules) {
    SCOPED_TRACE(path.string());
    const std::vector<std::uint8_t> bytes = ReadAll(path);
    // Prefixes of 1/8 to 7/8 of the file: 1000 bytes are cut at 125, 250, … 875; the whole file is
    // the first test's case.
    for (int part = 1; part < 8; ++part) {
      const std::vector<std::uint8_t> cut(bytes.begin(),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * part / 8));
      const LoadedSong song = LoadModule(cut);
      // Refusing a cut file is allowed; only a song that loads must keep the limits.
      if (song.ok) {
        EXPECT_EQ(BrokenLimit(*song.song), "") << "cut at " << part << "/8";
      }
    }
    // Byte by byte through the module header, a value that is out of every range.
    for (std::size_t at = 60; at < std::min<std::size_t>(bytes.size(), 80); ++at) {
      std::vector<std::uint8_t> changed = bytes;
      changed[at] ^= 0xFF;
      const LoadedSong song = LoadModule(changed);
      if (song.ok) {
        EXPECT_EQ(BrokenLimit(*song.song), "") << "byte " << at << " changed";
      }
    }
  }
}

}  // namespace
}  // namespace player::test
