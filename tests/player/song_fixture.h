// Loading modules into a fresh song for tests, and a readable digest of everything loaded.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

#include "player/module_loader.h"
#include "player/module_source.h"
#include "player/song.h"
#include "player/song_heap.h"

namespace player::test {

struct LoadedSong {
  bool ok = false;
  std::unique_ptr<SongHeap> heap;
  std::unique_ptr<Song> song = std::make_unique<Song>();
  std::array<char, kTitleTextSize> title{};
  LoadRefusal refusal;
  std::string Title() const { return title.data(); }
  // The reason the module was refused; empty when it loaded.
  std::string Refusal() const;
};

// Loads the module from memory into a song of its own.
LoadedSong LoadModule(const std::vector<std::uint8_t>& bytes,
                      std::uint64_t ceiling = kSongMemoryCeiling,
                      std::pmr::memory_resource* upstream = std::pmr::new_delete_resource());

// Loads through an already selected source into a song of its own; closes the source.
LoadedSong LoadFrom(ModuleSource& source);

// Every loaded field, cell, instrument and frame as text, to compare two loads.
std::string Digest(const Song& song);

// The limits a loaded song guarantees to the rest of the player; names the first one broken,
// or returns an empty text.
std::string BrokenLimit(const Song& song);

}  // namespace player::test
