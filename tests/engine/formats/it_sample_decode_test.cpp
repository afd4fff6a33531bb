// Impulse Tracker compressed samples: streams written here code by code decode to the frames
// they were made from, and truncated or garbage streams decode safely to silence.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/formats/it_sample_decode.h"

namespace player {
namespace {

constexpr std::int16_t kGuard = 0x7A7A;
constexpr std::uint8_t kPadding = 0xAA;  // a byte a block may hold past its codes
constexpr std::uint8_t kMarker = 0x5A;   // the byte after the sample data

// Codes written least significant bit first.
struct BitWriter {
  std::vector<std::uint8_t> bytes;
  std::uint32_t count = 0;

  void Put(std::uint32_t value, std::uint32_t width) {
    for (std::uint32_t i = 0; i < width; ++i, ++count) {
      if (count % 8 == 0) bytes.push_back(0);
      bytes.back() = static_cast<std::uint8_t>(bytes.back() | ((value >> i) & 1) << (count % 8));
    }
  }
};

// Appends a block: its byte count, its bytes, and `padding` bytes more that it declares.
void AppendBlock(std::vector<std::uint8_t>& stream, const BitWriter& block, std::uint32_t padding = 1) {
  const auto size = static_cast<std::uint32_t>(block.bytes.size() + padding);
  stream.push_back(static_cast<std::uint8_t>(size));
  stream.push_back(static_cast<std::uint8_t>(size >> 8));
  stream.insert(stream.end(), block.bytes.begin(), block.bytes.end());
  stream.insert(stream.end(), padding, kPadding);
}

// The codes that move the width from `from` to `to` for `bits`-bit samples.
void ChangeWidth(BitWriter& out, std::uint32_t bits, std::uint32_t from, std::uint32_t to) {
  const std::uint32_t top = 1u << (from - 1);
  const std::uint32_t extra = bits == 8 ? 3 : 4;
  const std::uint32_t v = to < from ? to - 1 : to - 2;
  if (from == bits + 1) {
    out.Put(top | (to - 1), from);
  } else if (from <= 6) {
    out.Put(top, from);
    out.Put(v, extra);
  } else {
    out.Put(top - (1u << (extra - 1)) + v, from);
  }
}

// The deltas a code of `width` can carry without being read as a width change.
std::int32_t LowestDelta(std::uint32_t bits, std::uint32_t width) {
  if (width == bits + 1) return -(1 << (bits - 1));
  if (width <= 6) return -(1 << (width - 1)) + 1;
  return -(1 << (width - 1)) + (bits == 8 ? 4 : 8);
}
std::int32_t HighestDelta(std::uint32_t bits, std::uint32_t width) {
  if (width == bits + 1) return (1 << (bits - 1)) - 1;
  if (width <= 6) return (1 << (width - 1)) - 1;
  return (1 << (width - 1)) - (bits == 8 ? 5 : 9);
}

std::unique_ptr<ModuleSource> MemorySource(const std::vector<std::uint8_t>& bytes, std::size_t size) {
  auto source = std::make_unique<ModuleSource>();
  SelectMemorySource(*source, bytes.data(), static_cast<std::uint32_t>(size));
  SourceOpen(*source);
  return source;
}

// Decodes into `length` slots followed by guard slots, checked and dropped.
std::vector<std::int16_t> Decode(ModuleSource& source, std::uint32_t length, bool sixteen_bit, bool it215) {
  std::vector<std::int16_t> frames(length + 8, kGuard);
  ReadItCompressedSample(source, length, sixteen_bit, it215, frames.data());
  for (std::uint32_t i = length; i < frames.size(); ++i) EXPECT_EQ(frames[i], kGuard) << "slot " << i;
  frames.resize(length);
  return frames;
}

// A sample of random deltas, each fitting the width of its frame, encoded into blocks, and the
// frames it decodes to: running sums (twice for IT 2.15) from 0 at each block's start.
struct Encoded {
  std::vector<std::uint8_t> stream;
  std::vector<std::int16_t> frames;
};

Encoded Encode(std::uint32_t length, bool sixteen_bit, bool it215, const std::vector<std::uint32_t>& widths,
               std::uint32_t run) {
  const std::uint32_t bits = sixteen_bit ? 16 : 8;
  const std::uint32_t block_frames = sixteen_bit ? 0x4000 : 0x8000;
  const std::uint32_t mask = (1u << bits) - 1;
  Encoded out;
  std::uint32_t seed = 12345;
  for (std::uint32_t start = 0; start < length; start += block_frames) {
    BitWriter block;
    std::uint32_t width = bits + 1;
    std::uint32_t sum = 0;
    std::uint32_t second_sum = 0;
    for (std::uint32_t i = start; i < length && i < start + block_frames; ++i) {
      const std::uint32_t wanted = widths[(i / run) % widths.size()];
      if (wanted != width) ChangeWidth(block, bits, width, wanted);
      width = wanted;
      seed = seed * 1103515245 + 12345;
      const std::int32_t low = LowestDelta(bits, width);
      const std::int32_t high = HighestDelta(bits, width);
      const std::uint32_t pick = seed >> 16;
      const std::int32_t delta = pick % 4 == 0   ? low
                                 : pick % 4 == 1 ? high
                                                 : low + static_cast<std::int32_t>(pick % (high - low + 1));
      block.Put(static_cast<std::uint32_t>(delta) & ((1u << width) - 1) & (width > bits ? mask : ~0u), width);
      sum = (sum + static_cast<std::uint32_t>(delta)) & mask;
      second_sum = (second_sum + sum) & mask;
      const std::uint32_t value = it215 ? second_sum : sum;
      out.frames.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(value << (16 - bits))));
    }
    AppendBlock(out.stream, block);
  }
  return out;
}

