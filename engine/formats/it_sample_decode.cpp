// Decoding Impulse Tracker's compressed samples: a bit reader over one block at a time, and the
// variable-width deltas with their width-change codes.
#include "engine/formats/it_sample_decode.h"

#include <algorithm>

namespace player {
namespace {

constexpr std::uint32_t kChunkBytes = 256;

// One block's bytes, fetched from the source a chunk at a time and read least significant bit
// first. Only the bytes the source really holds yield bits.
struct BlockBits {
  ModuleSource& source;
  std::uint32_t unread;     // block bytes not yet fetched from the source
  std::uint32_t bits_left;  // readable bits not yet consumed
  std::uint64_t window = 0;
  std::uint32_t window_bits = 0;
  std::uint32_t next = 0;
  std::uint32_t end = 0;
  std::uint8_t chunk[kChunkBytes] = {};
};

std::uint8_t NextByte(BlockBits& bits) {
  if (bits.next == bits.end) {
    const std::uint32_t count = std::min(bits.unread, kChunkBytes);
    if (count == 0) return 0;
    SourceRead(bits.source, bits.chunk, static_cast<std::int32_t>(count));
    bits.unread -= count;
    bits.next = 0;
    bits.end = count;
  }
  return bits.chunk[bits.next++];
}

// Takes the next `width` bits (1 to 17) into `value`; false when the block has fewer left.
bool ReadBits(BlockBits& bits, std::uint32_t width, std::uint32_t& value) {
  if (width > bits.bits_left) return false;
  bits.bits_left -= width;
  while (bits.window_bits < width) {
    bits.window |= std::uint64_t{NextByte(bits)} << bits.window_bits;
    bits.window_bits += 8;
  }
  value = static_cast<std::uint32_t>(bits.window & ((std::uint64_t{1} << width) - 1));
  bits.window >>= width;
  bits.window_bits -= width;
  return true;
}

// Moves the source past the block's bytes not yet fetched.
void SkipRest(BlockBits& bits) {
  while (bits.unread > 0) {
    const std::uint32_t count = std::min(bits.unread, kChunkBytes);
    SourceRead(bits.source, bits.chunk, static_cast<std::int32_t>(count));
    bits.unread -= count;
  }
}

// The low `width` bits of `value` as a signed number.
std::int32_t SignExtend(std::uint32_t value, std::uint32_t width) {
  const std::uint32_t shift = 32 - width;
  return static_cast<std::int32_t>(value << shift) >> shift;
}

// Decodes up to `count` frames of one block into `frames`, which start as silence. `bits` is 8
// or 16, the width of a sample value; the widest code is one bit wider and starts it.
//
// A code of width w, from 1 to bits, is a signed delta unless it is a width change:
//  - w up to 6: the value with only the top bit set, then 3 (8-bit) or 4 (16-bit) bits more
//    giving v;
//  - w from 7 to bits: one of the 8 (8-bit) or 16 (16-bit) values centred on 2^(w-1), the
//    lowest of them giving v = 0;
// and then the new width is v + 1, or v + 2 when that is not below w (the current width is
// never named). At the widest, bits + 1, a code with its top bit clear is a delta of `bits`
// bits, and one with it set changes the width to its low byte + 1, which must be below the
// widest (16-bit may also name the widest itself).
void DecodeBlock(BlockBits& stream, std::uint32_t bits, bool it215, std::uint32_t count, std::int16_t* frames) {
  const std::uint32_t widest = bits + 1;
  const std::uint32_t change_bits = bits == 8 ? 3 : 4;
  const std::uint32_t mask = (std::uint32_t{1} << bits) - 1;
  std::uint32_t width = widest;
  std::uint32_t sum = 0;
  std::uint32_t second_sum = 0;
  std::uint32_t i = 0;
  while (i < count) {
    std::uint32_t code = 0;
    if (!ReadBits(stream, width, code)) return;
    const std::uint32_t top = std::uint32_t{1} << (width - 1);
    std::uint32_t new_width = 0;
    std::int32_t delta = 0;
    if (width == widest) {
      if ((code & top) != 0) {
        new_width = (code & 0xFF) + 1;
        if (new_width > widest || (bits == 8 && new_width == widest)) return;
      } else {
        delta = static_cast<std::int32_t>(code);
      }
    } else if (width <= 6) {
      if (code == top) {
        if (!ReadBits(stream, change_bits, new_width)) return;
        ++new_width;
      } else {
        delta = SignExtend(code, width);
      }
    } else {
      const std::uint32_t lowest = top - (std::uint32_t{1} << (change_bits - 1));
      if (code - lowest < (std::uint32_t{1} << change_bits)) {
        new_width = code - lowest + 1;
      } else {
        delta = SignExtend(code, width);
      }
    }
    if (new_width != 0) {
      if (width != widest && new_width >= width) ++new_width;
      width = new_width;
      continue;
    }
    sum = (sum + static_cast<std::uint32_t>(delta)) & mask;
    second_sum = (second_sum + sum) & mask;
    const std::uint32_t value = it215 ? second_sum : sum;
    frames[i++] = static_cast<std::int16_t>(static_cast<std::uint16_t>(value << (16 - bits)));
  }
}

}  // namespace

void ReadItCompressedSample(ModuleSource& source, std::uint32_t length, bool sixteen_bit, bool it215,
                            std::int16_t* frames) {
  const std::uint32_t block_frames = sixteen_bit ? kItBlockFrames16 : kItBlockFrames8;
  std::fill(frames, frames + length, std::int16_t{0});
  for (std::uint32_t done = 0; done < length;) {
    const std::uint32_t count = std::min(length - done, block_frames);
    std::uint8_t size[2];
    SourceRead(source, size, 2);
    const std::uint32_t bytes = size[0] | std::uint32_t{size[1]} << 8;
    BlockBits stream{source, bytes, std::min(bytes, SourceBytesLeft(source)) * 8};
    DecodeBlock(stream, sixteen_bit ? 16 : 8, it215, count, frames + done);
    SkipRest(stream);
    done += count;
  }
}

}  // namespace player
