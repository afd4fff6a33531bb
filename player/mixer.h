// The mixer: adds every sounding voice, resampled with linear interpolation and with its gains
// gliding over 128 frames, into 32-bit stereo sums.
#pragma once

#include <cstdint>
#include <span>

#include "player/output_format.h"
#include "player/song.h"

namespace player {

// Frames of the mix buffer of one output block.

// Adds `count` output frames of every voice of `song` whose SampleRef is set into `mix`
// (interleaved left, right sums; kBlockFrames frames) from frame `first` on. count >= 1 and the
// span lies inside `mix`.
void MixVoices(Song& song, std::span<std::int32_t, 2 * kBlockFrames> mix, std::uint32_t first,
               std::uint32_t count);

}  // namespace player
