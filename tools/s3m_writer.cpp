// Writes S3M modules from their description in code: the header and its tables first, then the
// instrument headers, the packed patterns and the sample data, each on a 16-byte boundary.
#include "tools/s3m_writer.h"

#include <algorithm>

#include "tools/image_bytes.h"

namespace tools {
namespace {

constexpr std::size_t kTitleBytes = 28;
constexpr std::size_t kHeaderBytes = 0x60;  // the header and the 32 channel settings
constexpr std::size_t kInstrumentBytes = 0x50;
constexpr std::size_t kFileNameBytes = 12;
constexpr std::uint8_t kDefaultPanningFollows = 252;
constexpr std::uint8_t kOrderEnd = 255;
constexpr std::uint8_t kOrderSkip = 254;

// Pads `out` with zeros to the next 16-byte boundary and returns that offset.
std::size_t AlignToParagraph(std::vector<std::uint8_t>& out) {
  out.resize((out.size() + 15) / 16 * 16);
  return out.size();
}

std::uint16_t Paragraph(std::size_t offset) { return static_cast<std::uint16_t>(offset / 16); }

// The sample's data bytes: 8-bit frames keep their high byte, 16-bit ones are stored
// little-endian; unsigned data has its sign bit flipped; a stereo sample stores its left
// channel, then its right one.
std::vector<std::uint8_t> SampleBytes(const S3mSample& sample, bool signed_data) {
  if (sample.Data) return *sample.Data;
  std::vector<std::int16_t> ordered;
  if (sample.Stereo) {
    for (std::size_t side = 0; side < 2; ++side)
      for (std::size_t i = side; i < sample.Frames.size(); i += 2) ordered.push_back(sample.Frames[i]);
  } else {
    ordered = sample.Frames;
  }
  std::vector<std::uint8_t> bytes;
  for (std::int16_t frame : ordered) {
    if (sample.SixteenBit) {
      const auto word = static_cast<std::uint16_t>(static_cast<std::uint16_t>(frame) ^ (signed_data ? 0 : 0x8000));
      bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    } else {
      const auto byte = static_cast<std::uint8_t>(static_cast<std::uint16_t>(frame) >> 8);
      bytes.push_back(static_cast<std::uint8_t>(byte ^ (signed_data ? 0 : 0x80)));
    }
  }
  return bytes;
}

// Fills the 80-byte header at `at`, all but the sample's data pointer.
void PutInstrument(std::vector<std::uint8_t>& out, std::size_t at, const S3mInstrument& slot, std::size_t data_bytes) {
  if (const auto* sample = std::get_if<S3mSample>(&slot)) {
    const std::size_t frame_bytes = (sample->SixteenBit ? 2u : 1u) * (sample->Stereo ? 2u : 1u);
    out[at] = sample->TypeField.value_or(1);
    PutText(out, at + 0x01, sample->FileName, kFileNameBytes);
    PutLe32(out, at + 0x10, sample->LengthField.value_or(static_cast<std::uint32_t>(data_bytes / frame_bytes)));
    PutLe32(out, at + 0x14, sample->LoopStartField.value_or(sample->LoopStart));
    PutLe32(out, at + 0x18, sample->LoopEndField.value_or(sample->LoopEnd));
    out[at + 0x1C] = sample->Volume;
    out[at + 0x1E] = sample->Pack;
    out[at + 0x1F] = sample->FlagsField.value_or(
        static_cast<std::uint8_t>((sample->Loop ? 1 : 0) | (sample->Stereo ? 2 : 0) | (sample->SixteenBit ? 4 : 0)));
    PutLe32(out, at + 0x20, sample->C2Speed);
    PutText(out, at + 0x30, sample->Name, kTitleBytes);
    PutTag(out, at + 0x4C, "SCRS");
  } else if (const auto* adlib = std::get_if<S3mAdlib>(&slot)) {
    out[at] = adlib->Type;
    PutText(out, at + 0x01, adlib->FileName, kFileNameBytes);
    std::copy(adlib->Operators.begin(), adlib->Operators.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 0x10));
    out[at + 0x1C] = adlib->Volume;
    PutLe32(out, at + 0x20, adlib->C2Speed);
    PutText(out, at + 0x30, adlib->Name, kTitleBytes);
    PutTag(out, at + 0x4C, "SCRI");
  } else {
    PutText(out, at + 0x30, std::get<S3mEmptySlot>(slot).Name, kTitleBytes);
  }
}

// The rows of a pattern, packed: each cell with something in it behind its channel and flags,
// a zero byte after each row.
std::vector<std::uint8_t> PackPattern(const S3mPattern& pattern) {
  if (pattern.Packed) return *pattern.Packed;
  std::vector<std::uint8_t> packed;
  for (std::size_t row = 0; row < kS3mRows; ++row) {
    for (std::size_t channel = 0; channel < kS3mChannels; ++channel) {
      const std::size_t index = row * kS3mChannels + channel;
      if (index >= pattern.Cells.size()) break;
      const S3mCell& cell = pattern.Cells[index];
      std::uint8_t what = 0;
      if (cell.Note != 255 || cell.Instrument != 0) what |= 0x20;
      if (cell.Volume != 255) what |= 0x40;
      if (cell.Effect != 0 || cell.Parameter != 0) what |= 0x80;
      if (what == 0) continue;
      packed.push_back(static_cast<std::uint8_t>(what | channel));
      if (what & 0x20) packed.insert(packed.end(), {cell.Note, cell.Instrument});
      if (what & 0x40) packed.push_back(cell.Volume);
      if (what & 0x80) packed.insert(packed.end(), {cell.Effect, cell.Parameter});
    }
    packed.push_back(0);
  }
  return packed;
}

}  // namespace

