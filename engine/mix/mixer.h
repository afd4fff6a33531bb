// The mixer: adds every sounding voice, resampled with linear interpolation, through its
// resonant filter where it has one, and with its gains gliding over 128 frames, into 32-bit
// stereo sums.
#pragma once

#include <cstdint>
#include <span>

#include "engine/model/output_format.h"
#include "engine/model/song.h"

namespace player {

// Adds `count` output frames of every voice of `song` whose SampleRef is set into `mix`
// (interleaved left, right sums; kBlockFrames frames) from frame `first` on. count >= 1 and the
// span lies inside `mix`.
//
// Each call counts the frames to every voice's next end point afresh, as a tick or a new block
// starts. With `resume`, the call goes on with the passes the last call ended early instead, so
// that a span mixed in two calls gives what one call over it gives: for a span that a render
// call cut, with no tick between.
void MixVoices(Song& song, std::span<std::int32_t, 2 * kBlockFrames> mix, std::uint32_t first, std::uint32_t count,
               bool resume = false);

// Moves every voice on by `count` frames exactly as MixVoices would, without mixing: positions,
// loops, ramps, filters and ends as the mix leaves them. For seeking.
void AdvanceVoices(Song& song, std::uint32_t count, bool resume = false);

}  // namespace player
