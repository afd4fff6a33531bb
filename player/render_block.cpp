// The render loop's part of the player: one block of output at a time from a loaded song.
#include "player/render_block.h"

#include <algorithm>

#include "player/sequencer.h"

namespace player {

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
    state.ElapsedTime.store(state.ElapsedTime.load(std::memory_order_relaxed) + n * 20 / 960,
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

  // The 32-bit sums become 16-bit little-endian samples at the master volume.
  const std::uint32_t gain = state.MasterVolume.load(std::memory_order_relaxed);
  std::uint8_t* out = state.OutputRing.data() + state.RenderIndex * kBlockBytes;
  std::uint32_t sums[2] = {0, 0};
  for (std::uint32_t i = 0; i < 2 * kBlockFrames; ++i) {
    const std::int32_t s = state.MixBuffer[i];
    const std::uint32_t m = SampleMagnitude(s, gain);
    sums[i & 1] += m;
    const auto sample = static_cast<std::uint16_t>(s < 0 ? 0u - m : m);
    out[2 * i] = static_cast<std::uint8_t>(sample & 0xFF);
    out[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
  }
  state.RenderIndex = (state.RenderIndex + 1) % kRingBlocks;
  // A block's levels go to the record after the one that holds its position.
  state.StatsRing[state.RenderIndex].BlockLevels.store((sums[0] / kBlockFrames) * 65536u + sums[1] / kBlockFrames,
                                                       std::memory_order_relaxed);
  return BlockResult::kRendered;
}

}  // namespace player
