// The render loop's part of the player: one block of output at a time from a loaded song.
#include "player/render_block.h"

#include <algorithm>

#include "player/block_conversion.h"
#include "player/sequencer.h"

namespace player {

namespace {

// Level n is the integer nearest to 32768 x 10^(-(25 - n) / 10); level 0 holds 1.
constexpr std::uint16_t kVolumeTable[26] = {1,    130,  164,  207,  260,  328,   413,   519,   654,
                                            823,  1036, 1305, 1642, 2068, 2603,  3277,  4125,  5193,
                                            6538, 8231, 10362, 13045, 16423, 20675, 26029, 32768};

}  // namespace

std::uint32_t VolumeGain(std::uint32_t level) { return kVolumeTable[level > 25 ? 25 : level]; }

void ClearStats(RenderState& state) {
  state.StatsIndex = 0;
  state.ElapsedTime = 0;
  for (BlockStats& stats : state.StatsRing) {
    stats.BlockLevels = 0;
    stats.BlockPosition = 0;
  }
  std::fill_n(state.TitleText.begin(), 4, '\0');
}

namespace {

// Mixes a block's 1024 frames in chunks that end at tick boundaries. False when the song ended.
bool MixBlock(RenderState& state) {
  Song& song = state.song;
  const bool no_loop = state.NoLoop.load(std::memory_order_relaxed) != 0;
  std::uint32_t place = 0;
  std::uint32_t remaining = kBlockFrames;
  while (remaining > 0) {
    if (song.TickFramesLeft == 0 && SequenceTick(song, no_loop) == TickResult::kSongEnded) return false;
    const std::uint32_t n = std::min(song.TickFramesLeft, remaining);
    MixVoices(song, state.MixBuffer, place, n);
    // Whole milliseconds of this chunk alone; the fractions are dropped.
    state.ElapsedTime.store(state.ElapsedTime.load(std::memory_order_relaxed) + n * 1000 / song.OutputRate,
                            std::memory_order_relaxed);
    song.TickFramesLeft -= n;
    remaining -= n;
    place += n;
  }
  state.StatsRing[state.RenderIndex].BlockPosition.store(
      static_cast<std::uint32_t>(song.Order) * 65536u + static_cast<std::uint32_t>(song.Row),
      std::memory_order_relaxed);
  return true;
}

}  // namespace

BlockResult RenderBlock(RenderState& state) {
  state.MixBuffer.fill(0);
  if (state.Paused.load(std::memory_order_relaxed) == 0 && !MixBlock(state)) return BlockResult::kSongEnded;

  const std::uint32_t gain = state.MasterVolume.load(std::memory_order_relaxed);
  std::uint8_t* out = state.OutputRing.data() + state.RenderIndex * kBlockBytes;
  std::uint32_t sums[2] = {0, 0};
  ConvertBlock(state.MixBuffer.data(), out, gain, sums);
  state.RenderIndex = (state.RenderIndex + 1) % kRingBlocks;
  // A block's levels go to the record after the one that holds its position.
  state.StatsRing[state.RenderIndex].BlockLevels.store((sums[0] / kBlockFrames) * 65536u + sums[1] / kBlockFrames,
                                                       std::memory_order_relaxed);
  return BlockResult::kRendered;
}

}  // namespace player