std::uint8_t S3mNote(int octave, int semitone) {
  if (octave < 0 || octave > 9 || semitone < 0 || semitone > 11) return 255;
  return static_cast<std::uint8_t>(octave << 4 | semitone);
}

std::array<std::uint8_t, kS3mChannels> S3mDefaultChannelSettings() {
  std::array<std::uint8_t, kS3mChannels> settings{};
  for (std::size_t i = 0; i < kS3mChannels; ++i)
    settings[i] = static_cast<std::uint8_t>(i >= 16 ? 255 : i % 2 == 0 ? i / 2 : 8 + i / 2);
  return settings;
}

std::array<std::uint8_t, kS3mChannels> S3mDefaultPanning() {
  std::array<std::uint8_t, kS3mChannels> panning{};
  for (std::size_t i = 0; i < kS3mChannels; ++i) panning[i] = i % 2 == 0 ? 0x23 : 0x2C;
  return panning;
}

S3mCell& CellAt(S3mModule& module, std::size_t pattern, int row, int channel) {
  if (module.Patterns.size() <= pattern) module.Patterns.resize(pattern + 1);
  S3mPattern& target = module.Patterns[pattern];
  target.Cells.resize(std::max<std::size_t>(target.Cells.size(), kS3mRows * kS3mChannels));
  return target.Cells.at(static_cast<std::size_t>(row) * kS3mChannels + static_cast<std::size_t>(channel));
}