struct RoundTrip {
  const char* name;
  bool sixteen_bit;
  bool it215;
  std::uint32_t length;
  std::vector<std::uint32_t> widths;  // each for `run` frames, over and over
};

TEST(ItSampleDecode, EncodedStreamsDecodeToTheirFramesAndLeaveTheSourceAfterThem) {
  const RoundTrip cases[] = {
      {"8-bit at width 9", false, false, 40000, {9}},
      {"16-bit at width 17", true, false, 20000, {17}},
      {"8-bit through every width range", false, false, 40000, {9, 8, 7, 6, 3, 1, 5, 8, 9, 2, 4, 7, 9, 1, 6}},
      {"8-bit IT 2.15", false, true, 40000, {9, 8, 7, 6, 3, 1, 5, 8, 9, 2, 4, 7, 9, 1, 6}},
      {"16-bit through every width range", true, false, 20000, {17, 16, 12, 7, 6, 4, 1, 9, 17, 3, 5, 10, 17, 1, 15}},
      {"16-bit IT 2.15", true, true, 20000, {17, 16, 12, 7, 6, 4, 1, 9, 17, 3, 5, 10, 17, 1, 15}},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    Encoded encoded = Encode(c.length, c.sixteen_bit, c.it215, c.widths, 37);
    encoded.stream.push_back(kMarker);
    auto source = MemorySource(encoded.stream, encoded.stream.size());
    EXPECT_EQ(Decode(*source, c.length, c.sixteen_bit, c.it215), encoded.frames);
    std::uint8_t next = 0;
    SourceRead(*source, &next, 1);
    EXPECT_EQ(next, kMarker);
  }
}

struct Code {
  std::uint32_t value;
  std::uint32_t width;
};

struct HandCase {
  const char* name;
  bool sixteen_bit;
  bool it215;
  std::vector<Code> codes;
  std::vector<std::int16_t> frames;
};

