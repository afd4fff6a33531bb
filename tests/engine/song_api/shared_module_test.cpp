// Songs of one module: each plays it with a state of its own, finetunes included, so a song
// beside the silent runs that measure its module, and a song put back at its start, render
// exactly what a freshly loaded module does.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <span>

#include "engine/device/player.h"
#include "engine/playable_module.h"
#include "support/block_render.h"

namespace player::test {
namespace {

using ::test::BlockRender;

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

// Renders `count` more blocks of `render` onto `blocks`.
void RenderInto(BlockRender& render, Blocks& blocks, int count) {
  for (int b = 0; b < count; ++b) {
    const std::span<const std::uint8_t> block = render.NextBlock();
    blocks.emplace_back(block.begin(), block.end());
  }
}

// The blocks of a module loaded afresh, at `rate`.
Blocks FreshRender(const std::vector<std::uint8_t>& bytes, std::uint32_t rate) {
  BlockRender render;
  EXPECT_TRUE(render.Load(bytes.data(), bytes.size(), MusicFromMemory, kFullVolume, rate));
  Blocks blocks;
  RenderInto(render, blocks, kBlocks);
  return blocks;
}

// Silent runs of the module (finding the frame of a row) play songs of their own beside the
// one that sounds, which goes on as if they had not run.
TEST(SharedModule, ASongPlaysAsAFreshLoadWhileSilentRunsPlayItsModule) {
  const std::vector<std::uint8_t> bytes = FinetunedBytes();
  BlockRender render;
  ASSERT_TRUE(render.Load(bytes.data(), bytes.size(), MusicFromMemory));
  Blocks blocks;
  RenderInto(render, blocks, kBlocks / 2);
  // The song's set-finetune commands have played, in that song only.
  EXPECT_EQ(render.Song().Finetunes[1], 8);
  EXPECT_EQ(render.Module().Instruments[0].SampleRefs[0]->Finetune, 0);
  EXPECT_TRUE(render.Renderer().FrameOfRow(1, 4).has_value());
  RenderInto(render, blocks, kBlocks - kBlocks / 2);
  EXPECT_TRUE(blocks == FreshRender(bytes, kOutputRate));
}

TEST(SharedModule, ARestartedSongPlaysAsAFreshLoadAtItsRate) {
  const std::vector<std::uint8_t> bytes = FinetunedBytes();
  for (const std::uint32_t rate : {kOutputRate, 44100u}) {
    SCOPED_TRACE(rate);
    BlockRender render;
    ASSERT_TRUE(render.Load(bytes.data(), bytes.size(), MusicFromMemory, kFullVolume, rate));
    Blocks before;
    RenderInto(render, before, kBlocks / 2);
    render.Renderer().Restart();
    EXPECT_EQ(render.Song().OutputRate, rate);
    Blocks after;
    RenderInto(render, after, kBlocks);
    EXPECT_TRUE(after == FreshRender(bytes, rate));
  }
}

}  // namespace
}  // namespace player::test
