// A voice that a new note left behind ends once its fade-out is done, while the channel's own
// voice, silenced by its volume, plays on and is heard again when the volume returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/device/player.h"
#include "support/block_render.h"
#include "tools/xm_writer.h"

namespace player {
namespace {

constexpr std::uint8_t kSetVolume = 0xC;
constexpr std::uint32_t kBlocksPerRow = 6 * 960 / kBlockFrames + 1;  // speed 6, tempo 125

// One channel, a looping square: a note, volume 0 on row 4, volume 64 on row 8, a new note on
// row 12.
tools::XmModule FadingModule() {
  tools::XmModule module;
  module.Channels = 1;
  module.Orders = {0};
  tools::XmInstrument instrument;
  tools::XmSample square;
  for (int i = 0; i < 64; ++i) square.Frames.push_back(static_cast<std::int16_t>(i < 32 ? 20000 : -20000));
  square.LoopLength = 64;
  square.LoopType = 1;
  instrument.Samples.push_back(square);
  module.Instruments.push_back(instrument);
  tools::CellAt(module, 0, 0, 0) = {49, 1, 0, 0, 0};
  tools::CellAt(module, 0, 4, 0) = {0, 0, 0, kSetVolume, 0};
  tools::CellAt(module, 0, 8, 0) = {0, 0, 0, kSetVolume, 64};
  tools::CellAt(module, 0, 12, 0) = {61, 1, 0, 0, 0};
  tools::CellAt(module, 0, 31, 0) = {};
  return module;
}

bool Silent(std::span<const std::uint8_t> block) {
  return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(FadedVoice, ALeftBehindVoiceEndsWhileTheChannelsOwnSilencedVoicePlaysOn) {
  const std::vector<std::uint8_t> bytes = tools::WriteXm(FadingModule()).Bytes;
  ::test::BlockRender render;
  ASSERT_TRUE(render.Load(bytes.data(), bytes.size(), MusicFromMemory));
  const Song& song = render.Song();
  auto play_rows_to = [&](std::int32_t row) {
    while (song.Row < row) ASSERT_FALSE(render.NextBlock().empty());
  };

  // Volume 0: the channel's voice fades to gain 0 and goes on turning its loop.
  play_rows_to(6);
  const Voice& first = song.Voices[0];
  ASSERT_EQ(song.Channels[0].Voice, &first);
  EXPECT_EQ(first.CurrentLeft, 0);
  EXPECT_TRUE(Silent(render.NextBlock()));
  ASSERT_NE(first.SampleRef, nullptr);
  const std::int32_t position = first.Position;
  render.NextBlock();
  EXPECT_NE(first.Position, position);

  // Volume 64: the same voice is heard again.
  play_rows_to(9);
  EXPECT_EQ(song.Channels[0].Voice, &first);
  EXPECT_FALSE(Silent(render.NextBlock()));

  // A new note: it plays on the other voice; the first fades out and then ends.
  play_rows_to(12);
  for (std::uint32_t b = 0; b < kBlocksPerRow; ++b) render.NextBlock();
  EXPECT_EQ(song.Channels[0].Voice, &song.Voices[1]);
  EXPECT_NE(song.Voices[1].SampleRef, nullptr);
  EXPECT_EQ(first.SampleRef, nullptr);
}

}  // namespace
}  // namespace player
