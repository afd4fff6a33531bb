// Reads a module from a source into a module record, by the loader of its format (XM, MOD, S3M
// or IT, told from its content), or refuses it and says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/model/module_source.h"
#include "engine/model/song.h"
#include "engine/model/song_heap.h"

namespace player {

inline constexpr std::size_t kTitleTextSize = 24;

// The check a refused module failed.
enum class RefusalCause : std::uint8_t {
  kNone,               // nothing was refused
  kUnknownFormat,      // no XM signature or MOD tag, and a header check failed
  kPackedMod,          // a MOD packed by the AC1D packer
  kPackedSample,       // Instrument: an S3M sample packed by DP30ADPCM
  kPatternCount,       // Value: the stored pattern count, 0
  kSongLength,         // Value: the song length; Limit: the format's largest (256 XM and S3M, 128 MOD)
  kChannelCount,       // Value: the channel count (the XM header word's low byte, a MOD tag's, the S3M
                       // channels on), not 1 to 64
  kPatternRows,        // Pattern; Value: the rows of a pattern with data (an IT pattern stored), not 1 to 256
  kSampleHeaderSize,   // Instrument; Value: its sample header size, above 40
  kSampleLength,       // Instrument (0 for an IT sample), Sample; Value: the sample's frames, 4194304 or more
  kSongMemoryCeiling,  // Value: the cell and frame-slot bytes needed so far; Limit: the ceiling
  kOutOfMemory,        // Value: the bytes of the block the system could not supply
};

// Why a module was refused: the check that failed and the values that failed it.
struct LoadRefusal {
  RefusalCause Cause = RefusalCause::kNone;
  std::uint32_t Pattern = 0;     // from 0, as the order table names patterns
  std::uint32_t Instrument = 0;  // from 1, as cells name instruments
  std::uint32_t Sample = 0;      // from 1, within its instrument (an IT module's: in the file)
  std::uint64_t Value = 0;
  std::uint64_t Limit = 0;
};

// The most bytes that a module the loader accepts can need from its input: its patterns' and
// samples' data, at most six bytes for every five bytes of cells or frame slots that the song
// memory ceiling allows (a packed cell with all five fields takes six; a sample frame takes at
// most the two bytes of its slot), and room for every header. A larger input is no module the
// player can load, and need not be read.
inline constexpr std::uint64_t kLargestModuleBytes = kSongMemoryCeiling / 5 * 6 + (std::uint64_t{16} << 20);

// A buffer of this size holds the text of every refusal.
inline constexpr std::size_t kRefusalTextSize = 128;

// Writes the refusal as one line for a person, without a line end, into `text`: zero-terminated
// and cut to fit. Returns the length of the whole line, as if nothing had been cut.
// For example: "pattern 3 declares 33538 rows (at most 256)".
std::size_t RefusalText(const LoadRefusal& refusal, std::span<char> text);

// Opens `source` and loads the module it delivers into `module`, every block from `heap`, and
// writes the module's title into `title_text`: its printable ASCII bytes (0x20 to 0x7F), at
// most 20, then four zero bytes. The format is told from the content: the XM, S3M or IT signature, a
// MOD tag, or a header that reads as a 15-sample Soundtracker file's; anything else is read as an
// XM without its signature, whose header checks then mostly refuse it. The source is left open. False when the module
// is refused or its memory cannot be had, with the reason in `refusal` when it is given; the module is then only fit to
// be discarded with the heap. StartSong makes a song that plays it.
//
// XM versions 0x0102 and 0x0103 are read in their own layout, every other version as 0x0104.
bool ReadModule(Module& module, ModuleSource& source, SongHeap& heap, std::span<char, kTitleTextSize> title_text,
                LoadRefusal* refusal = nullptr);

}  // namespace player
