// Impulse Tracker's compressed sample data (IT 2.14, and 2.15 with its second running sum),
// 8-bit and 16-bit, decoded into 16-bit frames.
#pragma once

#include <cstdint>

#include "engine/model/module_source.h"

namespace player {

// Output frames of one compressed block: 0x8000 bytes of 8-bit or of 16-bit frames.
inline constexpr std::uint32_t kItBlockFrames8 = 0x8000;
inline constexpr std::uint32_t kItBlockFrames16 = 0x4000;

// Reads compressed sample data from the source's position and decodes `length` frames into
// `frames`, which has room for them; 8-bit frames come out as the byte x 256. The data is a run
// of blocks, each a 16-bit little-endian byte count and that many bytes, each decoding to a
// block's worth of frames (fewer for the last) from running sums that start at 0. With
// `it215` every frame is the running sum of the running sum of the decoded values.
// The source is left after the last block read. Data the source does not hold, and what follows
// a corrupt width change in a block, decode as silence; the rest of that block is skipped.
void ReadItCompressedSample(ModuleSource& source, std::uint32_t length, bool sixteen_bit, bool it215,
                            std::int16_t* frames);

}  // namespace player
