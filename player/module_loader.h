// Reads an XM module from a source into the records of a song, or rejects it.
#pragma once

#include <cstddef>
#include <span>

#include "player/module_source.h"
#include "player/song.h"
#include "player/song_heap.h"

namespace player {

inline constexpr std::size_t kTitleTextSize = 24;

// Opens `source` and loads the module it delivers into `song`, every block from `heap`, and
// writes the module's title into `title_text`: its printable ASCII bytes (0x20 to 0x7F), at
// most 20, then four zero bytes. The source is left open. False when the module is rejected
// or its memory cannot be had; the song is then only fit to be discarded with the heap.
bool ModuleLoader(Song& song, ModuleSource& source, SongHeap& heap,
                  std::span<char, kTitleTextSize> title_text);

}  // namespace player
