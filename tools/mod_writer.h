// Writes MOD modules described in code: the ProTracker layout with 31 samples and a 4-byte tag
// ("M.K.", "6CHN", "FLT8", ...), or the older Soundtracker layout with 15 samples and no tag.
// The tests, the benchmarks and the fuzz seeds write their MOD files with it; it takes
// ProTracker's periods from the engine's table of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/mod_format.h"

namespace tools {

// As with the XM writer, every stored field can be set or overridden, and the image tells where
// each part landed, so that a test can write an inconsistent file or corrupt any byte afterwards.

constexpr int kModRows = static_cast<int>(player::kModRows);  // rows in every MOD pattern

// One channel of one row, stored in 4 bytes: the sample's high nibble and the 12-bit period in
// the first two, the sample's low nibble and the effect in the third, the parameter in the
// fourth. Bits that do not fit (period above 0xFFF, effect above 0xF) are dropped.
struct ModCell {
  std::uint16_t Period = 0;  // 0: no note
  std::uint8_t Sample = 0;   // 1-based, 0: none
  std::uint8_t Effect = 0;
  std::uint8_t Parameter = 0;
};

// ProTracker's period for `note` 0..35 (C-1 .. B-3) at `finetune` -8..7, from its own table;
// 0 for a note or finetune out of range.
std::uint16_t ModPeriod(int note, int finetune = 0);

struct ModSample {
  std::string Name;  // 22 bytes at most, any bytes
  // Written as given, with a zero byte after it when its length is odd.
  std::vector<std::int8_t> Data;
  // The finetune byte as stored, upper nibble too: 0..7 for 0..+7, 8..15 for -8..-1.
  std::uint8_t Finetune = 0;
  std::uint8_t Volume = 64;
  std::uint32_t LoopStart = 0;   // in bytes
  std::uint32_t LoopLength = 0;  // in bytes; 0 or 2 means no loop
  // Header words as written, in place of the ones derived above. Default: the words of the
  // data, LoopStart / 2, and LoopLength / 2 but at least 1, as ProTracker stores an unlooped
  // sample.
  std::optional<std::uint16_t> LengthWords;
  std::optional<std::uint16_t> LoopStartWords;
  std::optional<std::uint16_t> LoopLengthWords;
};

struct ModPattern {
  // 64 rows x channels cells, row by row. Missing cells are written empty, cells past the end
  // of the pattern are not written.
  std::vector<ModCell> Cells;
};

struct ModModule {
  std::string Title = "writer test";  // 20 bytes at most, any bytes
  // One for each sample slot, from sample 1: 31 slots in a tagged file, 15 in a Soundtracker
  // file. Missing slots are written empty; samples past the last slot are not written.
  std::vector<ModSample> Samples;
  std::vector<std::uint8_t> Orders = {0};  // 128 at most, the table padded with pattern 0
  std::uint8_t Restart = 0x7F;             // the byte after the song length
  std::optional<std::uint8_t> SongLength;  // default: the number of orders
  // The 4 bytes at offset 1080, padded with zeros. Empty: a Soundtracker file, with 15 sample
  // slots and no tag.
  std::string Tag = "M.K.";
  // Cells per row. The writer never derives it from the tag, so a file may say "8CHN" and
  // store 4 channels: set both to agree.
  int Channels = 4;
  std::vector<ModPattern> Patterns;
  // Patterns written, missing ones empty. Default: the highest pattern in the whole 128-entry
  // order table, plus 1, as the trackers count when they load.
  std::optional<std::size_t> PatternCount;
  std::optional<std::size_t> TruncateAt;  // cut the file to this many bytes
};

// The offsets in the image are those of the whole file, also when it is cut.
struct ModImage {
  std::vector<std::uint8_t> Bytes;
  std::size_t OrderTableAt = 0;
  std::size_t TagAt = 0;  // for a file without a tag: where the patterns begin instead
  std::vector<std::size_t> PatternAt;
  std::vector<std::size_t> SampleHeaderAt;  // each slot, empty ones too
  std::vector<std::size_t> SampleDataAt;    // each slot, empty ones too
};

ModImage WriteMod(const ModModule& module);

// The cell at `row` and `channel` of pattern `pattern`, adding the pattern, and its 64 rows x
// Channels cells, as far as they are missing. It does not touch the orders: a pattern that no
// order names is written only when PatternCount asks for it.
ModCell& CellAt(ModModule& module, std::size_t pattern, int row, int channel);

}  // namespace tools
