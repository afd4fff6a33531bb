// A module file as the commands see it: its bytes read whole, opened as a song of the song API
// with the reason as a line when it cannot be, and durations as the commands show them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/song_api/xmcue.h"

namespace xmcue {

// Reads the whole file into `bytes`, and no more of it than the largest module can take. Empty
// when it was read; else the system's reason, that it is too large to be a module, or that its
// bytes cannot be held in memory.
std::string ReadModuleFile(const std::string& path, std::vector<std::uint8_t>& bytes);

// A song handle, closed when it goes.
struct SongCloser {
  void operator()(XmcueSong* song) const { XmcueClose(song); }
};
using Song = std::unique_ptr<XmcueSong, SongCloser>;

// A module opened as a song, or why it could not be, as the commands say it.
struct OpenedSong {
  Song Handle;
  std::string Error;  // empty when there is a song
};

// The module's `bytes`, or the file at `path` read whole, opened as a song with `options`.
OpenedSong OpenSongBytes(const std::vector<std::uint8_t>& bytes, const XmcueOptions& options);
OpenedSong OpenSongFile(const std::string& path, const XmcueOptions& options);

// "not enough memory to load it", with "(needs N MiB)" when the bytes needed are known (not 0).
std::string NoMemoryText(std::uint64_t needed_bytes);

// "3:07" or "1:02:03" for a number of frames at `rate`, whole seconds rounded down.
std::string FormatDuration(std::uint64_t frames, std::uint32_t rate = XmcueDefaultRate);

}  // namespace xmcue
