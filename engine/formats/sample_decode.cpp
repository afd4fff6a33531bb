// Sample header normalisation and in-place decoding of the three sample data encodings.
#include "engine/formats/sample_decode.h"

#include <bit>

#include "engine/model/fixed_point.h"

namespace player {
namespace {}  // namespace

Sample SampleFromHeader(const std::uint8_t (&header)[kSampleHeaderBytes]) {
  Sample sample{};
  sample.Length = Le32(header + 0);
  sample.LoopStart = Le32(header + 4);
  sample.LoopLength = Le32(header + 8);
  sample.Volume = header[12];
  sample.Finetune = static_cast<std::int8_t>(header[13]);
  sample.Panning = header[15];
  sample.RelativeNote = static_cast<std::int8_t>(header[16]);
  sample.Packing = header[17];
  NormaliseSample(sample, header[14]);
  return sample;
}

void NormaliseSample(Sample& sample, std::uint8_t type) {
  // Bit 4 of the type byte marks 16-bit data and its low two bits give the loop type; the byte
  // itself is not kept in the sample.
  sample.Is16Bit = (type >> 4) & 1;
  if (sample.Is16Bit != 0) {
    // The file's counts are bytes, so 16-bit data is halved into frames: for example, 1001 bytes
    // become 500 frames and the odd byte is dropped.
    sample.Length >>= 1;
    sample.LoopStart >>= 1;
    sample.LoopLength >>= 1;
  }
  if (sample.LoopStart >= sample.Length) sample.LoopStart = sample.Length;
  // The sum is taken in 64 bits so that a huge LoopLength cannot wrap. For example, Length 100,
  // LoopStart 90 and LoopLength 20 trim LoopLength to 10.
  if (std::uint64_t{sample.LoopStart} + sample.LoopLength > sample.Length) {
    sample.LoopLength = sample.Length - sample.LoopStart;
  }
  sample.LoopType = type & 3;
  // An unlooped sample then reads as one pass over all of it, from 0 to Length.
  if (sample.LoopType == kNoLoop || sample.LoopLength == 0) {
    sample.LoopType = kNoLoop;
    sample.LoopStart = 0;
    sample.LoopLength = sample.Length;
  }
}

void WidenBytes(std::int16_t* frames, std::uint32_t count) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(frames);
  // Going backwards keeps the unread bytes safe: writing frame i covers bytes 2i and 2i + 1, and
  // those are never below i, the bytes still to be read.
  for (std::uint32_t i = count; i-- > 0;) {
    frames[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] << 8));
  }
}

void FromLittleEndian(std::int16_t* frames, std::uint32_t count) {
  // On little-endian hosts the stored bytes already are the native values, so nothing is done.
  if constexpr (std::endian::native != std::endian::little) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frames);
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto value = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
      frames[i] = static_cast<std::int16_t>(value);
    }
  }
}

void SumDeltas(std::int16_t* frames, std::uint32_t count) {
  // For example, the deltas 0x7FFF and 1 give 0x7FFF and then 0x8000, which is -32768.
  std::uint16_t sum = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    sum = static_cast<std::uint16_t>(sum + static_cast<std::uint16_t>(frames[i]));
    frames[i] = static_cast<std::int16_t>(sum);
  }
}

void DecodeDeltaTable(std::int16_t* frames, std::uint32_t length, const std::int8_t (&table)[16]) {
  const std::uint32_t packed = length / 2 + (length & 1);
  // Byte i is read before frames 2i and 2i + 1 (bytes 4i to 4i + 3) are written, and the
  // bytes still to be read start at 3 x packed + i + 1, past them.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(frames) + std::uint64_t{3} * packed;
  std::uint8_t value = 0;
  for (std::uint32_t i = 0; i < packed; ++i) {
    const std::uint8_t byte = bytes[i];
    // The running value wraps at 8 bits: 120 plus a table entry of 10 gives 130, which reads as
    // -126 and becomes frame -32256.
    value = static_cast<std::uint8_t>(value + table[byte & 15]);
    frames[2 * i] = static_cast<std::int16_t>(static_cast<std::int8_t>(value) * 256);
    value = static_cast<std::uint8_t>(value + table[byte >> 4]);
    frames[2 * i + 1] = static_cast<std::int16_t>(static_cast<std::int8_t>(value) * 256);
  }
}

void PlaceLoopGuard(std::int16_t* frames, const Sample& sample) {
  const std::uint64_t end = std::uint64_t{sample.LoopStart} + sample.LoopLength;
  // A guard is only written when the loop ends at or before Length, and the frames buffer has
  // slots past Length.
  if (end > sample.Length || sample.LoopLength == 0) return;
  if (sample.LoopType == kForwardLoop) {
    frames[end] = frames[sample.LoopStart];
  } else if (sample.LoopType == kPingPongLoop) {
    frames[end] = frames[end - 1];
  }
}

void ReadDeltaTableData(ModuleSource& source, std::uint32_t length, std::int16_t* frames) {
  std::int8_t table[16];
  SourceRead(source, table, sizeof table);
  const std::uint32_t packed = length / 2 + (length & 1);
  SourceRead(source, reinterpret_cast<std::uint8_t*>(frames) + std::uint64_t{3} * packed,
             static_cast<std::int32_t>(packed));
  DecodeDeltaTable(frames, length, table);
}

void ReadSampleData(ModuleSource& source, const Sample& sample, std::int16_t* frames) {
  const std::uint32_t length = sample.Length;
  // Delta-table packing is chosen before the 16-bit flag is looked at. In the 8-bit path, summing
  // the widened deltas in 16 bits equals the 8-bit running sum times 256.
  if (sample.Packing == kDeltaTablePacking) {
    ReadDeltaTableData(source, length, frames);
  } else if (sample.Is16Bit != 0) {
    SourceRead(source, frames, static_cast<std::int32_t>(2 * length));
    FromLittleEndian(frames, length);
    SumDeltas(frames, length);
  } else {
    SourceRead(source, frames, static_cast<std::int32_t>(length));
    WidenBytes(frames, length);
    SumDeltas(frames, length);
  }
  // The guard copies frames that are already decoded, so it must come last.
  PlaceLoopGuard(frames, sample);
}

}  // namespace player
