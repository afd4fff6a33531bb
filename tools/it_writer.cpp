// Writes IT modules from their description in code: the header and its tables first, then the
// extra bytes and the message, the instruments, the sample headers, the packed patterns and the
// sample data, one after the other.
#include "tools/it_writer.h"

#include <algorithm>

#include "tools/image_bytes.h"

namespace tools {
namespace {

// The header fields, then the channel pans copied to 0x40 and the channel volumes to 0x80, end
// here; the order list is appended right after.
constexpr std::size_t kHeaderBytes = 0xC0;  // the header and the channel pans and volumes
constexpr std::size_t kNameBytes = 26;
constexpr std::size_t kFileNameBytes = 12;
constexpr std::size_t kEnvelopeBytes = 82;
// In the current layout the volume, panning and pitch envelopes sit back to back at 0x130, 0x182
// and 0x1D4. In the old layout the 200-byte volume table runs from 0x130 to 0x1F8 (304 + 200 =
// 504), where the old node pairs begin.
constexpr std::size_t kVolumeEnvelopeAt = 0x130;
constexpr std::size_t kOldTableBytes = 200;
constexpr std::size_t kOldNodesAt = 0x1F8;
// Fills every table entry and node byte that no node writes.
constexpr std::uint8_t kOldEnvelopeEnd = 0xFF;

// Pointers and offsets in the image are 32-bit fields, so positions are narrowed to fit them.
std::uint32_t Offset(std::size_t at) { return static_cast<std::uint32_t>(at); }

// For example, a 16-bit stereo sample takes 2 × 2 = 4 bytes a frame.
std::size_t FrameBytes(const ItSample& sample) { return (sample.SixteenBit ? 2u : 1u) * (sample.Stereo ? 2u : 1u); }

// The sample's data bytes: each channel's block (left, then right in a stereo sample) of 8-bit
// or 16-bit values, delta-encoded and flipped to unsigned as the convert flags say.
std::vector<std::uint8_t> SampleBytes(const ItSample& sample) {
  // Bytes given outright are used as they are, and the convert flags are not applied to them.
  if (sample.Data) return *sample.Data;
  const bool signed_data = (sample.Convert & kItConvertSigned) != 0;
  const bool big_endian = (sample.Convert & kItConvertBigEndian) != 0;
  const bool delta = (sample.Convert & kItConvertDelta) != 0;
  const std::size_t channels = sample.Stereo ? 2 : 1;
  std::vector<std::uint8_t> bytes;
  for (std::size_t side = 0; side < channels; ++side) {
    // Each channel block starts its deltas from 0 again, so the right block does not continue from
    // the left one's last value.
    std::uint16_t previous = 0;
    // Frames are interleaved left, right, so stepping by `channels` from `side` picks out one
    // channel.
    for (std::size_t i = side; i < sample.Frames.size(); i += channels) {
      const auto frame = static_cast<std::uint16_t>(sample.Frames[i]);
      if (sample.SixteenBit) {
        // The difference wraps modulo 65536: frame 100 after 300 is written as 0xFF38.
        auto word = static_cast<std::uint16_t>(delta ? frame - previous : frame);
        // Unsigned data flips the top bit, so 0 becomes 0x8000 and -32768 becomes 0.
        if (!signed_data) word ^= 0x8000;
        const auto low = static_cast<std::uint8_t>(word & 0xFF);
        const auto high = static_cast<std::uint8_t>(word >> 8);
        bytes.insert(bytes.end(), big_endian ? std::initializer_list<std::uint8_t>{high, low}
                                             : std::initializer_list<std::uint8_t>{low, high});
      } else {
        // An 8-bit sample keeps the high byte of each 16-bit frame: 0x1234 is written as 0x12.
        const auto value = static_cast<std::uint8_t>(frame >> 8);
        auto byte = static_cast<std::uint8_t>(delta ? value - previous : value);
        if (!signed_data) byte ^= 0x80;
        bytes.push_back(byte);
      }
      // Deltas are taken between the values before encoding, not between the written bytes; for
      // 8-bit that is the kept high byte.
      previous = sample.SixteenBit ? frame : static_cast<std::uint16_t>(frame >> 8);
    }
  }
  return bytes;
}

// The 82 bytes at `at`: flags, node count, loop and sustain loop, 25 nodes of (value, tick).
void PutEnvelope(std::vector<std::uint8_t>& out, std::size_t at, const ItEnvelope& envelope) {
  out[at] = envelope.Flags;
  // A given NodeCount is written as it stands, even when it differs from the number of nodes
  // written.
  out[at + 1] = envelope.NodeCount.value_or(static_cast<std::uint8_t>(envelope.Nodes.size()));
  out[at + 2] = envelope.LoopBegin;
  out[at + 3] = envelope.LoopEnd;
  out[at + 4] = envelope.SustainBegin;
  out[at + 5] = envelope.SustainEnd;
  // Nodes past kItEnvelopeNodes are dropped. Each takes three bytes from offset 6: a value byte,
  // then a little-endian 16-bit tick.
  for (std::size_t i = 0; i < std::min(envelope.Nodes.size(), kItEnvelopeNodes); ++i) {
    out[at + 6 + 3 * i] = static_cast<std::uint8_t>(envelope.Nodes[i].Value);
    PutLe16(out, at + 7 + 3 * i, envelope.Nodes[i].Tick);
  }
}

// The old layout's volume table: the value at each tick up to the last node, the nodes joined
// by straight lines, then the end marker.
std::array<std::uint8_t, kOldTableBytes> OldVolumeTable(const ItEnvelope& envelope) {
  std::array<std::uint8_t, kOldTableBytes> table;
  // Ticks after the last node, and the whole table when there are no nodes, keep the end marker.
  table.fill(kOldEnvelopeEnd);
  const std::size_t count = std::min(envelope.Nodes.size(), kItEnvelopeNodes);
  for (std::size_t tick = 0; tick < kOldTableBytes && count > 0; ++tick) {
    std::size_t next = 0;
    while (next < count && envelope.Nodes[next].Tick < tick) ++next;
    // Every node lies before this tick: the envelope is over, and the rest stays 0xFF.
    if (next == count) break;
    const ItEnvelopeNode& to = envelope.Nodes[next];
    // A tick before the first node, or on a node, takes that node's value outright.
    if (next == 0 || to.Tick == tick) {
      table[tick] = static_cast<std::uint8_t>(to.Value);
      continue;
    }
    const ItEnvelopeNode& from = envelope.Nodes[next - 1];
    const int span = to.Tick - from.Tick;
    // Here from.Tick < tick < to.Tick, so span is at least 2. The division truncates toward zero:
    // from (0, 64) to (10, 0), tick 3 gives 64 + (-64 × 3) / 10 = 64 - 19 = 45.
    const int value = from.Value + (to.Value - from.Value) * (static_cast<int>(tick) - from.Tick) / span;
    table[tick] = static_cast<std::uint8_t>(value);
  }
  return table;
}

// The old layout's node list: pairs of (tick, value), with unused pairs left at 0xFF.
std::array<std::uint8_t, 2 * kItEnvelopeNodes> OldNodes(const ItEnvelope& envelope) {
  std::array<std::uint8_t, 2 * kItEnvelopeNodes> nodes;
  nodes.fill(kOldEnvelopeEnd);
  for (std::size_t i = 0; i < std::min(envelope.Nodes.size(), kItEnvelopeNodes); ++i) {
    // Only the tick's low byte fits, so tick 300 is written as 44.
    nodes[2 * i] = static_cast<std::uint8_t>(envelope.Nodes[i].Tick & 0xFF);
    nodes[2 * i + 1] = static_cast<std::uint8_t>(envelope.Nodes[i].Value);
  }
  return nodes;
}

// Two bytes a key, the note and then the sample it plays.
void PutKeyboard(std::vector<std::uint8_t>& out, std::size_t at, const std::array<ItKey, kItKeys>& keyboard) {
  for (std::size_t i = 0; i < kItKeys; ++i) {
    out[at + 2 * i] = keyboard[i].Note;
    out[at + 2 * i + 1] = keyboard[i].Sample;
  }
}

// Fills the 554 bytes at `at`.
void PutInstrument(std::vector<std::uint8_t>& out, std::size_t at, const ItInstrument& instrument,
                   ItInstrumentLayout layout) {
  // The tag, the file name, the name and the keyboard sit at the same places in both layouts.
  PutTag(out, at, "IMPI");
  PutText(out, at + 0x04, instrument.FileName, kFileNameBytes);
  PutText(out, at + 0x20, instrument.Name, kNameBytes);
  PutKeyboard(out, at + 0x40, instrument.Keyboard);
  // The old layout holds only a volume envelope: its flags and loop points lie inline at
  // 0x11–0x15, followed by the table and node pairs. Panning and pitch are not written.
  if (layout == ItInstrumentLayout::kOld) {
    const ItEnvelope& volume = instrument.Volume;
    out[at + 0x11] = volume.Flags;
    out[at + 0x12] = volume.LoopBegin;
    out[at + 0x13] = volume.LoopEnd;
    out[at + 0x14] = volume.SustainBegin;
    out[at + 0x15] = volume.SustainEnd;
    PutLe16(out, at + 0x18, instrument.Fadeout);
    out[at + 0x1A] = instrument.NewNoteAction;
    out[at + 0x1B] = instrument.DuplicateCheckType;
    PutLe16(out, at + 0x1C, instrument.TrackerVersion);
    out[at + 0x1E] = instrument.SampleCount;
    // A table or node list given in the instrument replaces the one computed from its volume
    // envelope.
    const auto table = instrument.OldVolumeTable.value_or(OldVolumeTable(volume));
    std::copy(table.begin(), table.end(), out.begin() + static_cast<std::ptrdiff_t>(at + kVolumeEnvelopeAt));
    const auto nodes = instrument.OldNodes.value_or(OldNodes(volume));
    std::copy(nodes.begin(), nodes.end(), out.begin() + static_cast<std::ptrdiff_t>(at + kOldNodesAt));
    return;
  }
  out[at + 0x11] = instrument.NewNoteAction;
  out[at + 0x12] = instrument.DuplicateCheckType;
  out[at + 0x13] = instrument.DuplicateCheckAction;
  PutLe16(out, at + 0x14, instrument.Fadeout);
  out[at + 0x16] = static_cast<std::uint8_t>(instrument.PitchPanSeparation);
  out[at + 0x17] = instrument.PitchPanCenter;
  out[at + 0x18] = instrument.GlobalVolume;
  out[at + 0x19] = instrument.DefaultPan;
  out[at + 0x1A] = instrument.RandomVolume;
  out[at + 0x1B] = instrument.RandomPan;
  PutLe16(out, at + 0x1C, instrument.TrackerVersion);
  out[at + 0x1E] = instrument.SampleCount;
  out[at + 0x3A] = instrument.FilterCutoff;
  out[at + 0x3B] = instrument.FilterResonance;
  out[at + 0x3C] = instrument.MidiChannel;
  out[at + 0x3D] = instrument.MidiProgram;
  PutLe16(out, at + 0x3E, instrument.MidiBank);
  // The three envelopes follow each other at 82-byte steps.
  PutEnvelope(out, at + kVolumeEnvelopeAt, instrument.Volume);
  PutEnvelope(out, at + kVolumeEnvelopeAt + kEnvelopeBytes, instrument.Panning);
  PutEnvelope(out, at + kVolumeEnvelopeAt + 2 * kEnvelopeBytes, instrument.Pitch);
}

// Fills the 80-byte header at `at`, all but the data pointer.
void PutSample(std::vector<std::uint8_t>& out, std::size_t at, const ItSample& sample, std::size_t data_bytes) {
  PutTag(out, at, "IMPS");
  PutText(out, at + 0x04, sample.FileName, kFileNameBytes);
  out[at + 0x11] = sample.GlobalVolume;
  // The has-data bit is set only when there are data bytes; every other bit comes from the
  // sample's own switches.
  const auto flags = static_cast<std::uint8_t>(
      (data_bytes > 0 ? kItSampleHasData : 0) | (sample.SixteenBit ? kItSample16Bit : 0) |
      (sample.Stereo ? kItSampleStereo : 0) | (sample.Compressed ? kItSampleCompressed : 0) |
      (sample.Loop ? kItSampleLoop : 0) | (sample.SustainLoop ? kItSampleSustainLoop : 0) |
      (sample.PingPong ? kItSamplePingPong : 0) | (sample.PingPongSustain ? kItSamplePingPongSustain : 0));
  // A given FlagsField replaces the whole computed byte.
  out[at + 0x12] = sample.FlagsField.value_or(flags);
  out[at + 0x13] = sample.Volume;
  PutText(out, at + 0x14, sample.Name, kNameBytes);
  out[at + 0x2E] = sample.Convert;
  out[at + 0x2F] = sample.DefaultPan;
  // The length is counted in frames, not bytes: 400 bytes of 16-bit stereo give 100.
  PutLe32(out, at + 0x30, sample.LengthField.value_or(static_cast<std::uint32_t>(data_bytes / FrameBytes(sample))));
  PutLe32(out, at + 0x34, sample.LoopBeginField.value_or(sample.LoopBegin));
  PutLe32(out, at + 0x38, sample.LoopEndField.value_or(sample.LoopEnd));
  PutLe32(out, at + 0x3C, sample.C5Speed);
  PutLe32(out, at + 0x40, sample.SustainBeginField.value_or(sample.SustainBegin));
  PutLe32(out, at + 0x44, sample.SustainEndField.value_or(sample.SustainEnd));
  out[at + 0x4C] = sample.VibratoSpeed;
  out[at + 0x4D] = sample.VibratoDepth;
  out[at + 0x4E] = sample.VibratoRate;
  out[at + 0x4F] = sample.VibratoType;
}

// What the packer remembers of one channel, as the reader does: the last mask and the last
// value of each field. Nothing is known at the start of a pattern.
struct ChannelMemory {
  // Nothing is known until a value is first written, so the first use of each field in a pattern
  // always writes it out.
  std::optional<std::uint8_t> Mask;
  std::array<std::optional<std::uint8_t>, 4> Fields;  // note, instrument, volume/pan, command
  std::optional<std::uint8_t> Parameter;
};

// The rows of a pattern, packed: each cell with a field set behind its channel byte and, unless
// the packing reuses it, its mask; a zero byte after each row.
std::vector<std::uint8_t> PackPattern(const ItPattern& pattern) {
  // Bytes given outright are used in place of packing the cells.
  if (pattern.Packed) return *pattern.Packed;
  std::vector<std::uint8_t> packed;
  // Memory lives only for this call, so every pattern starts with nothing known.
  std::array<ChannelMemory, kItChannels> memory;
  for (std::size_t row = 0; row < pattern.Rows; ++row) {
    for (std::size_t channel = 0; channel < kItChannels; ++channel) {
      const std::size_t index = row * kItChannels + channel;
      // A pattern with fewer cells than its rows need leaves the rest of the row empty, but the
      // row still gets its closing 0.
      if (index >= pattern.Cells.size()) break;
      const ItCell& cell = pattern.Cells[index];
      const std::array<std::optional<std::uint8_t>, 4> fields = {cell.Note, cell.Instrument, cell.VolumePan,
                                                                 cell.Command};
      ChannelMemory& last = memory[channel];
      std::uint8_t mask = 0;
      std::vector<std::uint8_t> values;
      for (std::size_t f = 0; f < fields.size(); ++f) {
        if (!fields[f]) continue;
        // Only compact packing reuses values, and only for a field equal to this channel's last
        // written one; the command must also match its parameter.
        bool repeated = pattern.Packing == ItPacking::kCompact && last.Fields[f] == fields[f];
        if (f == 3) repeated = repeated && last.Parameter == cell.Parameter;
        if (repeated) {
          // A reused field sets bit 0x10 << f and writes no byte: a repeated note alone gives mask
          // 0x10.
          mask = static_cast<std::uint8_t>(mask | 0x10 << f);
          continue;
        }
        // A written field sets bit 1 << f and its byte; the command is followed by its parameter,
        // two bytes in all.
        mask = static_cast<std::uint8_t>(mask | 1 << f);
        values.push_back(*fields[f]);
        if (f == 3) values.push_back(cell.Parameter);
        last.Fields[f] = fields[f];
        if (f == 3) last.Parameter = cell.Parameter;
      }
      // A cell with no field set writes nothing, not even its channel byte.
      if (mask == 0) continue;
      const auto marker = static_cast<std::uint8_t>(channel + 1);
      // Except under full packing, a mask equal to the channel's last one is left out, and the
      // channel byte goes without its 0x80 bit.
      if (pattern.Packing != ItPacking::kFull && last.Mask == mask) {
        packed.push_back(marker);
      } else {
        packed.insert(packed.end(), {static_cast<std::uint8_t>(marker | 0x80), mask});
        last.Mask = mask;
      }
      packed.insert(packed.end(), values.begin(), values.end());
    }
    // Each row ends with a 0 byte, even a row that writes no cells.
    packed.push_back(0);
  }
  return packed;
}

}  // namespace

std::uint8_t ItNote(int octave, int semitone) {
  // Anything outside octaves 0–9 and semitones 0–11 becomes a note off. Octave 4, semitone 0 gives
  // 48.
  if (octave < 0 || octave > 9 || semitone < 0 || semitone > 11) return kItNoteOff;
  return static_cast<std::uint8_t>(octave * 12 + semitone);
}

std::array<ItKey, kItKeys> ItKeyboard(std::uint8_t sample) {
  std::array<ItKey, kItKeys> keyboard{};
  // Key i plays note i on the one given sample.
  for (std::size_t i = 0; i < kItKeys; ++i) keyboard[i] = {static_cast<std::uint8_t>(i), sample};
  return keyboard;
}

std::array<std::uint8_t, kItChannels> ItDefaultChannelPan() {
  std::array<std::uint8_t, kItChannels> pan{};
  // Every channel starts at pan 32.
  pan.fill(32);
  return pan;
}

std::array<std::uint8_t, kItChannels> ItDefaultChannelVolume() {
  std::array<std::uint8_t, kItChannels> volume{};
  // Every channel starts at volume 64.
  volume.fill(64);
  return volume;
}

ItCell& CellAt(ItModule& module, std::size_t pattern, int row, int channel) {
  // Grows the module to the pattern, and that pattern to Rows × kItChannels cells, before
  // indexing. A row past Rows still throws from at().
  if (module.Patterns.size() <= pattern) module.Patterns.resize(pattern + 1);
  ItPattern& target = module.Patterns[pattern];
  target.Cells.resize(std::max<std::size_t>(target.Cells.size(), std::size_t{target.Rows} * kItChannels));
  return target.Cells.at(static_cast<std::size_t>(row) * kItChannels + static_cast<std::size_t>(channel));
}

ItImage WriteIt(const ItModule& module) {
  ItImage image;
  std::vector<std::uint8_t>& bytes = image.Bytes;

  std::size_t pattern_count = module.Patterns.size();
  // Orders naming a pattern beyond the list raise the count; those patterns are written empty.
  for (std::uint8_t order : module.Orders)
    if (order != kItOrderEnd && order != kItOrderSkip) pattern_count = std::max<std::size_t>(pattern_count, order + 1u);
  const std::size_t instrument_count = module.Instruments.size();
  const std::size_t sample_count = module.Samples.size();
  const bool has_message = !module.Message.empty();

  bytes.resize(kHeaderBytes);
  PutTag(bytes, 0x00, "IMPM");
  PutText(bytes, 0x04, module.Title, kNameBytes);
  bytes[0x1E] = module.HighlightMinor;
  bytes[0x1F] = module.HighlightMajor;
  // A given count field is written in place of the real count, so the header can disagree with the
  // tables that follow.
  PutLe16(bytes, 0x20, module.OrderCount.value_or(static_cast<std::uint16_t>(module.Orders.size())));
  PutLe16(bytes, 0x22, module.InstrumentCount.value_or(static_cast<std::uint16_t>(instrument_count)));
  PutLe16(bytes, 0x24, module.SampleCount.value_or(static_cast<std::uint16_t>(sample_count)));
  PutLe16(bytes, 0x26, module.PatternCount.value_or(static_cast<std::uint16_t>(pattern_count)));
  PutLe16(bytes, 0x28, module.Version);
  PutLe16(bytes, 0x2A, module.Compatible);
  // The use-instruments bit is added whenever there is at least one instrument, unless FlagsField
  // replaces the whole word.
  PutLe16(bytes, 0x2C,
          module.FlagsField.value_or(
              static_cast<std::uint16_t>(module.Flags | (instrument_count > 0 ? kItUseInstruments : 0))));
  PutLe16(
      bytes, 0x2E,
      module.SpecialField.value_or(static_cast<std::uint16_t>(module.Special | (has_message ? kItSpecialMessage : 0))));
  bytes[0x30] = module.GlobalVolume;
  bytes[0x31] = module.MixVolume;
  bytes[0x32] = module.Speed;
  bytes[0x33] = module.Tempo;
  bytes[0x34] = module.Separation;
  bytes[0x35] = module.PitchWheelDepth;
  PutLe32(bytes, 0x3C, module.Reserved);
  std::copy(module.ChannelPan.begin(), module.ChannelPan.end(), bytes.begin() + 0x40);
  std::copy(module.ChannelVolume.begin(), module.ChannelVolume.end(), bytes.begin() + 0x80);

  image.OrdersAt = bytes.size();
  bytes.insert(bytes.end(), module.Orders.begin(), module.Orders.end());
  // The three pointer tables follow the orders at 4 bytes an entry. The resize zero-fills them,
  // and each entry is filled once its item has a place.
  image.InstrumentPointersAt = bytes.size();
  image.SamplePointersAt = image.InstrumentPointersAt + 4 * instrument_count;
  image.PatternPointersAt = image.SamplePointersAt + 4 * sample_count;
  bytes.resize(image.PatternPointersAt + 4 * pattern_count);

  // Extra bytes go after the pattern pointers and before the message.
  image.ExtraAt = bytes.size();
  bytes.insert(bytes.end(), module.Extra.begin(), module.Extra.end());

  // The message and its 0 byte; its length counts both.
  if (has_message) {
    image.MessageAt = bytes.size();
    bytes.insert(bytes.end(), module.Message.begin(), module.Message.end());
    bytes.push_back(0);
  }
  // A message "hi" gives length 3.
  PutLe16(bytes, 0x36,
          module.MessageLength.value_or(static_cast<std::uint16_t>(has_message ? module.Message.size() + 1 : 0)));
  PutLe32(bytes, 0x38, module.MessageOffset.value_or(Offset(image.MessageAt)));

  // Without a chosen layout, a Compatible value below 0x200 selects the old instrument layout.
  const ItInstrumentLayout layout = module.InstrumentLayout.value_or(
      module.Compatible < 0x200 ? ItInstrumentLayout::kOld : ItInstrumentLayout::kCurrent);
  for (std::size_t i = 0; i < instrument_count; ++i) {
    const std::size_t at = bytes.size();
    image.InstrumentAt.push_back(at);
    PutLe32(bytes, image.InstrumentPointersAt + 4 * i, Offset(at));
    // The resize zero-fills the instrument, so any byte PutInstrument leaves alone stays 0.
    bytes.resize(at + kItInstrumentBytes);
    PutInstrument(bytes, at, module.Instruments[i], layout);
  }

  // The sample headers come first, their data pointers filled in once the data has a place.
  std::vector<std::vector<std::uint8_t>> data(sample_count);
  for (std::size_t i = 0; i < sample_count; ++i) {
    // The data is built before the header, because the header's length and has-data bit depend on
    // its size.
    data[i] = SampleBytes(module.Samples[i]);
    const std::size_t at = bytes.size();
    image.SampleAt.push_back(at);
    PutLe32(bytes, image.SamplePointersAt + 4 * i, Offset(at));
    bytes.resize(at + kItSampleHeaderBytes);
    PutSample(bytes, at, module.Samples[i], data[i].size());
  }

  // Stands in for patterns that orders name but the module does not define.
  const ItPattern empty;
  for (std::size_t p = 0; p < pattern_count; ++p) {
    const ItPattern& pattern = p < module.Patterns.size() ? module.Patterns[p] : empty;
    // The pointer keeps the 0 from the resize; no header or rows are written.
    if (pattern.ZeroPointer) {
      image.PatternAt.push_back(0);
      continue;
    }
    const std::vector<std::uint8_t> packed = PackPattern(pattern);
    const std::size_t at = bytes.size();
    image.PatternAt.push_back(at);
    PutLe32(bytes, image.PatternPointersAt + 4 * p, Offset(at));
    bytes.resize(at + kItPatternHeaderBytes);
    // The length counts the packed rows only, not the pattern header.
    PutLe16(bytes, at, pattern.LengthField.value_or(static_cast<std::uint16_t>(packed.size())));
    PutLe16(bytes, at + 2, pattern.RowsField.value_or(pattern.Rows));
    std::copy(pattern.Reserved.begin(), pattern.Reserved.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
    bytes.insert(bytes.end(), packed.begin(), packed.end());
  }

  for (std::size_t i = 0; i < sample_count; ++i) {
    // A sample without data gets pointer 0 and adds no bytes.
    const std::size_t at = data[i].empty() ? 0 : bytes.size();
    image.SampleDataAt.push_back(at);
    // Fills the data pointer at 0x48, the one field PutSample leaves.
    PutLe32(bytes, image.SampleAt[i] + 0x48, module.Samples[i].PointerField.value_or(Offset(at)));
    bytes.insert(bytes.end(), data[i].begin(), data[i].end());
  }

  // Cutting happens last, so the pointers and lengths already written can point past the new end.
  if (module.TruncateAt && *module.TruncateAt < bytes.size()) bytes.resize(*module.TruncateAt);
  return image;
}

}  // namespace tools
