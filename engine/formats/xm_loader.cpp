// The XM loader: module header, title and tracker name, order table and pattern slots, packed
// pattern cells, instruments with their names and envelopes, and samples with their names,
// normalised loops and decoded data, in the layout of the module's version.
#include "engine/formats/format_loaders.h"

#include <algorithm>
#include <cstring>

#include "engine/formats/load_context.h"
#include "engine/formats/sample_decode.h"
#include "engine/model/fixed_point.h"

namespace player {
namespace {

constexpr std::uint32_t kInstrumentHeaderBytes = kInstrumentHeadBytes + kInstrumentBodyBytes;
constexpr std::uint16_t kUnstoredPatternRows = 64;
constexpr std::size_t kSignatureBytes = sizeof kSignature - 1;

// Offsets computed from file values wrap at 32 bits, as the source's 32-bit seek takes them.
std::int32_t SeekOffset(std::uint32_t offset) { return static_cast<std::int32_t>(offset); }

void ReadModuleHeader(Module& module, const std::uint8_t* header) {
  module.SongLength = Le16(header + kSongLengthAt);
  module.RestartPosition = Le16(header + kRestartAt);
  module.GlobalVolumeSlideMemory = header[kChannelsAt + 1];
  module.PatternSlots = Le16(header + kPatternCountAt);
  module.InstrumentCount = Le16(header + kInstrumentCountAt);
  module.FrequencyFlags = Le16(header + kFlagsAt);
  module.DefaultSpeed = Le16(header + kSpeedAt);
  module.DefaultTempo = Le16(header + kTempoAt);
  module.GlobalVolume = 64;
  std::memcpy(module.OrderTable, header + kOrderTableAt, sizeof module.OrderTable);
  CopyName<kTitleBytes>(header + kTitleAt, module.Title);
  CopyName<kTrackerNameBytes>(header + kTrackerNameAt, module.TrackerName);
}

// One packed cell: a first byte with bit 7 set says which of the five fields follow; else it
// is the note, and the other four follow.
void ReadPackedCell(ModuleSource& source, Cell& cell) {
  std::uint8_t first = 0;
  SourceRead(source, &first, 1);
  std::uint8_t fields[5] = {};
  if ((first & 0x80) != 0) {
    for (int field = 0; field < 5; ++field) {
      if ((first & (1 << field)) != 0) SourceRead(source, &fields[field], 1);
    }
  } else {
    fields[0] = first;
    for (int field = 1; field < 5; ++field) SourceRead(source, &fields[field], 1);
  }
  cell = Cell{fields[0], fields[1], fields[2], fields[3], fields[4]};
}

// Versions 0x0102 and 0x0103 store every instrument header before the patterns and all
// sample data after them; other versions store each instrument's data after its headers.
bool SampleDataLast(std::uint16_t version) { return version == 0x0102 || version == 0x0103; }

// A stored pattern: its header, then its packed cells when its packed size is not 0. The
// header is 9 bytes; version 0x0102 gives the rows minus 1 in one byte, in 8.
bool LoadPattern(Load& load, std::uint16_t version, std::uint32_t number) {
  Module& module = load.module;
  Pattern& pattern = module.Patterns[number];
  std::uint8_t header[kPatternHeaderBytes];
  std::uint16_t packed_size = 0;
  if (version == 0x0102) {
    SourceRead(load.source, header, kShortPatternHeaderBytes);
    pattern.Rows = static_cast<std::uint16_t>(header[5] + 1);
    packed_size = Le16(header + 6);
  } else {
    SourceRead(load.source, header, kPatternHeaderBytes);
    pattern.Rows = Le16(header + 5);
    packed_size = Le16(header + 7);
  }
  // A packed size of 0: the pattern has no data in the file. Otherwise the size is not used,
  // and the next pattern header is read where the last cell ended.
  if (packed_size == 0) return true;
  if (pattern.Rows == 0 || pattern.Rows > kMaxPatternRows) {
    return Refuse(load, {.Cause = RefusalCause::kPatternRows, .Pattern = number, .Value = pattern.Rows});
  }
  const std::size_t count = std::size_t{pattern.Rows} * module.ChannelCount;
  pattern.Cells = AllocateCells(load, count);
  if (pattern.Cells == nullptr) return false;
  for (std::size_t i = 0; i < count; ++i) {
    Cell& cell = pattern.Cells[i];
    ReadPackedCell(load.source, cell);
    if (cell.InstrumentNumber > module.InstrumentCount) cell.InstrumentNumber = 0;
  }
  return true;
}

// The stored patterns in file order, then an empty 64-row pattern for every slot up to the
// highest one the order list names.
bool LoadPatterns(Load& load, std::uint16_t version, std::uint32_t stored, std::uint32_t highest_named) {
  for (std::uint32_t p = 0; p < stored; ++p) {
    if (!LoadPattern(load, version, p)) return false;
  }
  for (std::uint32_t p = stored; p <= highest_named; ++p) {
    Pattern& pattern = load.module.Patterns[p];
    pattern.Rows = kUnstoredPatternRows;
    pattern.Cells = AllocateCells(load, std::size_t{kUnstoredPatternRows} * load.module.ChannelCount);
    if (pattern.Cells == nullptr) return false;
  }
  return true;
}

void ReadEnvelope(const std::uint8_t* bytes, EnvelopePoint (&envelope)[kEnvelopePoints]) {
  for (int point = 0; point < kEnvelopePoints; ++point) {
    envelope[point].Tick = Le16(bytes + 4 * point);
    envelope[point].Value =
        static_cast<std::uint16_t>(std::min<std::int32_t>(Le16(bytes + 4 * point + 2), kEnvelopeTop));
  }
}

// Keymap to fade-out, 208 bytes as the instrument header lays them out.
void ReadInstrumentBody(Instrument& instrument, const std::uint8_t* body) {
  std::memcpy(instrument.Keymap, body, sizeof instrument.Keymap);
  ReadEnvelope(body + 96, instrument.VolumeEnvelope);
  ReadEnvelope(body + 144, instrument.PanningEnvelope);
  const std::uint8_t* counts = body + 192;
  instrument.VolumePoints = counts[0];
  instrument.PanningPoints = counts[1];
  instrument.VolumeSustain = counts[2];
  instrument.VolumeLoopStart = counts[3];
  instrument.VolumeLoopEnd = counts[4];
  instrument.PanningSustain = counts[5];
  instrument.PanningLoopStart = counts[6];
  instrument.PanningLoopEnd = counts[7];
  instrument.VolumeType = counts[8];
  instrument.PanningType = counts[9];
  instrument.VibratoType = counts[10];
  instrument.VibratoSweep = counts[11];
  instrument.VibratoDepth = counts[12];
  instrument.VibratoRate = counts[13];
  instrument.Fadeout = Le16(body + 206);
}

// A sample's header, normalised, in a new sample block.
Sample* LoadSampleHeader(Load& load, std::uint32_t header_size, std::uint32_t instrument, std::uint32_t number) {
  std::uint8_t header[kSampleHeaderBytes] = {};
  SourceRead(load.source, header, static_cast<std::int32_t>(header_size));
  Sample fields = SampleFromHeader(header);
  // A sample this long fails the load whenever its data would be read; refusing it before it
  // is allocated gives the same verdict without claiming its memory.
  if (fields.Length >= kSampleLengthLimit) {
    Refuse(load,
           {.Cause = RefusalCause::kSampleLength, .Instrument = instrument, .Sample = number, .Value = fields.Length});
    return nullptr;
  }
  CopyName<kNameBytes>(header + kSampleNameAt, fields.Name);
  return NewSample(load, fields);
}

// The instrument header and its sample headers, each sample in a block of its own; the
// sample data is read apart, where the module's layout stores it. `number` counts from 1.
bool LoadInstrumentHeaders(Load& load, Instrument& instrument, std::uint32_t number) {
  std::uint8_t head[kInstrumentHeadBytes];
  SourceRead(load.source, head, kInstrumentHeadBytes);
  const std::uint32_t header_size = Le32(head);
  const std::uint8_t sample_count = head[kSampleCountAt];
  const std::uint32_t sample_header_size = Le32(head + kSampleHeaderSizeAt);
  CopyName<kNameBytes>(head + kInstrumentNameAt, instrument.Name);
  if (sample_count != 0) {
    if (sample_header_size > kSampleHeaderBytes) {
      return Refuse(load,
                    {.Cause = RefusalCause::kSampleHeaderSize, .Instrument = number, .Value = sample_header_size});
    }
    std::uint8_t body[kInstrumentBodyBytes];
    SourceRead(load.source, body, kInstrumentBodyBytes);
    ReadInstrumentBody(instrument, body);
    SourceSeek(load.source, SeekOffset(header_size - kInstrumentHeaderBytes), true);
  } else {
    // A shorter header (29 bytes is common) makes this a step back.
    SourceSeek(load.source, SeekOffset(header_size - kInstrumentHeadBytes), true);
  }
  instrument.Fadeout = static_cast<std::uint16_t>(instrument.Fadeout * 2);
  if (instrument.VolumePoints < 2) instrument.VolumeType = 0;
  if (instrument.PanningPoints < 2) instrument.PanningType = 0;
  if (sample_count == 0) return true;

  void* refs = Allocate(load, sample_count * sizeof(const Sample*));
  if (refs == nullptr) return false;
  instrument.SampleRefs = std::span(MakeRecords<const Sample*>(refs, sample_count), sample_count);
  for (std::uint32_t s = 0; s < sample_count; ++s) {
    instrument.SampleRefs[s] = LoadSampleHeader(load, sample_header_size, number, s + 1);
    if (instrument.SampleRefs[s] == nullptr) return false;
  }
  return true;
}

// The data of each of the instrument's samples, in order, decoded into the sample's block.
void LoadSampleData(Load& load, const Instrument& instrument) {
  for (const Sample* sample : instrument.SampleRefs) {
    // Data points into the sample's own block, which the loader fills; the player only reads it.
    ReadSampleData(load.source, *sample, FramesOf(*sample));
  }
}

bool HasSignature(const std::uint8_t* header) { return std::memcmp(header, kSignature, kSignatureBytes) == 0; }

// The checks of the module header, in the order of its fields. A file without the signature
// that fails one is most likely something else altogether, and is called so.
bool CheckModuleHeader(Load& load, const std::uint8_t* header, std::uint16_t stored_patterns) {
  LoadRefusal refusal;
  const Module& module = load.module;
  if (module.SongLength == 0 || module.SongLength > kMaxSongLength) {
    refusal = {.Cause = RefusalCause::kSongLength, .Value = module.SongLength, .Limit = kMaxSongLength};
  } else if (header[kChannelsAt] == 0 || header[kChannelsAt] > kMaxChannels) {
    refusal = {.Cause = RefusalCause::kChannelCount, .Value = header[kChannelsAt]};
  } else if (stored_patterns == 0) {
    refusal = {.Cause = RefusalCause::kPatternCount, .Value = 0};
  } else {
    return true;
  }
  if (!HasSignature(header)) refusal = {.Cause = RefusalCause::kUnknownFormat};
  return Refuse(load, refusal);
}

}  // namespace

bool LoadXm(Load& load, std::span<char, kTitleTextSize> title_text) {
  Module& module = load.module;
  ModuleSource& source = load.source;
  std::uint8_t header[kModuleHeaderBytes];
  SourceRead(source, header, kModuleHeaderBytes);
  ReadModuleHeader(module, header);
  const std::uint16_t version = Le16(header + kVersionAt);
  const std::uint16_t stored_patterns = module.PatternSlots;
  module.StoredPatterns = stored_patterns;

  // A header longer or shorter than the usual 276 bytes is skipped or re-read.
  SourceSeek(source, SeekOffset(kHeaderSizeAt + Le32(header + kHeaderSizeAt)), false);
  CopyTitle(header + kTitleAt, kTitleBytes, title_text);

  if (!CheckModuleHeader(load, header, stored_patterns)) return false;

  // Every pattern that a played order position names gets a slot.
  const std::uint8_t highest_named = *std::max_element(module.OrderTable, module.OrderTable + module.SongLength);
  module.PatternSlots = std::max(static_cast<std::uint16_t>(highest_named + 1), stored_patterns);

  module.InstrumentCount = header[kInstrumentCountAt];
  module.ChannelCount = header[kChannelsAt];

  if (!AllocateModuleBlock(load)) return false;

  module.SampleCount = 0;
  SetEmptySample(module);

  const std::span<Instrument> instruments(module.Instruments, module.InstrumentCount);
  if (SampleDataLast(version)) {
    for (std::uint32_t i = 0; i < instruments.size(); ++i) {
      if (!LoadInstrumentHeaders(load, instruments[i], i + 1)) return false;
    }
    if (!LoadPatterns(load, version, stored_patterns, highest_named)) return false;
    for (const Instrument& instrument : instruments) LoadSampleData(load, instrument);
    return true;
  }
  if (!LoadPatterns(load, version, stored_patterns, highest_named)) return false;
  for (std::uint32_t i = 0; i < instruments.size(); ++i) {
    if (!LoadInstrumentHeaders(load, instruments[i], i + 1)) return false;
    LoadSampleData(load, instruments[i]);
  }
  return true;
}

}  // namespace player
