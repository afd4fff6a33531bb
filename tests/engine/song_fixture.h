// Loading modules and starting a song of each for tests, and a readable digest of everything
// loaded.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

#include "engine/formats/module_loader.h"
#include "engine/model/module_source.h"
#include "engine/model/song.h"
#include "engine/model/song_heap.h"

namespace player::test {

struct LoadedSong {
  bool ok = false;
  std::unique_ptr<SongHeap> heap;
  std::unique_ptr<Module> module = std::make_unique<Module>();
  std::unique_ptr<Song> song = std::make_unique<Song>();  // started on the module when it loaded
  std::array<char, kTitleTextSize> title{};
  LoadRefusal refusal;
  std::string Title() const { return title.data(); }
  // The reason the module was refused; empty when it loaded.
  std::string Refusal() const;
};

// Loads the module from memory and starts a song of its own on it.
LoadedSong LoadModule(const std::vector<std::uint8_t>& bytes, std::uint64_t ceiling = kSongMemoryCeiling,
                      std::pmr::memory_resource* upstream = std::pmr::new_delete_resource());

// Loads through an already selected source and starts a song on it; closes the source.
LoadedSong LoadFrom(ModuleSource& source);

// Every loaded field, cell, instrument and frame as text, to compare two loads.
std::string Digest(const Module& module);

// The limits a loaded module and a started song guarantee to the rest of the player; names the
// first one broken, or returns an empty text.
std::string BrokenLimit(const Song& song);

}  // namespace player::test
