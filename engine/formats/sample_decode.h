// Sample headers and sample data: normalising the loop of a header as read, and decoding
// 8-bit, 16-bit and 4-bit delta-table data into 16-bit frames in place.
#pragma once

#include <cstdint>

#include "engine/model/module_source.h"
#include "engine/model/song.h"

namespace player {

// The header fields of a sample from its XM header (missing bytes zero), normalised; Data is
// left null.
Sample SampleFromHeader(const std::uint8_t (&header)[kSampleHeaderBytes]);

// Normalises `sample`, whose Length, LoopStart and LoopLength still hold the file's byte
// counts, by the header's type byte: halves them for 16-bit data, keeps the loop inside the
// sample, and turns loop type 0 or a loop of length 0 into a loop over the whole sample.
void NormaliseSample(Sample& sample, std::uint8_t type);

// Widens `count` signed bytes lying at the start of `frames` into 16-bit values (byte x 256),
// in place, from the last to the first.
void WidenBytes(std::int16_t* frames, std::uint32_t count);

// Turns `count` 16-bit values as the file stores them (little-endian) into native ones, in place.
void FromLittleEndian(std::int16_t* frames, std::uint32_t count);

// Replaces `count` 16-bit deltas by their running sum, wrapping at 16 bits, starting from 0.
void SumDeltas(std::int16_t* frames, std::uint32_t count);

// Decodes (length + 1) / 2 bytes of 4-bit delta-table data lying 3 x ((length + 1) / 2) bytes
// into `frames` forwards into `frames`, low nibble first: an 8-bit running value adds the
// table entry each nibble selects, and each frame is that value x 256. For an odd length the
// last byte's high nibble yields one frame more, in the slot after the last frame.
void DecodeDeltaTable(std::int16_t* frames, std::uint32_t length, const std::int8_t (&table)[16]);

// Reads a delta table of 16 bytes and (length + 1) / 2 bytes of 4-bit delta-table data from the
// source and decodes them into `length` frames, which has room for length + 3.
void ReadDeltaTableData(ModuleSource& source, std::uint32_t length, std::int16_t* frames);

// Writes the loop-end guard slot of a normalised sample: Data[LoopStart + LoopLength] repeats
// the loop's first frame (forward loop) or its last one (ping-pong); other types leave it.
void PlaceLoopGuard(std::int16_t* frames, const Sample& sample);

// Reads the data of a normalised sample (Length below 4194304) from the source into `frames`,
// which has Length + 3 zero slots, and decodes it, guard slot included.
void ReadSampleData(ModuleSource& source, const Sample& sample, std::int16_t* frames);

}  // namespace player
