// Writes MOD modules from their description in code: title, sample headers, orders, tag,
// patterns and sample data, every number big-endian as the Amiga stores it.
#include "tools/mod_writer.h"

#include <algorithm>
#include <array>

#include "engine/model/mod_format.h"
#include "engine/model/fixed_point.h"

namespace tools {
namespace {

using player::kModOrderEntries;
using player::kModSampleHeaderBytes;
using player::kModSampleNameBytes;
using player::kModSamples;
using player::kModTagBytes;
using player::kModTitleBytes;
using player::kSoundtrackerSamples;

// Appends `text` in a field of `size` bytes, cut or padded with zeros.
void AppendText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t size) {
  // Text longer than `size` is cut and shorter text is zero-padded, so "ABCDEF" in 4 bytes gives
  // "ABCD" and "AB" gives 'A','B',0,0. A text that fills the field gets no terminating zero.
  for (std::size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

// The header stores its length and loop points in 16-bit words. Each value derived here gives way
// to the matching *Words field, so a header can disagree with its data.
std::array<std::uint8_t, kModSampleHeaderBytes> SampleHeader(const ModSample& sample) {
  std::array<std::uint8_t, kModSampleHeaderBytes> header{};
  std::copy_n(sample.Name.begin(), std::min(sample.Name.size(), kModSampleNameBytes), header.begin());
  // An odd byte count rounds up, so 5 bytes give 3 words, matching the pad byte WriteMod appends
  // after odd data; a count past 0xFFFF words wraps in the cast.
  const auto words = static_cast<std::uint16_t>((sample.Data.size() + 1) / 2);
  player::PutBe16(header.data() + player::kModSampleLengthAt, sample.LengthWords.value_or(words));
  header[player::kModSampleFinetuneAt] = sample.Finetune;
  header[player::kModSampleVolumeAt] = sample.Volume;
  player::PutBe16(header.data() + player::kModLoopStartAt,
                  sample.LoopStartWords.value_or(static_cast<std::uint16_t>(sample.LoopStart / 2)));
  // A loop length under 2 bytes, including none, is stored as 1 word (LoopLength 0 gives max(0, 1)
  // = 1).
  player::PutBe16(
      header.data() + player::kModLoopLengthAt,
      sample.LoopLengthWords.value_or(static_cast<std::uint16_t>(std::max<std::uint32_t>(sample.LoopLength / 2, 1))));
  return header;
}

// Sample 0x13, Period 0x1AC, Effect 0xC and Parameter 0x40 are written as 0x11 0xAC 0x3C 0x40: the
// sample's high nibble shares a byte with period bits 8..11, its low nibble with the effect.
void AppendCell(std::vector<std::uint8_t>& out, const ModCell& cell) {
  out.push_back(static_cast<std::uint8_t>((cell.Sample & 0xF0) | (cell.Period >> 8 & 0x0F)));
  out.push_back(static_cast<std::uint8_t>(cell.Period & 0xFF));
  out.push_back(static_cast<std::uint8_t>((cell.Sample & 0x0F) << 4 | (cell.Effect & 0x0F)));
  out.push_back(cell.Parameter);
}

}  // namespace

std::uint16_t ModPeriod(int note, int finetune) {
  // Notes outside 0..35 or finetunes outside -8..7 give period 0 without calling ProTrackerPeriod.
  if (note < 0 || note >= 36 || finetune < -8 || finetune > 7) return 0;
  return static_cast<std::uint16_t>(player::ProTrackerPeriod(note, finetune));
}

ModCell& CellAt(ModModule& module, std::size_t pattern, int row, int channel) {
  // The pattern list and the pattern's cells grow to kModRows x Channels. at() throws when row *
  // channels + channel lies past the cells; with Channels 0 every call throws.
  if (module.Patterns.size() <= pattern) module.Patterns.resize(pattern + 1);
  ModPattern& target = module.Patterns[pattern];
  const std::size_t channels = static_cast<std::size_t>(std::max(module.Channels, 0));
  target.Cells.resize(std::max<std::size_t>(target.Cells.size(), kModRows * channels));
  return target.Cells.at(static_cast<std::size_t>(row) * channels + static_cast<std::size_t>(channel));
}

ModImage WriteMod(const ModModule& module) {
  ModImage image;
  std::vector<std::uint8_t>& bytes = image.Bytes;
  const ModSample empty;

  AppendText(bytes, module.Title, kModTitleBytes);
  // Without a tag the file takes the Soundtracker layout, with kSoundtrackerSamples slots and no
  // tag bytes. Slots past Samples get a default ModSample's header.
  const std::size_t slots = module.Tag.empty() ? kSoundtrackerSamples : kModSamples;
  for (std::size_t s = 0; s < slots; ++s) {
    image.SampleHeaderAt.push_back(bytes.size());
    const auto header = SampleHeader(s < module.Samples.size() ? module.Samples[s] : empty);
    bytes.insert(bytes.end(), header.begin(), header.end());
  }

  // The song length defaults to the order count, which wraps past 255. The table after it always
  // has kModOrderEntries bytes, extra orders cut, missing ones 0.
  bytes.push_back(module.SongLength.value_or(static_cast<std::uint8_t>(module.Orders.size())));
  bytes.push_back(module.Restart);
  image.OrderTableAt = bytes.size();
  std::array<std::uint8_t, kModOrderEntries> orders{};
  std::copy_n(module.Orders.begin(), std::min(module.Orders.size(), kModOrderEntries), orders.begin());
  bytes.insert(bytes.end(), orders.begin(), orders.end());
  image.TagAt = bytes.size();
  if (!module.Tag.empty()) AppendText(bytes, module.Tag, kModTagBytes);

  // By default this is the highest entry of the whole padded table plus one, entries past the song
  // length included, so orders {3} give 4 patterns.
  const std::size_t pattern_count =
      module.PatternCount.value_or(static_cast<std::size_t>(*std::max_element(orders.begin(), orders.end())) + 1);
  const std::size_t cells = kModRows * static_cast<std::size_t>(std::max(module.Channels, 0));
  for (std::size_t p = 0; p < pattern_count; ++p) {
    image.PatternAt.push_back(bytes.size());
    const std::vector<ModCell>* given = p < module.Patterns.size() ? &module.Patterns[p].Cells : nullptr;
    for (std::size_t c = 0; c < cells; ++c) AppendCell(bytes, given && c < given->size() ? (*given)[c] : ModCell{});
  }

  for (std::size_t s = 0; s < slots; ++s) {
    image.SampleDataAt.push_back(bytes.size());
    if (s >= module.Samples.size()) continue;
    const std::vector<std::int8_t>& data = module.Samples[s].Data;
    for (std::int8_t value : data) bytes.push_back(static_cast<std::uint8_t>(value));
    // The pad byte keeps each sample a whole number of words, as its rounded header length
    // expects. Empty slots still record an offset.
    if (data.size() % 2 != 0) bytes.push_back(0);
  }

  // Truncation comes after every offset is recorded, so the offsets still describe the uncut file.
  if (module.TruncateAt && *module.TruncateAt < bytes.size()) bytes.resize(*module.TruncateAt);
  return image;
}

}  // namespace tools
