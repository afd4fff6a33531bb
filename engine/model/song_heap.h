// A song's private memory: zero-filled blocks from one arena, never freed singly and released
// whole, with a ceiling on what a module's patterns and samples may claim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>

namespace player {

// The most that a song's pattern cells (5 bytes each) and sample frame slots (2 bytes each)
// may take together, so that a few hostile bytes cannot exhaust the machine.
inline constexpr std::uint64_t kSongMemoryCeiling = std::uint64_t{256} << 20;

struct SongHeap {
  // `upstream` supplies the arena's memory; a test may pass one that fails.
  explicit SongHeap(std::uint64_t ceiling = kSongMemoryCeiling,
                    std::pmr::memory_resource* upstream = std::pmr::new_delete_resource());
  SongHeap(const SongHeap&) = delete;
  SongHeap& operator=(const SongHeap&) = delete;

  std::pmr::monotonic_buffer_resource Arena;
  std::uint64_t Ceiling;
  std::uint64_t Reserved = 0;  // cell and frame-slot bytes counted against the ceiling so far
};

// Returns a new zero-filled block of `size` bytes, aligned for any record, or null when the
// system cannot supply it (the load is then abandoned).
void* SongAlloc(SongHeap& heap, std::size_t size);

// Counts `bytes` of cells or frame slots against the ceiling before they are allocated.
// False, with nothing counted, when they would take the song past it.
bool SongReserve(SongHeap& heap, std::uint64_t bytes);

// Releases every block of the song at once; the heap then serves the next song afresh.
void SongHeapRelease(SongHeap& heap);

}  // namespace player
