// Writes XM modules from their description in code: the bytes of each part, laid out in the
// order of the module's version.
#include "xm_writer.h"

#include <algorithm>

#include "tools/image_bytes.h"

#include "engine/model/fixed_point.h"
#include "engine/model/xm_format.h"

namespace tools {
namespace {

using player::PutLe16;
using player::PutLe32;

// These are the default header sizes, used when an instrument sets no HeaderSize, chosen by
// whether it has samples.
constexpr std::uint32_t kInstrumentWithSamples = 263;
constexpr std::uint32_t kInstrumentWithout = 29;

// Appends the first `size` bytes of `image`, padded with zeros when it is shorter.
void AppendPrefix(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& image, std::size_t size) {
  const std::size_t copied = std::min(size, image.size());
  out.insert(out.end(), image.begin(), image.begin() + static_cast<std::ptrdiff_t>(copied));
  // Pads with zeros when `size` exceeds the image, so a size field larger than the built header
  // still writes exactly `size` bytes.
  out.resize(out.size() + (size - copied), 0);
}

std::vector<std::uint8_t> PackCells(const std::vector<XmCell>& cells) {
  std::vector<std::uint8_t> packed;
  for (const XmCell& cell : cells) {
    const std::uint8_t fields[5] = {cell.Note, cell.Instrument, cell.Volume, cell.Effect, cell.Parameter};
    // A note byte with bit 7 set would be read as a mask byte, so such a cell always goes behind a
    // mask even when all fields are set. An empty `cells` vector gives no bytes, which is a packed
    // size of 0.
    const bool whole = cell.Note < 0x80 && std::all_of(fields, fields + 5, [](std::uint8_t f) { return f != 0; });
    if (whole) {
      packed.insert(packed.end(), fields, fields + 5);
      continue;
    }
    std::uint8_t mask = 0x80;
    for (int f = 0; f < 5; ++f) {
      if (fields[f] != 0) mask = static_cast<std::uint8_t>(mask | 1 << f);
    }
    packed.push_back(mask);
    for (int f = 0; f < 5; ++f) {
      if (fields[f] != 0) packed.push_back(fields[f]);
    }
  }
  return packed;
}

// In the 4-bit form there is one nibble per frame, so the nibble count is the frame count.
std::uint32_t FrameCount(const XmSample& sample) {
  return static_cast<std::uint32_t>(sample.Encoding == XmEncoding::kDeltaTable4 ? sample.Nibbles.size()
                                                                                : sample.Frames.size());
}

std::vector<std::uint8_t> EncodeSample(const XmSample& sample) {
  // Explicit data bytes are written unchanged, ignoring Encoding and the frames.
  if (sample.Data) return *sample.Data;
  std::vector<std::uint8_t> data;
  switch (sample.Encoding) {
    case XmEncoding::kDelta8: {
      std::uint8_t previous = 0;
      for (std::int16_t frame : sample.Frames) {
        // Only the high byte is kept: frame 0x1234 gives 0x12 and -256 (0xFF00) gives 0xFF. Deltas
        // then wrap modulo 256.
        const auto value = static_cast<std::uint8_t>(static_cast<std::uint16_t>(frame) >> 8);
        data.push_back(static_cast<std::uint8_t>(value - previous));
        previous = value;
      }
      break;
    }
    case XmEncoding::kDelta16: {
      std::uint16_t previous = 0;
      for (std::int16_t frame : sample.Frames) {
        const auto value = static_cast<std::uint16_t>(frame);
        const auto delta = static_cast<std::uint16_t>(value - previous);
        // Frames 100, 50 give deltas 100 and 0xFFCE (-50), stored low byte first as 0x64, 0x00,
        // 0xCE, 0xFF.
        data.push_back(static_cast<std::uint8_t>(delta & 0xFF));
        data.push_back(static_cast<std::uint8_t>(delta >> 8));
        previous = value;
      }
      break;
    }
    case XmEncoding::kDeltaTable4: {
      // The 16 table bytes come first, then two indices per byte with the first in the low nibble.
      // Nibbles {3, 5, 7} give 0x53, 0x07, and the odd last index gets a zero high nibble.
      for (std::int8_t delta : sample.DeltaTable) data.push_back(static_cast<std::uint8_t>(delta));
      for (std::size_t i = 0; i < sample.Nibbles.size(); i += 2) {
        const std::uint8_t low = sample.Nibbles[i] & 15;
        const std::uint8_t high = i + 1 < sample.Nibbles.size() ? sample.Nibbles[i + 1] & 15 : 0;
        data.push_back(static_cast<std::uint8_t>(low | high << 4));
      }
      break;
    }
  }
  return data;
}

std::vector<std::uint8_t> SampleHeader(const XmSample& sample) {
  const bool wide = sample.Encoding == XmEncoding::kDelta16;
  const std::uint32_t unit = wide ? 2 : 1;
  std::vector<std::uint8_t> header(player::kSampleHeaderBytes, 0);
  // Lengths are in bytes, so 16-bit data doubles them: 1000 frames give 2000. Each field can be
  // replaced with its override as written.
  PutLe32(header.data(), sample.LengthField.value_or(FrameCount(sample) * unit));
  PutLe32(header.data() + 4, sample.LoopStartField.value_or(sample.LoopStart * unit));
  PutLe32(header.data() + 8, sample.LoopLengthField.value_or(sample.LoopLength * unit));
  header[12] = sample.Volume;
  header[13] = static_cast<std::uint8_t>(sample.Finetune);
  // The low two bits hold the loop type and 0x10 marks 16-bit data; TypeField replaces the whole
  // byte.
  header[14] = sample.TypeField.value_or(static_cast<std::uint8_t>((sample.LoopType & 3) | (wide ? 0x10 : 0)));
  header[15] = sample.Panning;
  header[16] = static_cast<std::uint8_t>(sample.RelativeNote);
  // The packing byte is 0xAD only for the 4-bit table form and 0 otherwise, unless PackingField
  // overrides it.
  header[17] = sample.PackingField.value_or(sample.Encoding == XmEncoding::kDeltaTable4 ? 0xAD : 0);
  PutText(header, 18, sample.Name, 22);
  return header;
}

std::vector<std::uint8_t> InstrumentHeader(const XmInstrument& instrument, std::uint32_t size) {
  // The buffer holds at least 263 bytes so every fixed offset up to the fadeout at 239 fits, even
  // when `size` is smaller. The caller cuts the result to `size`.
  std::vector<std::uint8_t> header(std::max<std::size_t>(size, kInstrumentWithSamples), 0);
  PutLe32(header.data(), size);
  PutText(header, 4, instrument.Name, 22);
  header[26] = instrument.Type;
  PutLe16(header.data() + 27, instrument.SampleCount.value_or(static_cast<std::uint16_t>(instrument.Samples.size())));
  PutLe32(header.data() + 29, instrument.SampleHeaderSize);
  // The keymap fills bytes 33 to 128; each envelope point takes 4 bytes (tick, then value), the
  // volume envelope from 129 and the panning envelope from 177.
  std::copy(instrument.Keymap.begin(), instrument.Keymap.end(), header.begin() + 33);
  for (int p = 0; p < 12; ++p) {
    PutLe16(header.data() + 129 + 4 * p, instrument.VolumeEnvelope[p].Tick);
    PutLe16(header.data() + 131 + 4 * p, instrument.VolumeEnvelope[p].Value);
    PutLe16(header.data() + 177 + 4 * p, instrument.PanningEnvelope[p].Tick);
    PutLe16(header.data() + 179 + 4 * p, instrument.PanningEnvelope[p].Value);
  }
  // These 14 bytes are copied as set, with no type or count derived from the points, so a test can
  // write inconsistent values.
  const std::uint8_t counts[14] = {instrument.VolumePoints,     instrument.PanningPoints,  instrument.VolumeSustain,
                                   instrument.VolumeLoopStart,  instrument.VolumeLoopEnd,  instrument.PanningSustain,
                                   instrument.PanningLoopStart, instrument.PanningLoopEnd, instrument.VolumeType,
                                   instrument.PanningType,      instrument.VibratoType,    instrument.VibratoSweep,
                                   instrument.VibratoDepth,     instrument.VibratoRate};
  std::copy(counts, counts + 14, header.begin() + 225);
  // With the fadeout word the fields end at 241; any bytes after it up to `size` stay zero.
  PutLe16(header.data() + 239, instrument.Fadeout);
  return header;
}

// The data of each of the instrument's samples, in order.
void WriteSampleData(XmImage& image, const XmInstrument& instrument) {
  for (const XmSample& sample : instrument.Samples) {
    // Records where each sample's data begins, in the same order as SampleHeaderAt.
    image.SampleDataAt.push_back(image.Bytes.size());
    const std::vector<std::uint8_t> data = EncodeSample(sample);
    image.Bytes.insert(image.Bytes.end(), data.begin(), data.end());
  }
}

// Each instrument header with its sample headers, and its sample data after them when
// `with_data`.
void WriteInstruments(XmImage& image, const XmModule& module, bool with_data) {
  for (const XmInstrument& instrument : module.Instruments) {
    image.InstrumentAt.push_back(image.Bytes.size());
    // HeaderSize both sets the size field and sets how many bytes are written, so a test can cut
    // or extend the header.
    const std::uint32_t size =
        instrument.HeaderSize.value_or(instrument.Samples.empty() ? kInstrumentWithout : kInstrumentWithSamples);
    AppendPrefix(image.Bytes, InstrumentHeader(instrument, size), size);
    for (const XmSample& sample : instrument.Samples) {
      image.SampleHeaderAt.push_back(image.Bytes.size());
      // Writes SampleHeaderSize bytes, capped at the full header, so SampleHeaderSize 20 stores
      // only the first 20 bytes of each sample header.
      AppendPrefix(image.Bytes, SampleHeader(sample),
                   std::min<std::size_t>(instrument.SampleHeaderSize, player::kSampleHeaderBytes));
    }
    // With `with_data` false, as in the old layout, the data is written later, after the patterns.
    if (with_data) WriteSampleData(image, instrument);
  }
}

}  // namespace

XmCell& CellAt(XmModule& module, std::size_t pattern, std::uint16_t row, std::uint16_t channel) {
  // Missing patterns up to `pattern` are added with their defaults.
  if (module.Patterns.size() <= pattern) module.Patterns.resize(pattern + 1);
  XmPattern& target = module.Patterns[pattern];
  // Only the low byte of the channel word counts, so Channels 0x0104 gives 4 channels per row.
  const std::size_t channels = module.Channels & 0xFF;
  // Rows only grows: on a default 64-row pattern, row 10 keeps 64 rows, while row 70 raises it to
  // 71.
  target.Rows = std::max<std::uint16_t>(target.Rows, static_cast<std::uint16_t>(row + 1));
  // Cells are added up to Rows x channels and never removed, so cells already set keep their
  // values.
  target.Cells.resize(std::max<std::size_t>(target.Cells.size(), target.Rows * channels));
  return target.Cells.at(row * channels + channel);
}

XmImage WriteXm(const XmModule& module) {
  XmImage image;
  // The header is built at full size and only kHeaderSizeAt + HeaderSize bytes of it are kept, 60
  // + 276 by default.
  std::vector<std::uint8_t> header(player::kModuleHeaderBytes, 0);
  PutText(header, 0, module.IdText, 17);
  PutText(header, player::kTitleAt, module.Name, player::kTitleBytes);
  header[37] = 0x1A;
  PutText(header, 38, module.Tracker, 20);
  PutLe16(header.data() + player::kVersionAt, module.Version);
  PutLe32(header.data() + player::kHeaderSizeAt, module.HeaderSize);
  PutLe16(header.data() + player::kSongLengthAt,
          module.SongLength.value_or(static_cast<std::uint16_t>(module.Orders.size())));
  PutLe16(header.data() + player::kRestartAt, module.Restart);
  PutLe16(header.data() + player::kChannelsAt, module.Channels);
  PutLe16(header.data() + player::kPatternCountAt,
          module.PatternCount.value_or(static_cast<std::uint16_t>(module.Patterns.size())));
  PutLe16(header.data() + player::kInstrumentCountAt,
          module.InstrumentCount.value_or(static_cast<std::uint16_t>(module.Instruments.size())));
  PutLe16(header.data() + player::kFlagsAt, module.Flags);
  PutLe16(header.data() + player::kSpeedAt, module.Speed);
  PutLe16(header.data() + player::kTempoAt, module.Tempo);
  // At most 256 orders fit the table; SongLength still defaults to the full count.
  for (std::size_t i = 0; i < module.Orders.size() && i < 256; ++i)
    header[player::kOrderTableAt + i] = module.Orders[i];
  AppendPrefix(image.Bytes, header, player::kHeaderSizeAt + module.HeaderSize);

  // In versions 0x0102 and 0x0103 the instruments and their sample headers come before the
  // patterns, and all sample data comes after them.
  const bool old_layout = module.Version == 0x0102 || module.Version == 0x0103;
  if (old_layout) WriteInstruments(image, module, false);
  for (const XmPattern& pattern : module.Patterns) {
    image.PatternAt.push_back(image.Bytes.size());
    // Explicit packed bytes replace the cells, and PackedSize can make the size field disagree
    // with the bytes written.
    const std::vector<std::uint8_t> packed = pattern.Packed ? *pattern.Packed : PackCells(pattern.Cells);
    const std::uint16_t packed_size = pattern.PackedSize.value_or(static_cast<std::uint16_t>(packed.size()));
    std::vector<std::uint8_t> pattern_header;
    if (module.Version == 0x0102) {
      pattern_header.assign(8, 0);
      // Version 0x0102 stores rows minus one in a single byte: 64 rows are stored as 63.
      pattern_header[5] = static_cast<std::uint8_t>(pattern.Rows - 1);
      PutLe16(pattern_header.data() + 6, packed_size);
    } else {
      pattern_header.assign(9, 0);
      PutLe16(pattern_header.data() + 5, pattern.Rows);
      PutLe16(pattern_header.data() + 7, packed_size);
    }
    // The length field is written last so that by default it equals the header just built, 8 or 9
    // bytes.
    PutLe32(pattern_header.data(), pattern.HeaderLength.value_or(static_cast<std::uint32_t>(pattern_header.size())));
    pattern_header[4] = pattern.PackingType;
    image.Bytes.insert(image.Bytes.end(), pattern_header.begin(), pattern_header.end());
    image.Bytes.insert(image.Bytes.end(), packed.begin(), packed.end());
  }
  // The old layout has already written the instrument headers, so only the sample data remains, in
  // instrument order.
  if (old_layout) {
    for (const XmInstrument& instrument : module.Instruments) WriteSampleData(image, instrument);
  } else {
    WriteInstruments(image, module, true);
  }
  return image;
}

}  // namespace tools
