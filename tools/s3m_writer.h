// Writes Scream Tracker 3 (S3M) modules described in code: header, channel settings, orders,
// parapointers, default pannings, sample and AdLib instruments, packed patterns and sample
// data, every number little-endian. For the tests, the benchmarks and the fuzz seeds of the
// S3M loader to come; it includes nothing of the engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tools {

// As with the XM and MOD writers, every stored field can be set or overridden, and the image
// tells where each part landed, so that a test can write an inconsistent file or corrupt any
// byte afterwards.

constexpr int kS3mRows = 64;      // rows in every S3M pattern
constexpr int kS3mChannels = 32;  // channels in every S3M pattern

// One channel of one row. Packed as Scream Tracker does: a byte with the channel and flags
// saying which fields follow (0x20 note and instrument, 0x40 volume, 0x80 effect and
// parameter), and nothing at all for an empty cell.
struct S3mCell {
  // 255: none, 254: note cut, else the octave in the high nibble and the semitone in the low.
  std::uint8_t Note = 255;
  std::uint8_t Instrument = 0;  // 1-based, 0: none
  std::uint8_t Volume = 255;    // 255: none, else 0..64
  std::uint8_t Effect = 0;      // 0: none, 1..26: A..Z
  std::uint8_t Parameter = 0;
};

// The note byte for `octave` 0..9 and `semitone` 0..11 (0 = C); 255 (no note) out of range.
std::uint8_t S3mNote(int octave, int semitone);

// A digital sample (type 1, "SCRS").
struct S3mSample {
  std::string Name;      // 28 bytes at most, any bytes
  std::string FileName;  // 12 bytes at most
  // The frames to store, left and right interleaved in a stereo sample: 8-bit samples keep the
  // high byte of each (frame >> 8), 16-bit ones all of it. They are written signed or unsigned
  // as the module's SampleFormat says, a stereo sample's left channel before its right one.
  std::vector<std::int16_t> Frames;
  bool SixteenBit = false;
  bool Stereo = false;
  std::uint32_t LoopStart = 0;  // in frames
  std::uint32_t LoopEnd = 0;    // in frames, the first frame after the loop
  bool Loop = false;
  std::uint8_t Volume = 64;
  std::uint32_t C2Speed = 8363;
  std::uint8_t Pack = 0;  // 0: raw, 1: DP30ADPCM (the writer never packs)
  // Header fields as written, in place of the ones derived above. Default: the frames per
  // channel, LoopStart, LoopEnd, the flags from Loop (1), Stereo (2) and SixteenBit (4), type 1.
  std::optional<std::uint32_t> LengthField;
  std::optional<std::uint32_t> LoopStartField;
  std::optional<std::uint32_t> LoopEndField;
  std::optional<std::uint8_t> FlagsField;
  std::optional<std::uint8_t> TypeField;
  // The data bytes as written, in place of the converted Frames. Without a LengthField, the
  // length is their count divided by the bytes of one frame.
  std::optional<std::vector<std::uint8_t>> Data;
};

// An AdLib instrument ("SCRI"): type 2 melodic, 3 bass drum, 4 snare, 5 tom, 6 cymbal, 7 hi-hat.
struct S3mAdlib {
  std::string Name;      // 28 bytes at most
  std::string FileName;  // 12 bytes at most
  // The OPL2 register bytes D00..D0B, as Scream Tracker's manual lists them.
  std::array<std::uint8_t, 12> Operators{};
  std::uint8_t Volume = 64;
  std::uint32_t C2Speed = 8363;
  std::uint8_t Type = 2;
};

// An empty instrument slot (type 0); Scream Tracker users often put text in its name.
struct S3mEmptySlot {
  std::string Name;
};

using S3mInstrument = std::variant<S3mEmptySlot, S3mSample, S3mAdlib>;

struct S3mPattern {
  // 64 rows x 32 channels, row by row. Missing cells are written empty, cells past the end of
  // the pattern are not written.
  std::vector<S3mCell> Cells;
  // Written instead of the packed Cells, after the length word, which counts them.
  std::optional<std::vector<std::uint8_t>> Packed;
};

// The default channel settings: channels 0..15 alternate left (0..7) and right (8..15), the
// rest are off (255).
std::array<std::uint8_t, kS3mChannels> S3mDefaultChannelSettings();
// The default pannings, as written: left (0x23) and right (0x2C) alternating.
std::array<std::uint8_t, kS3mChannels> S3mDefaultPanning();

struct S3mModule {
  std::string Title = "writer test";  // 28 bytes at most, any bytes
  // Pattern numbers, 254 (skip) and 255 (end) too. Scream Tracker wants an even count: the
  // writer pads an odd one with a 255.
  std::vector<std::uint8_t> Orders = {0};
  std::vector<S3mInstrument> Instruments;  // from instrument 1
  // Patterns written, missing ones empty: as many as given, or up to the highest pattern the
  // orders name.
  std::vector<S3mPattern> Patterns;
  std::uint16_t Flags = 0;         // e.g. 0x40 fast volume slides
  std::uint16_t Version = 0x1320;  // Cwt/v: 0x13xx is Scream Tracker 3.xx
  std::uint16_t SampleFormat = 2;  // Ffi: 1 signed samples, 2 unsigned
  std::uint8_t GlobalVolume = 64;
  std::uint8_t Speed = 6;
  std::uint8_t Tempo = 125;
  std::uint8_t MasterVolume = 48;  // 7 bits
  bool Stereo = true;              // bit 7 of the master volume
  std::uint8_t UltraClick = 0;
  bool DefaultPanning = false;  // d.p = 252, and the 32 pannings after the parapointers
  std::array<std::uint8_t, kS3mChannels> ChannelSettings = S3mDefaultChannelSettings();
  std::array<std::uint8_t, kS3mChannels> Panning = S3mDefaultPanning();  // bytes as written
  std::uint16_t Special = 0;
  // Header counts as written, in place of the numbers of orders (after padding), instruments
  // and patterns. They change the header alone: the tables are written as given.
  std::optional<std::uint16_t> OrderCount;
  std::optional<std::uint16_t> InstrumentCount;
  std::optional<std::uint16_t> PatternCount;
  std::optional<std::size_t> TruncateAt;  // cut the file to this many bytes
};

// The offsets in the image are those of the whole file, also when it is cut. Instruments,
// patterns and sample data begin on 16-byte boundaries, as their parapointers count
// paragraphs.
struct S3mImage {
  std::vector<std::uint8_t> Bytes;
  std::size_t OrdersAt = 0;
  std::vector<std::size_t> InstrumentAt;  // each slot's 80-byte header
  std::vector<std::size_t> SampleDataAt;  // each slot; 0 for AdLib and empty slots
  std::vector<std::size_t> PatternAt;     // each pattern's length word
};

S3mImage WriteS3m(const S3mModule& module);

// The cell at `row` and `channel` of pattern `pattern`, adding the pattern, and its 64 x 32
// cells, as far as they are missing. It does not touch the orders.
S3mCell& CellAt(S3mModule& module, std::size_t pattern, int row, int channel);

}  // namespace tools
