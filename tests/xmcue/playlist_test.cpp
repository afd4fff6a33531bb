// Playlists read into the files to play (plain lists and M3U, comments, paths relative to the
// list's folder) and the shuffled order, in which each file plays once.
#include "program/xmcue/playlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace xmcue {
namespace {

using Files = std::vector<std::string>;

TEST(PlaylistTest, ReadsOnePathALineFromTheListsFolder) {
  struct Case {
    const char* text;
    Files files;
  };
  // These cases cover the main input forms. Lines gain the folder as a prefix, while absolute
  // paths are kept as they are. Blank lines, comment lines, surrounding spaces, a carriage return
  // and a UTF-8 byte order mark are all dropped. M3U header and #EXTINF lines are skipped, and
  // spaces inside names are kept. Empty text, or text with only comments, gives no files.
  const Case cases[] = {
      {"a.xm\nsub/b.xm\n", {"lists/a.xm", "lists/sub/b.xm"}},
      {"# my songs\n\n  a.xm  \r\n#b.xm\n/abs/c.xm", {"lists/a.xm", "/abs/c.xm"}},
      {"\xEF\xBB\xBF"
       "a.xm\r\n",
       {"lists/a.xm"}},
      {"#EXTM3U\n#EXTINF:123,Artist - Song\n../x.xm\n#EXTINF:-1,Other\nname with spaces.xm\n",
       {"lists/../x.xm", "lists/name with spaces.xm"}},
      {"", {}},
      {"# nothing but comments\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParsePlaylist(c.text, "lists"), c.files) << c.text;
  // An empty folder leaves each path unchanged, with no slash added in front.
  EXPECT_EQ(ParsePlaylist("a.xm\n", ""), Files{"a.xm"});
}

TEST(PlaylistTest, ReadsAListFileAfterTheFilesAlreadyGiven) {
  test::TempFolder folder;
  const std::string list =
      folder.Write("list.m3u", std::vector<std::uint8_t>{'#', '\n', 'a', '.', 'x', 'm', '\n'}).string();
  Files files{"first.xm"};
  // The list's files are appended after those already given. An empty result means success, and a
  // failure returns the system's error text.
  EXPECT_EQ(ReadPlaylist(list, files), "");
  EXPECT_EQ(files, (Files{"first.xm", (folder.Path() / "a.xm").string()}));
  EXPECT_EQ(ReadPlaylist((folder.Path() / "missing.m3u").string(), files), "No such file or directory");
}

TEST(PlaylistTest, ShufflePlaysEveryFileOnce) {
  Files files;
  for (int i = 0; i < 50; ++i) files.push_back(std::to_string(i) + ".xm");
  bool moved = false;
  // Sorting each shuffle back must give the original files, so no file is lost or doubled. At
  // least one of the five seeds has to change the order.
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    Files shuffled = files;
    ShuffleFiles(shuffled, seed);
    moved = moved || shuffled != files;
    std::sort(shuffled.begin(), shuffled.end());
    Files sorted = files;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(shuffled, sorted) << "seed " << seed;
  }
  EXPECT_TRUE(moved);
}

}  // namespace
}  // namespace xmcue
