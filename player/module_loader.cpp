// The XM loader: module header, title, order table and pattern slots, packed pattern cells,
// instruments with their envelopes, and samples with normalised loops and decoded data.
#include "player/module_loader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "player/sample_decode.h"

namespace player {
namespace {

constexpr std::int32_t kModuleHeaderBytes = 336;  // up to the end of the order table
constexpr std::uint32_t kHeaderSizeOffset = 60;   // the header size counts from here
constexpr std::int32_t kPatternHeaderBytes = 9;
constexpr std::int32_t kInstrumentHeadBytes = 33;     // up to the sample header size
constexpr std::int32_t kInstrumentBodyBytes = 208;    // keymap to fade-out
constexpr std::uint32_t kInstrumentHeaderBytes = kInstrumentHeadBytes + kInstrumentBodyBytes;
constexpr std::uint16_t kUnstoredPatternRows = 64;
constexpr std::uint64_t kCellBytes = sizeof(Cell);
constexpr std::uint64_t kFrameSlotBytes = sizeof(std::int16_t);
constexpr std::uint32_t kFrameSlotsPastLength = 3;
constexpr std::uint16_t kEnvelopeValueLimit = 64;
constexpr std::uint32_t kTickFramesAtTempoOne = 120000;

// The sample's header, then the zero slot before frame 0, then its frames.
constexpr std::size_t kSampleDataOffset = sizeof(Sample) + sizeof(std::int16_t);
static_assert(kSampleDataOffset % alignof(std::int16_t) == 0);

// The frames of the sample a note plays when its keymap names none: Data[-1] to Data[2].
constexpr std::int16_t kEmptySampleFrames[1 + kFrameSlotsPastLength] = {};

std::uint16_t Le16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t Le32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

// Offsets computed from file values wrap at 32 bits, as the source's 32-bit seek takes them.
std::int32_t SeekOffset(std::uint32_t offset) { return static_cast<std::int32_t>(offset); }

std::size_t AlignUp(std::size_t size, std::size_t alignment) {
  return (size + alignment - 1) / alignment * alignment;
}

// Starts the lifetime of `count` zero records at `at`.
template <typename T>
T* MakeRecords(void* at, std::size_t count) {
  T* first = static_cast<T*>(at);
  std::uninitialized_value_construct_n(first, count);
  return first;
}

void CopyTitle(const std::uint8_t* name, std::span<char, kTitleTextSize> title_text) {
  std::size_t length = 0;
  for (int i = 0; i < 20; ++i) {
    if (name[i] >= 0x20 && name[i] <= 0x7F) title_text[length++] = static_cast<char>(name[i]);
  }
  for (int i = 0; i < 4; ++i) title_text[length + i] = '\0';
}

void ReadModuleHeader(Song& song, const std::uint8_t* header) {
  song.TickFrames = Le32(header + 60);
  song.SongLength = Le16(header + 64);
  song.RestartPosition = Le16(header + 66);
  song.ChannelsAsRead = header[68];
  song.GlobalVolumeSlideMemory = header[69];
  song.PatternSlots = Le16(header + 70);
  song.InstrumentCount = Le16(header + 72);
  song.FrequencyFlags = Le16(header + 74);
  song.DefaultSpeed = Le16(header + 76);
  song.DefaultTempo = Le16(header + 78);
  std::memcpy(song.OrderTable, header + 80, sizeof song.OrderTable);
}

// The one block of fixed-size records: voices, channels, pattern table and instruments, back
// to back in this order. Each channel starts on the first voice of its pair.
bool AllocateSongBlock(Song& song, SongHeap& heap) {
  static_assert(alignof(Voice) <= alignof(std::max_align_t));
  const std::size_t channels = song.ChannelCount;
  const std::size_t instruments = std::max<std::size_t>(song.InstrumentCount, 1);
  const std::size_t channels_at = AlignUp(2 * channels * sizeof(Voice), alignof(Channel));
  const std::size_t patterns_at = AlignUp(channels_at + channels * sizeof(Channel), alignof(Pattern));
  const std::size_t instruments_at =
      AlignUp(patterns_at + song.PatternSlots * sizeof(Pattern), alignof(Instrument));
  auto* block = static_cast<std::uint8_t*>(
      SongAlloc(heap, instruments_at + instruments * sizeof(Instrument)));
  if (block == nullptr) return false;
  song.Voices = MakeRecords<Voice>(block, 2 * channels);
  song.Channels = MakeRecords<Channel>(block + channels_at, channels);
  song.Patterns = MakeRecords<Pattern>(block + patterns_at, song.PatternSlots);
  song.Instruments = MakeRecords<Instrument>(block + instruments_at, instruments);
  for (std::size_t i = 0; i < channels; ++i) {
    song.Voices[2 * i].StepInt = 1;
    song.Channels[i].Voice = &song.Voices[2 * i];
  }
  return true;
}

// A block of `count` empty cells, counted against the song's ceiling.
Cell* AllocateCells(SongHeap& heap, std::size_t count) {
  if (!SongReserve(heap, count * kCellBytes)) return nullptr;
  void* block = SongAlloc(heap, count * sizeof(Cell));
  return block == nullptr ? nullptr : MakeRecords<Cell>(block, count);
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

// A stored pattern: its 9-byte header, then its packed cells when its packed size is not 0.
bool LoadPattern(Song& song, ModuleSource& source, SongHeap& heap, Pattern& pattern) {
  std::uint8_t header[kPatternHeaderBytes];
  SourceRead(source, header, kPatternHeaderBytes);
  pattern.Rows = Le16(header + 5);
  pattern.PackedSize = Le16(header + 7);
  if (pattern.PackedSize == 0) return true;
  if (pattern.Rows == 0 || pattern.Rows > kMaxPatternRows) return false;
  const std::size_t count = std::size_t{pattern.Rows} * song.ChannelCount;
  pattern.Cells = AllocateCells(heap, count);
  if (pattern.Cells == nullptr) return false;
  for (std::size_t i = 0; i < count; ++i) {
    Cell& cell = pattern.Cells[i];
    ReadPackedCell(source, cell);
    if (cell.InstrumentNumber > song.InstrumentCount) cell.InstrumentNumber = 0;
  }
  return true;
}

void ReadEnvelope(const std::uint8_t* bytes, EnvelopePoint (&envelope)[kEnvelopePoints]) {
  for (int point = 0; point < kEnvelopePoints; ++point) {
    envelope[point].Tick = Le16(bytes + 4 * point);
    envelope[point].Value = std::min(Le16(bytes + 4 * point + 2), kEnvelopeValueLimit);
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

// A sample's header, normalised, in a new block with Length + 3 zero frame slots (and the zero
// slot before frame 0). The frames' place is returned in `frames`.
Sample* LoadSampleHeader(ModuleSource& source, SongHeap& heap, std::uint32_t header_size,
                         std::int16_t*& frames) {
  std::uint8_t header[kSampleHeaderBytes] = {};
  SourceRead(source, header, static_cast<std::int32_t>(header_size));
  const Sample fields = SampleFromHeader(header);
  // A sample this long fails the load whenever its data would be read; refusing it before it
  // is allocated gives the same verdict without claiming its memory.
  if (fields.Length >= kSampleLengthLimit) return nullptr;
  const std::size_t slots = std::size_t{fields.Length} + kFrameSlotsPastLength;
  if (!SongReserve(heap, slots * kFrameSlotBytes)) return nullptr;
  auto* block = static_cast<std::uint8_t*>(SongAlloc(heap, kSampleDataOffset + slots * sizeof(std::int16_t)));
  if (block == nullptr) return nullptr;
  Sample* sample = new (block) Sample(fields);
  frames = MakeRecords<std::int16_t>(block + sizeof(Sample), 1 + slots) + 1;
  sample->Data = frames;
  return sample;
}

bool LoadInstrument(ModuleSource& source, SongHeap& heap, Instrument& instrument) {
  std::uint8_t head[kInstrumentHeadBytes];
  SourceRead(source, head, kInstrumentHeadBytes);
  const std::uint32_t header_size = Le32(head);
  const std::uint8_t sample_count = head[27];
  const std::uint32_t sample_header_size = Le32(head + 29);
  if (sample_count != 0) {
    if (sample_header_size > kSampleHeaderBytes) return false;
    std::uint8_t body[kInstrumentBodyBytes];
    SourceRead(source, body, kInstrumentBodyBytes);
    ReadInstrumentBody(instrument, body);
    SourceSeek(source, SeekOffset(header_size - kInstrumentHeaderBytes), true);
  } else {
    // A shorter header (29 bytes is common) makes this a step back.
    SourceSeek(source, SeekOffset(header_size - kInstrumentHeadBytes), true);
  }
  instrument.Fadeout = static_cast<std::uint16_t>(instrument.Fadeout * 2);
  if (instrument.VolumePoints < 2) instrument.VolumeType = 0;
  if (instrument.PanningPoints < 2) instrument.PanningType = 0;

  if (sample_count == 0) return true;

  // All sample headers come first, then all sample data in the same order.
  void* refs = SongAlloc(heap, sample_count * sizeof(Sample*));
  if (refs == nullptr) return false;
  instrument.SampleRefs = std::span(MakeRecords<Sample*>(refs, sample_count), sample_count);
  std::int16_t* frames[kMaxSamplesPerInstrument] = {};
  for (int s = 0; s < sample_count; ++s) {
    instrument.SampleRefs[s] = LoadSampleHeader(source, heap, sample_header_size, frames[s]);
    if (instrument.SampleRefs[s] == nullptr) return false;
  }
  for (int s = 0; s < sample_count; ++s) {
    ReadSampleData(source, *instrument.SampleRefs[s], frames[s]);
  }
  return true;
}

}  // namespace

bool ModuleLoader(Song& song, ModuleSource& source, SongHeap& heap,
                  std::span<char, kTitleTextSize> title_text) {
  SourceOpen(source);
  std::uint8_t header[kModuleHeaderBytes];
  SourceRead(source, header, kModuleHeaderBytes);
  ReadModuleHeader(song, header);
  const std::uint16_t stored_patterns = song.PatternSlots;

  // A header longer or shorter than the usual 276 bytes is skipped or re-read.
  SourceSeek(source, SeekOffset(kHeaderSizeOffset + Le32(header + kHeaderSizeOffset)), false);
  CopyTitle(header + 17, title_text);

  if (stored_patterns == 0 || song.SongLength == 0 || song.SongLength > kMaxSongLength) return false;

  // Every pattern that a played order position names gets a slot.
  const std::uint8_t highest_named =
      *std::max_element(song.OrderTable, song.OrderTable + song.SongLength);
  song.PatternSlots = std::max(static_cast<std::uint16_t>(highest_named + 1), stored_patterns);

  song.InstrumentCount = header[72];
  if (header[68] == 0 || header[68] > kMaxChannels) return false;
  song.ChannelCount = header[68];

  if (!AllocateSongBlock(song, heap)) return false;

  song.TickFrames =
      song.DefaultTempo == 0 ? kTickFramesAtTempoOne : kTickFramesAtTempoOne / song.DefaultTempo;
  song.GlobalVolume = 64;
  song.Speed = song.DefaultSpeed;

  for (std::uint32_t p = 0; p < stored_patterns; ++p) {
    if (!LoadPattern(song, source, heap, song.Patterns[p])) return false;
  }
  for (std::uint32_t p = stored_patterns; p <= highest_named; ++p) {
    Pattern& pattern = song.Patterns[p];
    pattern.Rows = kUnstoredPatternRows;
    pattern.PackedSize = 0;
    pattern.Cells = AllocateCells(heap, std::size_t{kUnstoredPatternRows} * song.ChannelCount);
    if (pattern.Cells == nullptr) return false;
  }

  song.TickFramesLeft = 0;
  song.Tick = 0;
  song.PatternDelay = 0;
  song.NextOrder = 0;
  song.NextRow = 0;
  song.EmptySample = Sample{};
  song.EmptySample.Data = kEmptySampleFrames + 1;

  for (std::uint32_t i = 0; i < song.InstrumentCount; ++i) {
    if (!LoadInstrument(source, heap, song.Instruments[i])) return false;
  }
  return true;
}

}  // namespace player
