// Output files that appear whole or not at all: written through symbolic links to the file at
// the end of the chain (created when missing), a loop of links refused, permissions kept, a
// read-only file refused, and a name as long as the folder allows.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

class ReplacingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) / ("xmcue_replacing_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Writes "new" through a ReplacingFile; the error number.
  static int Replace(const fs::path& path) {
    ReplacingFile file;
    if (const int error = file.Create(path.string()); error != 0) return error;
    const std::vector<std::uint8_t> bytes = {'n', 'e', 'w'};
    if (const int error = file.Write(bytes); error != 0) return error;
    return file.Commit();
  }
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_;
};

TEST_F(ReplacingFileTest, WritesTheEndOfALinkChainAndCreatesItWhenMissing) {
  fs::create_directory(folder_ / "sub");
  fs::create_symlink("sub/second.wav", folder_ / "first.wav");  // relative to the link's folder
  fs::create_symlink("target.wav", folder_ / "sub" / "second.wav");
  ASSERT_EQ(Replace(folder_ / "first.wav"), 0);
  EXPECT_TRUE(fs::is_symlink(folder_ / "first.wav"));
  EXPECT_TRUE(fs::is_symlink(folder_ / "sub" / "second.wav"));
  EXPECT_EQ(Contents(folder_ / "sub" / "target.wav"), "new");
  // Once more, now that the target exists.
  ASSERT_EQ(Replace(folder_ / "first.wav"), 0);
  EXPECT_EQ(Contents(folder_ / "sub" / "target.wav"), "new");
}

TEST_F(ReplacingFileTest, RefusesALoopOfLinksAndLeavesNothing) {
  fs::create_symlink("b.wav", folder_ / "a.wav");
  fs::create_symlink("a.wav", folder_ / "b.wav");
  EXPECT_EQ(Replace(folder_ / "a.wav"), ELOOP);
  EXPECT_TRUE(fs::is_symlink(folder_ / "a.wav"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.wav", "b.wav"}));
}

TEST_F(ReplacingFileTest, KeepsAReplacedFilesPermissionsAndRefusesAReadOnlyOne) {
  const fs::path kept = folder_ / "kept.wav";
  std::ofstream(kept) << "old";
  chmod(kept.c_str(), 0600);
  ASSERT_EQ(Replace(kept), 0);
  EXPECT_EQ(Contents(kept), "new");
  struct stat info {};
  ASSERT_EQ(stat(kept.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  const fs::path locked = folder_ / "locked.wav";
  std::ofstream(locked) << "old";
  chmod(locked.c_str(), 0444);
  EXPECT_EQ(Replace(locked), EACCES);
  EXPECT_EQ(Contents(locked), "old");
  EXPECT_EQ(Names(), (std::vector<std::string>{"kept.wav", "locked.wav"}));
}

TEST_F(ReplacingFileTest, TakesANameAsLongAsTheFolderAllows) {
  const long longest = pathconf(folder_.c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 8);
  const fs::path path = folder_ / (std::string(static_cast<std::size_t>(longest) - 4, 'x') + ".wav");
  ASSERT_EQ(Replace(path), 0);
  EXPECT_EQ(Contents(path), "new");
  EXPECT_EQ(Names().size(), 1u);
}

}  // namespace
}  // namespace platform
