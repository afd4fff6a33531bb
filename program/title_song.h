// The title screen's song, the song data module Sfx: an XM module that tools/song_generator
// composes at build time, linked into the program as bytes and as the resource "TITLESONG".
#pragma once

#include <cstddef>

#include "platform/resource_table.h"

namespace program {

inline constexpr std::size_t kTitleSongBytes = 28262;

extern const unsigned char TitleSong[kTitleSongBytes];

// The song data module's resource table, which the title program makes the program's own.
extern const platform::ResourceTable SfxResources;

}  // namespace program
