// The silent ending that lets a song played once ring out: the first pass stays as it was,
// the song then goes on into an empty pattern; modules without room for it, or whose jumps
// would lead into it, keep their own ending.
#include "program/xmcue/song_ending.h"

#include <gtest/gtest.h>

#include "cli_fixture.h"

namespace xmcue {
namespace {

using tools::CellAt;
using tools::WriteXm;
using tools::XmCell;
using tools::XmModule;

TEST(SongEndingTest, KeepsThePassAndGoesOnIntoSilence) {
  ModuleFile original;
  ASSERT_TRUE(original.LoadBytes(test::TuneBytes(8, {0, 1, 0}, 1)));
  const std::optional<std::vector<std::uint8_t>> ended = SilentEndingFor(original);
  ASSERT_TRUE(ended.has_value());

  ModuleFile silent;
  ASSERT_TRUE(silent.LoadBytes(*ended));
  EXPECT_EQ(silent.Facts().SongLength, 4u);
  EXPECT_EQ(silent.Facts().RestartPosition, 3u);  // the silent position repeats itself
  const std::vector<std::uint32_t>& rows = original.PassRows();
  const std::vector<std::uint32_t>& ended_rows = silent.PassRows();
  ASSERT_EQ(ended_rows.size(), rows.size() + 64);  // an unstored pattern plays 64 empty rows
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), ended_rows.begin()));
  EXPECT_EQ(ended_rows[rows.size()], 3u << 16);
  const player::Module& song = silent.Module();
  const player::Pattern& pattern = song.Patterns[song.OrderTable[3]];
  for (std::size_t i = 0; i < std::size_t{pattern.Rows} * song.ChannelCount; ++i) {
    EXPECT_EQ(pattern.Cells[i].Note, 0);
    EXPECT_EQ(pattern.Cells[i].InstrumentNumber, 0);
  }
  // Everything but the three changed header bytes is the module as it was.
  std::vector<std::uint8_t> restored = *ended;
  restored[64] = 3;
  restored[66] = 1;
  restored[80 + 3] = 0;
  EXPECT_EQ(restored, original.Bytes());
}

TEST(SongEndingTest, LeavesModulesWithoutRoomOrWithJumpsIntoTheEnd) {
  // 256 order positions: no room for another.
  XmModule full = test::TuneModule(1, std::vector<std::uint8_t>(256, 0));
  EXPECT_FALSE(WithSilentEnding(WriteXm(full).Bytes).has_value());

  // A header that ends before the order entry the ending needs.
  XmModule short_header = test::TuneModule(8, {0, 1});
  short_header.HeaderSize = 20 + 2;
  EXPECT_FALSE(WithSilentEnding(WriteXm(short_header).Bytes).has_value());

  // A position jump to the old end of the order list leads to position 0, so the song repeats
  // instead of ending; with the ending it would lead into the silence.
  XmModule jumps = test::TuneModule(8, {0, 1});
  CellAt(jumps, 0, 7, 1) = XmCell{0, 0, 0, 0x0B, 2};
  ModuleFile module;
  ASSERT_TRUE(module.LoadBytes(WriteXm(jumps).Bytes));
  EXPECT_EQ(module.Pass().End, player::PassEnd::kRepeat);
  EXPECT_FALSE(SilentEndingFor(module).has_value());
}

}  // namespace
}  // namespace xmcue
