// Writes MOD modules from their description in code: title, sample headers, orders, tag,
// patterns and sample data, every number big-endian as the Amiga stores it.
#include "mod_writer.h"

#include <algorithm>
#include <array>

namespace tools {
namespace {

constexpr std::size_t kTitleBytes = 20;
constexpr std::size_t kSampleHeaderBytes = 30;
constexpr std::size_t kOrderTableBytes = 128;
constexpr std::size_t kTagBytes = 4;
constexpr std::size_t kTaggedSlots = 31;
constexpr std::size_t kSoundtrackerSlots = 15;

// ProTracker's periods for C-1 .. B-3, one row of 36 for each finetune in the order it is
// stored: 0..+7, then -8..-1. They are close to 856 * 2^(-(note + finetune / 8) / 12), but
// not its rounding (37 of the 576 are 1 off), so the table is kept as the trackers store it.
// The documents print it twice; the shorter print has two misprints (504 for 508 at A#-1,
// finetune -8, and 338 for 328 at F-2, finetune -3), the table here is the longer one's.
// clang-format off
constexpr std::array<std::array<std::uint16_t, 36>, 16> kPeriods = {{
    // finetune 0
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
     428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
     214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    // finetune +1
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450,
     425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 239, 225,
     213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    // finetune +2
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447,
     422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237, 224,
     211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    // finetune +3
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444,
     419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235, 222,
     209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    // finetune +4
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441,
     416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233, 220,
     208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    // finetune +5
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437,
     413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232, 219,
     206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    // finetune +6
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434,
     410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230, 217,
     205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    // finetune +7
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431,
     407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228, 216,
     204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    // finetune -8
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480,
     453, 428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240,
     226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    // finetune -7
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477,
     450, 425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 238,
     225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    // finetune -6
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474,
     447, 422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237,
     223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    // finetune -5
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470,
     444, 419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235,
     222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    // finetune -4
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467,
     441, 416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233,
     220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    // finetune -3
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463,
     437, 413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232,
     219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    // finetune -2
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460,
     434, 410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230,
     217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    // finetune -1
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457,
     431, 407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228,
     216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
}};
// clang-format on

void PutBe16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value & 0xFF);
}

// Appends `text` in a field of `size` bytes, cut or padded with zeros.
void AppendText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

std::array<std::uint8_t, kSampleHeaderBytes> SampleHeader(const ModSample& sample) {
  std::array<std::uint8_t, kSampleHeaderBytes> header{};
  std::copy_n(sample.Name.begin(), std::min<std::size_t>(sample.Name.size(), 22), header.begin());
  const auto words = static_cast<std::uint16_t>((sample.Data.size() + 1) / 2);
  PutBe16(header.data() + 22, sample.LengthWords.value_or(words));
  header[24] = sample.Finetune;
  header[25] = sample.Volume;
  PutBe16(header.data() + 26, sample.LoopStartWords.value_or(static_cast<std::uint16_t>(sample.LoopStart / 2)));
  PutBe16(header.data() + 28, sample.LoopLengthWords.value_or(
                                  static_cast<std::uint16_t>(std::max<std::uint32_t>(sample.LoopLength / 2, 1))));
  return header;
}

void AppendCell(std::vector<std::uint8_t>& out, const ModCell& cell) {
  out.push_back(static_cast<std::uint8_t>((cell.Sample & 0xF0) | (cell.Period >> 8 & 0x0F)));
  out.push_back(static_cast<std::uint8_t>(cell.Period & 0xFF));
  out.push_back(static_cast<std::uint8_t>((cell.Sample & 0x0F) << 4 | (cell.Effect & 0x0F)));
  out.push_back(cell.Parameter);
}

}  // namespace

std::uint16_t ModPeriod(int note, int finetune) {
  if (note < 0 || note >= 36 || finetune < -8 || finetune > 7) return 0;
  return kPeriods[static_cast<std::size_t>(finetune & 15)][static_cast<std::size_t>(note)];
}

ModCell& CellAt(ModModule& module, std::size_t pattern, int row, int channel) {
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

  AppendText(bytes, module.Title, kTitleBytes);
  const std::size_t slots = module.Tag.empty() ? kSoundtrackerSlots : kTaggedSlots;
  for (std::size_t s = 0; s < slots; ++s) {
    image.SampleHeaderAt.push_back(bytes.size());
    const auto header = SampleHeader(s < module.Samples.size() ? module.Samples[s] : empty);
    bytes.insert(bytes.end(), header.begin(), header.end());
  }

  bytes.push_back(module.SongLength.value_or(static_cast<std::uint8_t>(module.Orders.size())));
  bytes.push_back(module.Restart);
  image.OrderTableAt = bytes.size();
  std::array<std::uint8_t, kOrderTableBytes> orders{};
  std::copy_n(module.Orders.begin(), std::min(module.Orders.size(), kOrderTableBytes), orders.begin());
  bytes.insert(bytes.end(), orders.begin(), orders.end());
  image.TagAt = bytes.size();
  if (!module.Tag.empty()) AppendText(bytes, module.Tag, kTagBytes);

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
    if (data.size() % 2 != 0) bytes.push_back(0);
  }

  if (module.TruncateAt && *module.TruncateAt < bytes.size()) bytes.resize(*module.TruncateAt);
  return image;
}

}  // namespace tools
