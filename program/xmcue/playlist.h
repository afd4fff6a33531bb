// The files `xmcue play` plays: the ones a playlist names (one path a line, or M3U), and a
// shuffled order in which each file plays once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xmcue {

// The paths `text` names, one a line: blank lines and lines starting with '#' (comments, and
// M3U's #EXTM3U and #EXTINF lines) are skipped, surrounding spaces and a carriage return
// trimmed, and a relative path is taken from `folder` ("" for the current one).
std::vector<std::string> ParsePlaylist(std::string_view text, const std::string& folder);

// Reads the playlist at `path` into `files`, its paths relative to the list's own folder.
// Empty when read; else the system's reason.
std::string ReadPlaylist(const std::string& path, std::vector<std::string>& files);

// Puts `files` in a random order drawn from `seed`: each file once.
void ShuffleFiles(std::vector<std::string>& files, std::uint64_t seed);

}  // namespace xmcue
