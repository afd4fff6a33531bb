// Reading playlists and shuffling the files to play.
#include "program/xmcue/playlist.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>

#include "platform/files.h"

namespace xmcue {
namespace {

// A playlist is text, far smaller than this.
constexpr std::size_t kMaxPlaylistBytes = std::size_t{16} << 20;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Strips spaces, tabs and carriage returns from both ends, so "  a.xm\r" gives "a.xm"; a line of
// only these gives an empty view, which the caller skips.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::vector<std::string> ParsePlaylist(std::string_view text, const std::string& folder) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string> files;
  while (!text.empty()) {
    // find gives npos on a last line with no newline; the min clamps it to the text's size, so
    // that line is taken whole.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = Trimmed(text.substr(0, end));
    // Skips the newline too, clamped so the last line empties the text and ends the loop.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line[0] == '#') continue;
    const std::filesystem::path path{std::string(line)};
    // With folder "music", the line "a.xm" becomes "music/a.xm"; an absolute path stays as it is.
    files.push_back(path.is_absolute() || folder.empty() ? path.string()
                                                         : (std::filesystem::path(folder) / path).string());
  }
  return files;
}

std::string ReadPlaylist(const std::string& path, std::vector<std::string>& files) {
  std::vector<std::uint8_t> bytes;
  if (const int error = platform::ReadWholeFile(path.c_str(), bytes, kMaxPlaylistBytes); error != 0) {
    return error == EFBIG ? "too large for a playlist" : platform::ErrorText(error);
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // A bare file name has an empty parent, so its listed paths stay relative to the current folder.
  const std::vector<std::string> listed = ParsePlaylist(text, std::filesystem::path(path).parent_path().string());
  // Appended, so several playlists add up in the order read.
  files.insert(files.end(), listed.begin(), listed.end());
  return {};
}

void ShuffleFiles(std::vector<std::string>& files, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::shuffle(files.begin(), files.end(), random);
}

}  // namespace xmcue
