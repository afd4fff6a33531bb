// Nothing is allocated while a song plays: rendering block after block, the player thread's
// loop, and the Music operations an application calls meanwhile. This program counts every
// allocation through operator new, on each thread, so it stands apart from the other tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/audio_device.h"
#include "support/block_render.h"
#include "support/virtual_audio_device.h"
#include "engine/device/player.h"
#include "program/title_song.h"

namespace {

std::atomic<std::uint64_t> all_allocations{0};      // on every thread
thread_local std::uint64_t thread_allocations = 0;  // on this thread

void* Allocate(std::size_t size, std::size_t alignment = alignof(std::max_align_t)) {
  all_allocations.fetch_add(1, std::memory_order_relaxed);
  ++thread_allocations;
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

// Hands a block back to malloc; kept out of line, where the compiler cannot mistake it for a
// mismatched release.
__attribute__((noinline)) void Release(void* p) noexcept { std::free(p); }

}  // namespace

// The program's allocation functions: counted, then served by malloc.
void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* p = Allocate(size, static_cast<std::size_t>(alignment))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace player {
namespace {

std::vector<std::uint8_t> TitleSong() { return {program::TitleSong, program::TitleSong + program::kTitleSongBytes}; }

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The title song, the corpus songs and the corpus's small modules that each show one playing
// behaviour (every effect among them).
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> Songs() {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> songs = {{"title song", TitleSong()}};
  for (const char* folder : {"songs", "behaviour"}) {
    const std::filesystem::path path = std::filesystem::path(XMCUE_CORPUS_DIR) / folder;
    if (!std::filesystem::is_directory(path)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      songs.emplace_back(entry.path().filename().string(), ReadAll(entry.path()));
    }
  }
  return songs;
}

TEST(Allocation, RenderingBlockAfterBlockAllocatesNothing) {
  constexpr std::uint32_t kBlocks = 3000;  // a minute of sound; the short modules loop meanwhile
  for (const auto& [name, bytes] : Songs()) {
    ::test::BlockRender render;
    if (!render.Load(bytes.data(), bytes.size(), MusicFromMemory)) continue;
    const std::uint64_t before = all_allocations.load();
    for (std::uint32_t block = 0; block < kBlocks; ++block) render.NextBlock();
    EXPECT_EQ(all_allocations.load() - before, 0u) << name;
  }
}

test_support::VirtualAudioDevice* virtual_device = nullptr;
std::unique_ptr<platform::AudioDevice> OpenVirtual() { return virtual_device->Open(); }

// The player thread renders each block the sound card leaves, while the application pauses,
// resumes, changes the volume, jumps and reads the levels, position, time and title.
TEST(Allocation, ThePlayerThreadAndTheMusicOperationsAllocateNothingWhilePlaying) {
  test_support::VirtualAudioDevice device;
  virtual_device = &device;
  platform::UseAudioDevices(OpenVirtual);
  const std::vector<std::uint8_t> song = TitleSong();
  ASSERT_NE(MusicPlay(song.data(), song.size(), MusicFromMemory), nullptr);

  const std::uint64_t all_before = all_allocations.load();
  const std::uint64_t here_before = thread_allocations;
  std::uint64_t here_in_operations = 0;  // by the Music operations on this thread
  std::uint32_t checksum = 0;
  for (std::uint32_t round = 0; round < 200; ++round) {
    const std::uint64_t here = thread_allocations;
    switch (round % 8) {
      case 2: MusicPause(); break;
      case 3: MusicResume(); break;
      case 5: MusicSetVolume(round % 26); break;
      case 7: MusicJumpToOrder(round % 5); break;
      default: break;
    }
    checksum += MusicGetLevels() + MusicGetPosition() + MusicGetTime() + static_cast<std::uint8_t>(MusicGetTitle()[0]);
    here_in_operations += thread_allocations - here;
    device.Advance(2 * 1024);  // two blocks: the player thread renders them anew
  }
  const std::uint64_t other_threads = (all_allocations.load() - all_before) - (thread_allocations - here_before);
  MusicStop();
  platform::UseAudioDevices(nullptr);
  virtual_device = nullptr;

  EXPECT_EQ(other_threads, 0u) << "allocations on the player thread";
  EXPECT_EQ(here_in_operations, 0u) << "allocations by the Music operations";
  EXPECT_NE(checksum, 0u);  // the song was heard: levels, positions and time moved
}

}  // namespace
}  // namespace player