TEST(ItSampleDecode, HandWrittenCodesDecodeToFramesWorkedOutByHand) {
  const HandCase cases[] = {
      // Byte sums 16, 0, 127, 254 (-2), 126 (after -128 wraps), each x 256.
      {"8-bit deltas wrap",
       false,
       false,
       {{16, 9}, {0xF0, 9}, {0x7F, 9}, {0x7F, 9}, {0x80, 9}},
       {4096, 0, 32512, -512, 32256}},
      // Sums 1, 2, 3, 0, 0; their running sum 1, 3, 6, 6, 6.
      {"8-bit double delta", false, true, {{1, 9}, {1, 9}, {1, 9}, {0xFD, 9}, {0, 9}}, {256, 768, 1536, 1536, 1536}},
      // Sums 30000, 30000, 0, 5; their running sum 30000, 60000 (-5536), -5536, -5531.
      {"16-bit double delta wraps",
       true,
       true,
       {{30000, 17}, {0, 17}, {35536, 17}, {5, 17}},
       {30000, -5536, -5536, -5531}},
      // To width 3; +3, -3; to 7 (code 4, then 5 as 7 is not below 3); +59, the highest
      // delta below the codes 60 to 67; 67 to width 9; +1.
      {"8-bit width changes",
       false,
       false,
       {{0x102, 9}, {3, 3}, {5, 3}, {4, 3}, {5, 3}, {59, 7}, {67, 7}, {1, 9}},
       {768, 0, 15104, 15360}},
      // To width 6; -31; to 12 (code 32, then 10); +2039, the highest delta below the codes
      // 2040 to 2055; 2055 to width 17; -1.
      {"16-bit width changes",
       true,
       false,
       {{0x10005, 17}, {33, 6}, {32, 6}, {10, 4}, {2039, 12}, {2055, 12}, {0xFFFF, 17}},
       {-31, 2008, 2007}},
  };
  for (const HandCase& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter block;
    for (const Code& code : c.codes) block.Put(code.value, code.width);
    std::vector<std::uint8_t> stream;
    AppendBlock(stream, block, 0);
    auto source = MemorySource(stream, stream.size());
    const auto length = static_cast<std::uint32_t>(c.frames.size());
    EXPECT_EQ(Decode(*source, length, c.sixteen_bit, c.it215), c.frames);
  }
}

struct Truncation {
  const char* name;
  bool sixteen_bit;
  std::uint32_t length;
  std::size_t kept;      // bytes of the stream the source holds
  std::uint32_t intact;  // frames whose codes lie wholly in them
};

TEST(ItSampleDecode, TruncatedStreamsDecodeWhatTheyHoldThenSilence) {
  const Truncation cases[] = {
      {"8-bit inside a block", false, 100, 2 + 50, 400 / 9},
      {"16-bit inside a block", true, 100, 2 + 50, 400 / 17},
      {"half a byte count", false, 100, 1, 0},
      {"8-bit after the first block", false, 40000, 2 + 32768 * 9 / 8 + 1, 32768},
      {"16-bit with half the second byte count", true, 20000, 2 + 16384 * 17 / 8 + 1 + 1, 16384},
  };
  for (const Truncation& c : cases) {
    SCOPED_TRACE(c.name);
    const Encoded encoded = Encode(c.length, c.sixteen_bit, false, {c.sixteen_bit ? 17u : 9u}, 1);
    auto source = MemorySource(encoded.stream, c.kept);
    std::vector<std::int16_t> expected(encoded.frames.begin(), encoded.frames.begin() + c.intact);
    expected.resize(c.length, 0);
    EXPECT_EQ(Decode(*source, c.length, c.sixteen_bit, false), expected);
  }
}

struct Garbage {
  const char* name;
  bool sixteen_bit;
  bool it215;
  std::uint8_t first;         // the first two bytes, and every byte when not `random`
  bool random;                // the rest random
  std::uint32_t silent_from;  // frames from here on are silence
};

TEST(ItSampleDecode, GarbageDecodesToTheLengthWithinBounds) {
  constexpr std::uint32_t kLength = 70000;
  const Garbage cases[] = {
      {"8-bit, first block past the end", false, false, 0xFF, true, 0x8000},
      {"16-bit IT 2.15, first block past the end", true, true, 0xFF, true, 0x4000},
      {"8-bit, short random blocks", false, true, 0x10, true, kLength},
      {"16-bit, short random blocks", true, false, 0x10, true, kLength},
      // Each block opens on a change to width 256.
      {"8-bit, all bits set", false, false, 0xFF, false, 0},
      {"16-bit, all bits set", true, false, 0xFF, false, 0},
  };
  for (const Garbage& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> stream(5000, c.first);
    std::uint32_t seed = 99;
    for (std::size_t i = 2; c.random && i < stream.size(); ++i) {
      seed = seed * 1103515245 + 12345;
      stream[i] = static_cast<std::uint8_t>(seed >> 24);
    }
    auto source = MemorySource(stream, stream.size());
    const std::vector<std::int16_t> frames = Decode(*source, kLength, c.sixteen_bit, c.it215);
    for (std::uint32_t i = c.silent_from; i < kLength; ++i) ASSERT_EQ(frames[i], 0) << "frame " << i;
  }
}

}  // namespace
}  // namespace player
