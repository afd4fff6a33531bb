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

// A second record of a sample's frames that plays them otherwise (an IT sample once its note is
// released): `fields` with their Number and Data, in a block of its own, outside the module's
// sample count. With `own_frames`, the record has a copy of the Length + 3 frame slots Data
// points to (and the zero slot before them), counted against the song's ceiling. Null with the
// refusal noted when its memory cannot be had.
Sample* CopySample(Load& load, const Sample& fields, bool own_frames);

// The frames of a sample made by NewSample, for its loader to fill: the block is the loader's
// until the module is loaded, and only read from then on.
inline std::int16_t* FramesOf(const Sample& sample) { return const_cast<std::int16_t*>(sample.Data); }

// Makes the module's EmptySample: all zero, with three zero frames.
void SetEmptySample(Module& module);

// Moves the source to `offset`, true when the source holds it; a position past the end is left
// for the caller to read as silence.
bool SeekTo(Load& load, std::uint64_t offset);

// Fills the order table from an order list with skip and end markers (S3M's and IT's): the
// patterns without the skip markers, up to the first end marker, and where a jump to each of the
// file's positions lands: the next position that plays, or SongLength for the end.
void LoadOrderList(Module& module, std::span<const std::uint8_t> orders, std::uint8_t skip, std::uint8_t end);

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
