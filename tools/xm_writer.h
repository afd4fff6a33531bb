// Writes XM modules described in code: header, order table, packed patterns, instruments with
// envelopes and auto-vibrato, and samples in 8-bit, 16-bit and 4-bit delta form, in the layout
// of versions 0x0102, 0x0103 or 0x0104. The one XM writer of the project: the title song's
// generator, the tests, the benchmarks and the fuzz seeds all write their modules with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/xm_format.h"

namespace tools {

// Every field the loader reads can be set or overridden, and the image tells where each part
// landed, so that a test can corrupt any byte afterwards.

struct XmCell {
  std::uint8_t Note = 0;
  std::uint8_t Instrument = 0;
  std::uint8_t Volume = 0;
  std::uint8_t Effect = 0;
  std::uint8_t Parameter = 0;
};

struct XmPattern {
  std::uint16_t Rows = 64;
  // Rows x channels cells, row by row, packed as a tracker does: a cell with all five fields
  // set (and a note below 0x80) is written whole, any other behind a byte that says which
  // fields follow. No cells: the pattern is stored without data (packed size 0).
  std::vector<XmCell> Cells;
  std::optional<std::vector<std::uint8_t>> Packed;  // written instead of the packed Cells
  std::optional<std::uint32_t> HeaderLength;        // default: 9, or 8 in version 0x0102
  std::uint8_t PackingType = 0;
  std::optional<std::uint16_t> PackedSize;  // the packed size field; default: the bytes written
};

enum class XmEncoding { kDelta8, kDelta16, kDeltaTable4 };

struct XmSample {
  XmEncoding Encoding = XmEncoding::kDelta8;
  // The frames to store: kDelta8 keeps the high byte of each (frame >> 8), kDelta16 all of it.
  std::vector<std::int16_t> Frames;
  // kDeltaTable4: the 16 deltas and one table index per frame.
  std::array<std::int8_t, 16> DeltaTable{};
  std::vector<std::uint8_t> Nibbles;
  std::uint32_t LoopStart = 0;  // in frames
  std::uint32_t LoopLength = 0;
  std::uint8_t LoopType = 0;
  std::uint8_t Volume = 64;
  std::int8_t Finetune = 0;
  std::uint8_t Panning = 128;
  std::int8_t RelativeNote = 0;
  std::string Name;
  // Header fields as written, in place of the ones derived above (lengths in bytes).
  std::optional<std::uint32_t> LengthField;
  std::optional<std::uint32_t> LoopStartField;
  std::optional<std::uint32_t> LoopLengthField;
  std::optional<std::uint8_t> TypeField;
  std::optional<std::uint8_t> PackingField;
  std::optional<std::vector<std::uint8_t>> Data;  // the data bytes as written
};

struct XmEnvelopePoint {
  std::uint16_t Tick = 0;
  std::uint16_t Value = 0;
};

struct XmInstrument {
  std::string Name;
  std::uint8_t Type = 0;
  std::vector<XmSample> Samples;
  std::array<std::uint8_t, 96> Keymap{};
  std::array<XmEnvelopePoint, 12> VolumeEnvelope{};
  std::array<XmEnvelopePoint, 12> PanningEnvelope{};
  std::uint8_t VolumePoints = 0;
  std::uint8_t PanningPoints = 0;
  std::uint8_t VolumeSustain = 0;
  std::uint8_t VolumeLoopStart = 0;
  std::uint8_t VolumeLoopEnd = 0;
  std::uint8_t PanningSustain = 0;
  std::uint8_t PanningLoopStart = 0;
  std::uint8_t PanningLoopEnd = 0;
  std::uint8_t VolumeType = 0;
  std::uint8_t PanningType = 0;
  std::uint8_t VibratoType = 0;
  std::uint8_t VibratoSweep = 0;
  std::uint8_t VibratoDepth = 0;
  std::uint8_t VibratoRate = 0;
  std::uint16_t Fadeout = 0;
  // The header size field; exactly that many header bytes are written. Default: 263 with
  // samples, 29 without.
  std::optional<std::uint32_t> HeaderSize;
  std::uint32_t SampleHeaderSize = 40;       // also the bytes written per sample header, 40 at most
  std::optional<std::uint16_t> SampleCount;  // the number-of-samples field
};

struct XmModule {
  std::string IdText = "Extended Module: ";
  std::string Name = "writer test";  // 20 bytes at most, any bytes
  std::string Tracker = "xmcue test writer";
  // 0x0102 and 0x0103 write their own layout: the instruments with their sample headers before
  // the patterns, and all sample data after them; 0x0102 also writes 8-byte pattern headers
  // with the rows minus 1 in one byte. Any other version writes the layout of 0x0104.
  std::uint16_t Version = 0x0104;
  std::uint32_t HeaderSize = 276;  // 60 + this many header bytes are written
  std::uint16_t Restart = 0;
  std::uint16_t Channels = 2;  // the whole channel-count word
  std::uint16_t Flags = 1;
  std::uint16_t Speed = 6;
  std::uint16_t Tempo = 125;
  std::vector<std::uint8_t> Orders = {0};
  std::vector<XmPattern> Patterns;
  std::vector<XmInstrument> Instruments;
  // Header counts as written; default: the sizes of the vectors above.
  std::optional<std::uint16_t> SongLength;
  std::optional<std::uint16_t> PatternCount;
  std::optional<std::uint16_t> InstrumentCount;
};

struct XmImage {
  std::vector<std::uint8_t> Bytes;
  std::vector<std::size_t> PatternAt;       // each pattern header
  std::vector<std::size_t> InstrumentAt;    // each instrument header
  std::vector<std::size_t> SampleHeaderAt;  // each sample header, in file order
  std::vector<std::size_t> SampleDataAt;    // each sample's data, in file order
};

XmImage WriteXm(const XmModule& module);

// The cell at `row` and `channel` of pattern `pattern`, adding the pattern, and its Rows x
// channels cells (the channel word's low byte), as far as they are missing.
XmCell& CellAt(XmModule& module, std::size_t pattern, std::uint16_t row, std::uint16_t channel);

}  // namespace tools
