// The numbers of the MOD format: where the header keeps its fields, the tags that name its
// variants, and ProTracker's note periods.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace player {

// The header of a 31-sample file: title, 31 sample headers, song length, restart byte, order
// table and the tag; a 15-sample Soundtracker file has the same fields for 15 samples and no
// tag. The patterns follow, then the sample data.
inline constexpr std::size_t kModTitleBytes = 20;
inline constexpr std::size_t kModSampleHeaderBytes = 30;
inline constexpr std::size_t kModSampleNameBytes = 22;
// A sample header's fields after its name: the length, loop start and loop length in words
// (big-endian), the finetune nibble and the volume.
inline constexpr std::size_t kModSampleLengthAt = 22;
inline constexpr std::size_t kModSampleFinetuneAt = 24;
inline constexpr std::size_t kModSampleVolumeAt = 25;
inline constexpr std::size_t kModLoopStartAt = 26;
inline constexpr std::size_t kModLoopLengthAt = 28;
inline constexpr std::size_t kModOrderEntries = 128;
inline constexpr std::size_t kModTagBytes = 4;
inline constexpr std::size_t kModSamples = 31;
inline constexpr std::size_t kSoundtrackerSamples = 15;
// Where the song length lies for a file of `samples` samples; the restart byte and the order
// table follow it.
constexpr std::size_t ModSongLengthAt(std::size_t samples) { return kModTitleBytes + samples * kModSampleHeaderBytes; }
inline constexpr std::size_t kModTagAt = ModSongLengthAt(kModSamples) + 2 + kModOrderEntries;  // 1080
inline constexpr std::size_t kModHeaderBytes = kModTagAt + kModTagBytes;                       // 1084
inline constexpr std::size_t kSoundtrackerHeaderBytes = ModSongLengthAt(kSoundtrackerSamples) + 2 + kModOrderEntries;
inline constexpr std::uint32_t kModRows = 64;
inline constexpr std::size_t kModCellBytes = 4;

// ProTracker's notes: C-1 to B-3, 36 of them, which the engine numbers from kProTrackerFirstNote
// (C-1 plays as the engine's C-4 an octave below middle: period 428, C-2, is the engine's C-5).
inline constexpr int kProTrackerNotes = 36;
inline constexpr int kProTrackerFirstNote = 36;
// The periods portamentos slide between: B-3 and C-1 at finetune 0.
inline constexpr std::int32_t kProTrackerLowestPeriod = 113;
inline constexpr std::int32_t kProTrackerHighestPeriod = 856;

// ProTracker's periods for C-1 .. B-3, one row of 36 for each finetune in the order it is
// stored: 0..+7, then -8..-1. They are close to 856 * 2^(-(note + finetune / 8) / 12), but
// not its rounding (37 of the 576 are 1 off), so the table is kept as the trackers store it.
// The documents print it twice; the shorter print has two misprints (504 for 508 at A#-1,
// finetune -8, and 338 for 328 at F-2, finetune -3), the table here is the longer one's.
// clang-format off
inline constexpr std::array<std::array<std::uint16_t, kProTrackerNotes>, 16> kProTrackerPeriods = {{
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

// ProTracker's period for note 0..35 at finetune -8..7.
constexpr std::int32_t ProTrackerPeriod(int note, int finetune) {
  return kProTrackerPeriods[static_cast<std::size_t>(finetune & 15)][static_cast<std::size_t>(note)];
}

}  // namespace player