S3mImage WriteS3m(const S3mModule& module) {
  S3mImage image;
  std::vector<std::uint8_t>& bytes = image.Bytes;

  // Scream Tracker stores an even number of orders; an odd list gets an end marker more.
  std::vector<std::uint8_t> orders = module.Orders;
  if (orders.size() % 2 != 0) orders.push_back(kOrderEnd);
  std::size_t pattern_count = module.Patterns.size();
  for (std::uint8_t order : orders)
    if (order != kOrderEnd && order != kOrderSkip) pattern_count = std::max<std::size_t>(pattern_count, order + 1u);
  const std::size_t instrument_count = module.Instruments.size();

  bytes.resize(kHeaderBytes);
  PutText(bytes, 0x00, module.Title, kTitleBytes);
  bytes[0x1C] = 0x1A;
  bytes[0x1D] = 16;  // the file type of a Scream Tracker 3 module
  PutLe16(bytes, 0x20, module.OrderCount.value_or(static_cast<std::uint16_t>(orders.size())));
  PutLe16(bytes, 0x22, module.InstrumentCount.value_or(static_cast<std::uint16_t>(instrument_count)));
  PutLe16(bytes, 0x24, module.PatternCount.value_or(static_cast<std::uint16_t>(pattern_count)));
  PutLe16(bytes, 0x26, module.Flags);
  PutLe16(bytes, 0x28, module.Version);
  PutLe16(bytes, 0x2A, module.SampleFormat);
  PutTag(bytes, 0x2C, "SCRM");
  bytes[0x30] = module.GlobalVolume;
  bytes[0x31] = module.Speed;
  bytes[0x32] = module.Tempo;
  bytes[0x33] = static_cast<std::uint8_t>((module.Stereo ? 0x80 : 0) | (module.MasterVolume & 0x7F));
  bytes[0x34] = module.UltraClick;
  bytes[0x35] = module.DefaultPanning ? kDefaultPanningFollows : 0;
  PutLe16(bytes, 0x3E, module.Special);
  std::copy(module.ChannelSettings.begin(), module.ChannelSettings.end(), bytes.begin() + 0x40);

  image.OrdersAt = bytes.size();
  bytes.insert(bytes.end(), orders.begin(), orders.end());
  const std::size_t instrument_pointers_at = bytes.size();
  bytes.resize(bytes.size() + 2 * instrument_count);
  const std::size_t pattern_pointers_at = bytes.size();
  bytes.resize(bytes.size() + 2 * pattern_count);
  if (module.DefaultPanning) bytes.insert(bytes.end(), module.Panning.begin(), module.Panning.end());

  // The instrument headers come first, their data pointers filled in once the data has a place.
  const bool signed_data = module.SampleFormat == 1;
  std::vector<std::vector<std::uint8_t>> data(instrument_count);
  for (std::size_t i = 0; i < instrument_count; ++i) {
    const S3mInstrument& slot = module.Instruments[i];
    if (const auto* sample = std::get_if<S3mSample>(&slot)) data[i] = SampleBytes(*sample, signed_data);
    const std::size_t at = AlignToParagraph(bytes);
    image.InstrumentAt.push_back(at);
    PutLe16(bytes, instrument_pointers_at + 2 * i, Paragraph(at));
    bytes.resize(at + kInstrumentBytes);
    PutInstrument(bytes, at, slot, data[i].size());
  }

  const S3mPattern empty;
  for (std::size_t p = 0; p < pattern_count; ++p) {
    const std::vector<std::uint8_t> packed = PackPattern(p < module.Patterns.size() ? module.Patterns[p] : empty);
    const std::size_t at = AlignToParagraph(bytes);
    image.PatternAt.push_back(at);
    PutLe16(bytes, pattern_pointers_at + 2 * p, Paragraph(at));
    bytes.resize(at + 2);
    PutLe16(bytes, at, static_cast<std::uint16_t>(packed.size() + 2));
    bytes.insert(bytes.end(), packed.begin(), packed.end());
  }

  // The data pointer counts paragraphs in 3 bytes: the high byte at 0x0D, the low word at 0x0E.
  for (std::size_t i = 0; i < instrument_count; ++i) {
    if (!std::holds_alternative<S3mSample>(module.Instruments[i])) {
      image.SampleDataAt.push_back(0);
      continue;
    }
    const std::size_t at = AlignToParagraph(bytes);
    image.SampleDataAt.push_back(at);
    const std::size_t header = image.InstrumentAt[i];
    bytes[header + 0x0D] = static_cast<std::uint8_t>(at / 16 >> 16 & 0xFF);
    PutLe16(bytes, header + 0x0E, static_cast<std::uint16_t>(at / 16 & 0xFFFF));
    bytes.insert(bytes.end(), data[i].begin(), data[i].end());
  }

  if (module.TruncateAt && *module.TruncateAt < bytes.size()) bytes.resize(*module.TruncateAt);
  return image;
}

}  // namespace tools
