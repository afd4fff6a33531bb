// The render loop's part of the player: one block of output at a time from a loaded song,
// through the sequencer and the mixer into the 16-block output ring, with the levels and
// positions the getters read.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "player/mixer.h"
#include "player/output_format.h"
#include "player/song.h"

namespace player {

inline constexpr std::uint32_t kUnityGain = 32768;

struct BlockStats {
  std::atomic<std::uint32_t> BlockLevels{0};    // mean left level << 16 | mean right level
  std::atomic<std::uint32_t> BlockPosition{0};  // Order << 16 | Row when the block was mixed
};

// One song being rendered: the song, its playing controls and the output it has made. The
// player keeps one for the process; the offline renderer and tests make their own.
struct RenderState {
  Song song{};
  std::atomic<std::uint8_t> Paused{0};
  std::atomic<std::uint8_t> NoLoop{0};
  std::atomic<std::uint32_t> MasterVolume{0};  // 1..32768, 32768 unity; 0 never set
  std::uint32_t RenderIndex = 0;               // block of the ring rendered next
  std::atomic<std::uint32_t> StatsIndex{0};    // record the getters read
  std::atomic<std::uint32_t> ElapsedTime{0};   // milliseconds of song rendered
  std::array<BlockStats, kRingBlocks> StatsRing;
  std::array<char, 24> TitleText{};
  alignas(64) std::array<std::int32_t, 2 * kBlockFrames> MixBuffer{};
  alignas(64) std::array<std::uint8_t, kRingBytes> OutputRing{};
};

enum class BlockResult {
  kRendered,   // block RenderIndex of the ring holds new audio; RenderIndex moved on
  kSongEnded,  // the song reached its end with NoLoop set; nothing was written
};

// Renders block RenderIndex of the ring and advances RenderIndex.
BlockResult RenderBlock(RenderState& state);

// The output gain of a volume level: 0 silences, 1..25 go up in steps of 2 dB to unity
// (32768); levels above 25 count as 25.
std::uint32_t VolumeGain(std::uint32_t level);

// Zeroes the statistics and the title, as when a song is stopped.
void ClearStats(RenderState& state);

}  // namespace player
