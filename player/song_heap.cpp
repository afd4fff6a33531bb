// A song's private arena on the standard monotonic buffer resource.
#include "player/song_heap.h"

#include <cstring>
#include <new>

namespace player {
namespace {

// The arena's first buffer; it grows from there as the song needs.
constexpr std::size_t kFirstBuffer = 64 * 1024;

}  // namespace

SongHeap::SongHeap(std::uint64_t ceiling, std::pmr::memory_resource* upstream)
    : Arena(kFirstBuffer, upstream), Ceiling(ceiling) {}

void* SongAlloc(SongHeap& heap, std::size_t size) {
  void* block = nullptr;
  // The arena reports exhaustion the standard way; it ends here as a null result.
  try {
    block = heap.Arena.allocate(size == 0 ? 1 : size, alignof(std::max_align_t));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  std::memset(block, 0, size);
  return block;
}

bool SongReserve(SongHeap& heap, std::uint64_t bytes) {
  if (bytes > heap.Ceiling - heap.Reserved) return false;
  heap.Reserved += bytes;
  return true;
}

void SongHeapRelease(SongHeap& heap) {
  heap.Arena.release();
  heap.Reserved = 0;
}

}  // namespace player
