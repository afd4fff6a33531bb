// The allocations and names every loader shares.
#include "engine/formats/load_context.h"

#include <climits>
#include <new>
#include <vector>

namespace player {
namespace {

// Per-record byte counts that Reserve charges against the song memory ceiling, separate from the
// sizes passed to Allocate.
constexpr std::uint64_t kCellBytes = sizeof(Cell);
constexpr std::uint64_t kFrameSlotBytes = sizeof(std::int16_t);

// The sample's header, then the zero slot before frame 0, then its frames.
constexpr std::size_t kSampleDataOffset = sizeof(Sample) + sizeof(std::int16_t);
// The frames begin at this offset within the block, so the offset must keep them aligned for
// int16_t.
static_assert(kSampleDataOffset % alignof(std::int16_t) == 0);

// The frames of the sample a note plays when its keymap names none: Data[-1] to Data[2].
constexpr std::int16_t kEmptySampleFrames[1 + kFrameSlotsPastLength] = {};

// Rounds up to the next multiple, e.g. AlignUp(60, 8) = 64 and AlignUp(64, 8) = 64.
std::size_t AlignUp(std::size_t size, std::size_t alignment) { return (size + alignment - 1) / alignment * alignment; }

}  // namespace

// Keeps only the latest refusal and returns false, so a failing step can record why and stop in
// one statement.
bool Refuse(Load& load, const LoadRefusal& refusal) {
  load.refusal = refusal;
  return false;
}

// Returns null on failure after recording the requested size as out of memory, so every caller
// must check the result.
void* Allocate(Load& load, std::size_t size) {
  void* block = SongAlloc(load.heap, size);
  if (block == nullptr) Refuse(load, {.Cause = RefusalCause::kOutOfMemory, .Value = size});
  return block;
}

// The refusal reports the total that would have been reserved, not just this request, alongside
// the ceiling.
bool Reserve(Load& load, std::uint64_t bytes) {
  if (SongReserve(load.heap, bytes)) return true;
  return Refuse(
      load,
      {.Cause = RefusalCause::kSongMemoryCeiling, .Value = load.heap.Reserved + bytes, .Limit = load.heap.Ceiling});
}

// Pattern records and instrument records share one allocation, with the instruments starting at
// the next aligned offset: 60 bytes of patterns with 8-byte alignment puts them at byte 64. At
// least one instrument record exists even when InstrumentCount is 0.
bool AllocateModuleBlock(Load& load) {
  static_assert(alignof(Instrument) <= alignof(std::max_align_t));
  Module& module = load.module;
  const std::size_t instruments = std::max<std::size_t>(module.InstrumentCount, 1);
  const std::size_t instruments_at = AlignUp(module.PatternSlots * sizeof(Pattern), alignof(Instrument));
  auto* block = static_cast<std::uint8_t*>(Allocate(load, instruments_at + instruments * sizeof(Instrument)));
  if (block == nullptr) return false;
  module.Patterns = MakeRecords<Pattern>(block, module.PatternSlots);
  module.Instruments = MakeRecords<Instrument>(block + instruments_at, instruments);
  return true;
}

Cell* AllocateCells(Load& load, std::size_t count) {
  if (!Reserve(load, count * kCellBytes)) return nullptr;
  void* block = Allocate(load, count * sizeof(Cell));
  return block == nullptr ? nullptr : MakeRecords<Cell>(block, count);
}

// The block holds the header, one slot read as Data[-1], then Length plus kFrameSlotsPastLength
// slots. Samples are numbered from 1 in creation order.
Sample* NewSample(Load& load, const Sample& fields) {
  const std::size_t slots = std::size_t{fields.Length} + kFrameSlotsPastLength;
  if (!Reserve(load, slots * kFrameSlotBytes)) return nullptr;
  auto* block = static_cast<std::uint8_t*>(Allocate(load, kSampleDataOffset + slots * sizeof(std::int16_t)));
  if (block == nullptr) return nullptr;
  Sample* sample = new (block) Sample(fields);
  sample->Number = static_cast<std::uint16_t>(++load.module.SampleCount);
  sample->Data = MakeRecords<std::int16_t>(block + sizeof(Sample), 1 + slots) + 1;
  return sample;
}

// Without own_frames only the header is copied and Data still points at the caller's frames.
// Neither branch assigns a new Number.
Sample* CopySample(Load& load, const Sample& fields, bool own_frames) {
  if (!own_frames) {
    void* block = Allocate(load, sizeof(Sample));
    return block == nullptr ? nullptr : new (block) Sample(fields);
  }
  const std::size_t slots = std::size_t{fields.Length} + kFrameSlotsPastLength;
  if (!Reserve(load, slots * kFrameSlotBytes)) return nullptr;
  auto* block = static_cast<std::uint8_t*>(Allocate(load, kSampleDataOffset + slots * sizeof(std::int16_t)));
  if (block == nullptr) return nullptr;
  Sample* sample = new (block) Sample(fields);
  std::int16_t* frames = MakeRecords<std::int16_t>(block + sizeof(Sample), 1 + slots) + 1;
  std::copy(fields.Data, fields.Data + slots, frames);
  sample->Data = frames;
  return sample;
}

// Pointing one element into the static array lets Data[-1] through the last slot past the length
// read as silence.
void SetEmptySample(Module& module) {
  module.EmptySample = Sample{};
  module.EmptySample.Data = kEmptySampleFrames + 1;
}

// Refuses offsets past either size or beyond what SourceSeek's int32 argument can hold, but
// records no refusal.
bool SeekTo(Load& load, std::uint64_t offset) {
  if (offset > load.source.SourceSize || offset > load.source.KnownSize || offset > INT32_MAX) return false;
  SourceSeek(load.source, static_cast<std::int32_t>(offset), false);
  return true;
}

void LoadOrderList(Module& module, std::span<const std::uint8_t> orders, std::uint8_t skip, std::uint8_t end_marker) {
  const std::size_t end =
      static_cast<std::size_t>(std::find(orders.begin(), orders.end(), end_marker) - orders.begin());
  // Every position up to the end marker counts: a jump to a skip marker lands on the next
  // pattern, which may lie past the 256 positions a jump can name.
  std::vector<std::uint16_t> position(end);
  std::uint16_t length = 0;
  // position[i] is the song index order i would take; orders past kMaxSongLength are dropped, so
  // later positions all share the capped length.
  for (std::size_t i = 0; i < end; ++i) {
    position[i] = length;
    if (orders[i] != skip && length < kMaxSongLength) module.OrderTable[length++] = orders[i];
  }
  module.SongLength = length;
  std::uint16_t next = length;
  // Walks backward so each jump slot gets the index of the nearest kept order at or after it. For
  // orders {5, skip, 7, end}: OrderTable {5, 7}, JumpTargets {0, 1, 1}, and every later slot gets
  // 2, the song length, capped at 255.
  for (std::size_t i = std::max(end, std::size(module.JumpTargets)); i-- > 0;) {
    if (i < end && orders[i] != skip) next = position[i];
    if (i < std::size(module.JumpTargets)) {
      module.JumpTargets[i] = static_cast<std::uint8_t>(std::min<std::uint16_t>(next, 255));
    }
  }
}

void CopyTitle(const std::uint8_t* name, std::size_t stored, std::span<char, kTitleTextSize> title_text) {
  std::size_t length = 0;
  // Keeps only bytes 0x20 to 0x7F and stops early enough to leave room for the four NULs written
  // after the text.
  for (std::size_t i = 0; i < stored && length + 4 < kTitleTextSize; ++i) {
    if (name[i] >= 0x20 && name[i] <= 0x7F) title_text[length++] = static_cast<char>(name[i]);
  }
  for (int i = 0; i < 4; ++i) title_text[length + i] = '\0';
}

}  // namespace player
