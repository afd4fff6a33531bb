// What every loader shares: the module being loaded with its source, heap and refusal, the
// blocks it allocates against the song's memory ceiling, and the names it keeps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/formats/module_loader.h"
#include "engine/model/module_source.h"
#include "engine/model/song.h"
#include "engine/model/song_heap.h"

namespace player {

// One module being loaded: where it comes from, where its blocks go, and why it was refused.
struct Load {
  Module& module;
  ModuleSource& source;
  SongHeap& heap;
  LoadRefusal refusal;
};

// Notes why the load stops; false, for the caller to return.
bool Refuse(Load& load, const LoadRefusal& refusal);

// A zero-filled block, or null with the refusal noted when the system cannot supply it.
void* Allocate(Load& load, std::size_t size);

// Counts cell or frame-slot bytes against the song's ceiling; false with the refusal noted
// when they would pass it.
bool Reserve(Load& load, std::uint64_t bytes);

// Starts the lifetime of `count` zero records at `at`.
template <typename T>
T* MakeRecords(void* at, std::size_t count) {
  T* first = static_cast<T*>(at);
  std::uninitialized_value_construct_n(first, count);
  return first;
}

// The one block of fixed-size records: the module's PatternSlots pattern entries and its
// instruments (at least one), back to back.
bool AllocateModuleBlock(Load& load);

// A block of `count` empty cells, counted against the song's ceiling.
Cell* AllocateCells(Load& load, std::size_t count);

// A new sample with the header fields of `fields` (normalised, Length below 4194304) in a
// block of its own with Length + 3 zero frame slots and the zero slot before frame 0, to which
// its Data points; numbered next in the module's finetune table. Null with the refusal noted
// when its memory passes the ceiling or cannot be had.
Sample* NewSample(Load& load, const Sample& fields);

// The frames of a sample made by NewSample, for its loader to fill: the block is the loader's
// until the module is loaded, and only read from then on.
inline std::int16_t* FramesOf(const Sample& sample) { return const_cast<std::int16_t*>(sample.Data); }

// Makes the module's EmptySample: all zero, with three zero frames.
void SetEmptySample(Module& module);

// Writes a module title as the song keeps it for showing: the printable ASCII bytes (0x20 to
// 0x7F) of its `stored` bytes, at most 20, then four zero bytes.
void CopyTitle(const std::uint8_t* name, std::size_t stored, std::span<char, kTitleTextSize> title_text);

// A stored name of kBytes bytes as kept: its bytes up to the first zero, then zeros.
template <std::size_t kBytes, std::size_t kSize>
void CopyName(const std::uint8_t* stored, char (&name)[kSize]) {
  static_assert(kSize > kBytes);
  std::size_t length = 0;
  while (length < kBytes && stored[length] != 0) {
    name[length] = static_cast<char>(stored[length]);
    ++length;
  }
  std::fill(name + length, name + kSize, '\0');
}

}  // namespace player
