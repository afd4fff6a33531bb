// Songs of one module: each plays it with a state of its own, finetunes included, so songs side
// by side, and a song put back at its start, render exactly what a freshly loaded module does.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "player/offline_render.h"
#include "player/player.h"
#include "player/sequencer.h"
#include "playable_module.h"
#include "song_fixture.h"

namespace player::test {
namespace {

constexpr int kBlocks = 300;  // past the end of the order list, so the song starts over once

// The playable song with set-finetune commands (E5F, then E58) on notes of its first two
// patterns: a song that has played them plays its later notes at its own pitch.
std::vector<std::uint8_t> FinetunedBytes() {
  tools::XmModule module = PlayableModule(16, {0, 1, 0});
  tools::XmCell& first = tools::CellAt(module, 0, 0, 0);
  first.Effect = kExtended;
  first.Parameter = 0x5F;
  tools::XmCell& second = tools::CellAt(module, 1, 4, 1);
  second.Effect = kExtended;
  second.Parameter = 0x58;
  return tools::WriteXm(module).Bytes;
}

using Blocks = std::vector<std::vector<std::uint8_t>>;

// The blocks of a module loaded afresh, at `rate`.
Blocks FreshRender(const std::vector<std::uint8_t>& bytes, std::uint32_t rate) {
  OfflineRender render;
  EXPECT_TRUE(render.Load(bytes.data(), bytes.size(), MusicFromMemory));
  EXPECT_TRUE(render.SetOutputRate(rate));
  Blocks blocks;
  for (int b = 0; b < kBlocks; ++b) {
    const std::span<const std::uint8_t> block = render.NextBlock();
    blocks.emplace_back(block.begin(), block.end());
  }
  return blocks;
}

// A song of `module` at full volume.
std::unique_ptr<RenderState> SongOf(const Module& module, std::uint32_t rate = kOutputRate) {
  auto state = std::make_unique<RenderState>();
  state->MasterVolume = kUnityGain;
  EXPECT_TRUE(StartSong(state->song, module));
  EXPECT_TRUE(SetOutputRate(state->song, rate));
  return state;
}

// Renders the next block of the state and appends it to `blocks`.
void RenderInto(RenderState& state, Blocks& blocks) {
  const std::uint32_t index = state.RenderIndex;
  ASSERT_EQ(RenderBlock(state), BlockResult::kRendered);
  const auto* block = state.OutputRing.data() + index * kBlockBytes;
  blocks.emplace_back(block, block + kBlockBytes);
}

TEST(SharedModule, SongsSideBySideEachPlayAsAFreshLoad) {
  const std::vector<std::uint8_t> bytes = FinetunedBytes();
  const Blocks fresh = FreshRender(bytes, kOutputRate);
  const LoadedSong loaded = LoadModule(bytes);
  ASSERT_TRUE(loaded.ok);
  auto ahead = SongOf(*loaded.module);
  auto behind = SongOf(*loaded.module);
  Blocks ahead_blocks;
  Blocks behind_blocks;
  for (int b = 0; b < kBlocks / 2; ++b) RenderInto(*ahead, ahead_blocks);
  // The first song's set-finetune commands have played, in that song only.
  EXPECT_EQ(ahead->song.Finetunes[1], 8);
  EXPECT_EQ(loaded.module->Instruments[0].SampleRefs[0]->Finetune, 0);
  for (int b = 0; b < kBlocks; ++b) {
    if (b < kBlocks / 2) RenderInto(*ahead, ahead_blocks);
    RenderInto(*behind, behind_blocks);
  }
  EXPECT_TRUE(ahead_blocks == fresh);
  EXPECT_TRUE(behind_blocks == fresh);
}

TEST(SharedModule, AResetSongPlaysAsAFreshLoadAtItsRate) {
  const std::vector<std::uint8_t> bytes = FinetunedBytes();
  const LoadedSong loaded = LoadModule(bytes);
  ASSERT_TRUE(loaded.ok);
  for (const std::uint32_t rate : {kOutputRate, 44100u}) {
    SCOPED_TRACE(rate);
    auto state = SongOf(*loaded.module, rate);
    Blocks before;
    for (int b = 0; b < kBlocks / 2; ++b) RenderInto(*state, before);
    ResetSong(state->song);
    EXPECT_EQ(state->song.OutputRate, rate);
    Blocks after;
    for (int b = 0; b < kBlocks; ++b) RenderInto(*state, after);
    EXPECT_TRUE(after == FreshRender(bytes, rate));
  }
}

}  // namespace
}  // namespace player::test
