// The title song as the program embeds it: the figures of its module, its loading from memory
// and as the program's resource, and two passes of it rendered without a sound card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/device/player.h"
#include "program/title_song.h"
#include "support/block_render.h"

namespace {

using program::kTitleSongBytes;
using program::TitleSong;

std::uint32_t Le(std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | TitleSong[at + static_cast<std::size_t>(i)];
  return value;
}

TEST(TitleSongTest, HeaderHoldsTheSongsFigures) {
  EXPECT_EQ(sizeof TitleSong, 28262u);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(TitleSong), 17), "Extended Module: ");
  struct Field {
    const char* name;
    std::size_t at;
    int size;
    std::uint32_t value;
  };
  const Field fields[] = {{"version", 58, 2, 0x0104},     {"header size", 60, 4, 276}, {"song length", 64, 2, 9},
                          {"restart position", 66, 2, 0}, {"channels", 68, 2, 18},     {"patterns", 70, 2, 6},
                          {"instruments", 72, 2, 20},     {"flags", 74, 2, 1},         {"speed", 76, 2, 6},
                          {"tempo", 78, 2, 125}};
  for (const Field& field : fields) EXPECT_EQ(Le(field.at, field.size), field.value) << field.name;
  const std::vector<std::uint8_t> orders(TitleSong + 80, TitleSong + 80 + 256);
  std::vector<std::uint8_t> expected = {1, 0, 0, 2, 3, 0, 0, 4, 5};
  expected.resize(256, 0);
  EXPECT_EQ(orders, expected);
}

// Six patterns of 64 rows, then 20 instruments: 18 with one 8-bit sample, 2 without; the last
// sample ends with the module's last byte.
TEST(TitleSongTest, PartsFillTheModuleExactly) {
  std::size_t at = 60 + Le(60, 4);
  for (int p = 0; p < 6; ++p) {
    EXPECT_EQ(Le(at + 5, 2), 64u) << "pattern " << p;
    at += 9 + Le(at + 7, 2);
  }
  int with_sample = 0;
  int without = 0;
  for (int i = 0; i < 20; ++i) {
    ASSERT_LE(at + 29, kTitleSongBytes) << "instrument " << i + 1;
    const std::uint32_t samples = Le(at + 27, 2);
    at += Le(at, 4);
    if (samples == 0) {
      ++without;
      continue;
    }
    ASSERT_EQ(samples, 1u) << "instrument " << i + 1;
    ++with_sample;
    EXPECT_EQ(TitleSong[at + 14] & 0x10, 0) << "instrument " << i + 1 << " has 16-bit data";
    at += 40 + Le(at, 4);
  }
  EXPECT_EQ(with_sample, 18);
  EXPECT_EQ(without, 2);
  EXPECT_EQ(at, kTitleSongBytes);
}

TEST(TitleSongTest, LoadsFromMemoryAndAsTheProgramsResource) {
  struct Source {
    const char* name;
    const void* module;
    std::uintptr_t second;
    std::uint32_t flags;
  };
  const Source sources[] = {
      {"memory", TitleSong, kTitleSongBytes, MusicFromMemory},
      {"resource", "TITLESONG", reinterpret_cast<std::uintptr_t>(&program::SfxResources), MusicFromResource}};
  for (const Source& source : sources) {
    test::BlockRender render;
    ASSERT_TRUE(render.Load(source.module, source.second, source.flags)) << source.name;
    const player::Song& song = render.Song();
    EXPECT_EQ(song.Module->SongLength, 9) << source.name;
    EXPECT_EQ(song.Module->ChannelCount, 18u) << source.name;
    EXPECT_EQ(song.Module->PatternSlots, 6) << source.name;
    EXPECT_EQ(song.Module->InstrumentCount, 20) << source.name;
    EXPECT_EQ(std::count_if(song.Module->Instruments, song.Module->Instruments + 20,
                            [](const player::Instrument& i) { return !i.SampleRefs.empty(); }),
              18)
        << source.name;
    EXPECT_STRNE(render.Renderer().Title(), "") << source.name;
  }
}

// Two passes of the song as the sound card would get them: never quiet for half a second,
// never at full scale, and after the ninth order position the song starts again at the first.
TEST(TitleSongTest, TwoPassesNeverFallSilentNorClipAndLoopToTheStart) {
  constexpr int kQuiet = 128;                   // below -48 dB of full scale on both sides
  constexpr std::uint32_t kHalfSecond = 24000;  // frames
  constexpr int kBlockLimit = 3 * 6120;         // a pass is 3060 blocks
  test::BlockRender render;
  ASSERT_TRUE(render.Load(TitleSong, kTitleSongBytes, MusicFromMemory));

  std::vector<std::pair<int, int>> starts = {{0, 0}};  // (order, row) at each new order position
  std::uint32_t quiet = 0;
  std::uint32_t longest_quiet = 0;
  int peak = 0;
  int passes = 0;
  for (int block = 0; passes < 2; ++block) {
    ASSERT_LT(block, kBlockLimit) << "the song did not come round twice";
    const std::span<const std::uint8_t> bytes = render.NextBlock();
    ASSERT_EQ(bytes.size(), 4096u);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
      const auto left = static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8);
      const auto right = static_cast<std::int16_t>(bytes[i + 2] | bytes[i + 3] << 8);
      const int level = std::max(std::abs(int{left}), std::abs(int{right}));
      peak = std::max(peak, level);
      quiet = level < kQuiet ? quiet + 1 : 0;
      longest_quiet = std::max(longest_quiet, quiet);
    }
    const player::Song& song = render.Song();
    if (song.Order != starts.back().first) {
      starts.emplace_back(song.Order, song.Row);
      if (song.Order == 0) ++passes;
    }
  }

  EXPECT_LT(longest_quiet, kHalfSecond);
  EXPECT_LT(peak, 32767);
  std::vector<std::pair<int, int>> expected;
  for (int pass = 0; pass < 2; ++pass) {
    for (int order = 0; order < 9; ++order) expected.emplace_back(order, 0);
  }
  expected.emplace_back(0, 0);
  EXPECT_EQ(starts, expected);
}

}  // namespace
