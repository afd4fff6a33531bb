// The allocations and names every loader shares.
#include "engine/formats/load_context.h"

#include <new>

namespace player {
namespace {

constexpr std::uint64_t kCellBytes = sizeof(Cell);
constexpr std::uint64_t kFrameSlotBytes = sizeof(std::int16_t);

// The sample's header, then the zero slot before frame 0, then its frames.
constexpr std::size_t kSampleDataOffset = sizeof(Sample) + sizeof(std::int16_t);
static_assert(kSampleDataOffset % alignof(std::int16_t) == 0);

// The frames of the sample a note plays when its keymap names none: Data[-1] to Data[2].
constexpr std::int16_t kEmptySampleFrames[1 + kFrameSlotsPastLength] = {};

std::size_t AlignUp(std::size_t size, std::size_t alignment) { return (size + alignment - 1) / alignment * alignment; }

}  // namespace

bool Refuse(Load& load, const LoadRefusal& refusal) {
  load.refusal = refusal;
  return false;
}

void* Allocate(Load& load, std::size_t size) {
  void* block = SongAlloc(load.heap, size);
  if (block == nullptr) Refuse(load, {.Cause = RefusalCause::kOutOfMemory, .Value = size});
  return block;
}

bool Reserve(Load& load, std::uint64_t bytes) {
  if (SongReserve(load.heap, bytes)) return true;
  return Refuse(
      load,
      {.Cause = RefusalCause::kSongMemoryCeiling, .Value = load.heap.Reserved + bytes, .Limit = load.heap.Ceiling});
}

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

void SetEmptySample(Module& module) {
  module.EmptySample = Sample{};
  module.EmptySample.Data = kEmptySampleFrames + 1;
}

void CopyTitle(const std::uint8_t* name, std::size_t stored, std::span<char, kTitleTextSize> title_text) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < stored && length + 4 < kTitleTextSize; ++i) {
    if (name[i] >= 0x20 && name[i] <= 0x7F) title_text[length++] = static_cast<char>(name[i]);
  }
  for (int i = 0; i < 4; ++i) title_text[length + i] = '\0';
}

}  // namespace player
