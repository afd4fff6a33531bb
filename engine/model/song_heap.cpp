// A song's private arena on the standard monotonic buffer resource.
#include "engine/model/song_heap.h"

#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define XMCUE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XMCUE_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef XMCUE_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace player {
namespace {

// The arena's first buffer; it grows from there as the song needs.
constexpr std::size_t kFirstBuffer = 64 * 1024;

// Under AddressSanitizer each block is followed by a poisoned gap, so that a read or write past
// its end is reported as it would be for a block of its own, although blocks share the arena.
#ifdef XMCUE_ADDRESS_SANITIZER
constexpr std::size_t kGuardBytes = 64;
void PoisonGuard(void* after_block) { ASAN_POISON_MEMORY_REGION(after_block, kGuardBytes); }
#else
constexpr std::size_t kGuardBytes = 0;
void PoisonGuard(void*) {}
#endif

}  // namespace

SongHeap::SongHeap(std::uint64_t ceiling, std::pmr::memory_resource* upstream)
    : Arena(kFirstBuffer, upstream), Ceiling(ceiling) {}

void* SongAlloc(SongHeap& heap, std::size_t size) {
  void* block = nullptr;
  // The arena reports exhaustion the standard way; it ends here as a null result.
  try {
    block = heap.Arena.allocate((size == 0 ? 1 : size) + kGuardBytes, alignof(std::max_align_t));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  std::memset(block, 0, size);
  PoisonGuard(static_cast<char*>(block) + size);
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
