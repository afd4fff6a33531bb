// The song heap: zero-filled blocks, the ceiling on cells and frames, failure as a null block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/model/song_heap.h"

namespace player {
namespace {

TEST(SongHeap, HandsOutZeroFilledAlignedBlocksAfterReuse) {
  SongHeap heap;
  for (int song = 0; song < 2; ++song) {
    for (std::size_t size : {1u, 24u, 5000u, 300000u}) {
      auto* block = static_cast<unsigned char*>(SongAlloc(heap, size));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
      EXPECT_TRUE(std::all_of(block, block + size, [](unsigned char b) { return b == 0; }));
      std::memset(block, 0xA5, size);  // the next song must not see this
    }
    SongHeapRelease(heap);
  }
}

TEST(SongHeap, CountsCellsAndFramesUpToTheCeilingAndNoFurther) {
  SongHeap heap(1000);
  EXPECT_TRUE(SongReserve(heap, 600));
  EXPECT_FALSE(SongReserve(heap, 401));
  EXPECT_TRUE(SongReserve(heap, 400));  // exactly at the ceiling
  EXPECT_FALSE(SongReserve(heap, 1));
  EXPECT_FALSE(SongReserve(heap, ~std::uint64_t{0}));
  SongHeapRelease(heap);
  EXPECT_TRUE(SongReserve(heap, 1000));
}

TEST(SongHeap, ReportsABlockTheSystemCannotSupplyAsNull) {
  SongHeap heap(kSongMemoryCeiling, std::pmr::null_memory_resource());
  EXPECT_EQ(SongAlloc(heap, 16), nullptr);
}

}  // namespace
}  // namespace player
