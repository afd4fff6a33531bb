// Writes Impulse Tracker (IT) modules described in code: the IMPM header with its channel pans
// and volumes, orders, parapointers, song message, instruments (IMPI, in the current layout or
// in the old one of Cmwt < 0x200), samples (IMPS) with their data, and packed patterns, every
// number little-endian. For the tests, the benchmarks and the fuzz seeds of the IT loader to
// come; it includes nothing of the engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools {

// As with the S3M, XM and MOD writers, every stored field can be set or overridden, and the
// image tells where each part landed, so that a test can write an inconsistent file or corrupt
// any byte afterwards.

constexpr int kItChannels = 64;  // channels in every IT pattern
constexpr std::size_t kItInstrumentBytes = 554;
constexpr std::size_t kItSampleHeaderBytes = 80;
constexpr std::size_t kItPatternHeaderBytes = 8;
constexpr std::size_t kItKeys = 120;  // notes C-0..B-9 in the keyboard table
constexpr std::size_t kItEnvelopeNodes = 25;

// Note bytes besides the notes 0..119 (C-0..B-9). Any other value from 120 to 253 is a note fade.
constexpr std::uint8_t kItNoteOff = 255;
constexpr std::uint8_t kItNoteCut = 254;
constexpr std::uint8_t kItNoteFade = 253;

// Orders besides the pattern numbers.
constexpr std::uint8_t kItOrderEnd = 255;   // "---"
constexpr std::uint8_t kItOrderSkip = 254;  // "+++"

// Header flags.
constexpr std::uint16_t kItStereo = 0x01;
constexpr std::uint16_t kItVol0MixOptimizations = 0x02;
constexpr std::uint16_t kItUseInstruments = 0x04;
constexpr std::uint16_t kItLinearSlides = 0x08;
constexpr std::uint16_t kItOldEffects = 0x10;
constexpr std::uint16_t kItLinkGMemory = 0x20;  // Gxx shares its memory with Exx/Fxx
constexpr std::uint16_t kItMidiPitchController = 0x40;
constexpr std::uint16_t kItRequestEmbeddedMidi = 0x80;

// Header special bits.
constexpr std::uint16_t kItSpecialMessage = 0x01;
constexpr std::uint16_t kItSpecialEmbeddedMidi = 0x08;

// Channel pans: 0..64, this for surround, plus kItChannelOff for a disabled channel.
constexpr std::uint8_t kItSurround = 100;
constexpr std::uint8_t kItChannelOff = 128;

// Envelope flags.
constexpr std::uint8_t kItEnvelopeOn = 0x01;
constexpr std::uint8_t kItEnvelopeLoop = 0x02;
constexpr std::uint8_t kItEnvelopeSustainLoop = 0x04;
constexpr std::uint8_t kItEnvelopeFilter = 0x80;  // the pitch envelope drives the filter

// Sample flags, the first four derived by the writer unless overridden.
constexpr std::uint8_t kItSampleHasData = 0x01;
constexpr std::uint8_t kItSample16Bit = 0x02;
constexpr std::uint8_t kItSampleStereo = 0x04;
constexpr std::uint8_t kItSampleCompressed = 0x08;
constexpr std::uint8_t kItSampleLoop = 0x10;
constexpr std::uint8_t kItSampleSustainLoop = 0x20;
constexpr std::uint8_t kItSamplePingPong = 0x40;
constexpr std::uint8_t kItSamplePingPongSustain = 0x80;

// Sample convert flags.
constexpr std::uint8_t kItConvertSigned = 0x01;
constexpr std::uint8_t kItConvertBigEndian = 0x02;  // 16-bit words high byte first
constexpr std::uint8_t kItConvertDelta = 0x04;

// One channel of one row. A field is written when it is set; a cell with none set is not
// written at all.
struct ItCell {
  std::optional<std::uint8_t> Note;        // 0..119, or kItNoteOff, kItNoteCut, a note fade
  std::optional<std::uint8_t> Instrument;  // 1..99 (the sample in sample mode)
  std::optional<std::uint8_t> VolumePan;   // 0..64 volume, 128..192 pan, the slides and so on
  std::optional<std::uint8_t> Command;     // 1..26: A..Z; written with the Parameter
  std::uint8_t Parameter = 0;
};

// The note byte for `octave` 0..9 and `semitone` 0..11 (0 = C); kItNoteOff out of range.
std::uint8_t ItNote(int octave, int semitone);

// How a pattern's cells are packed. Each written cell begins with its channel byte (channel + 1,
// plus 0x80 when a mask byte follows). The mask says which fields follow (1 note, 2 instrument,
// 4 volume/pan, 8 command and parameter) and which repeat the channel's last ones (16 note,
// 32 instrument, 64 volume/pan, 128 command and parameter). A zero byte ends each row.
enum class ItPacking {
  kFull,       // the mask written for every cell, every field written
  kReuseMask,  // the mask left out when it repeats the channel's last one
  kCompact,    // also the fields that repeat the channel's last ones left out, as the mask says
};

struct ItPattern {
  std::uint16_t Rows = 64;  // 32..200 in Impulse Tracker
  // Rows x 64 cells, row by row. Missing cells are written empty, cells past the last row are
  // not written.
  std::vector<ItCell> Cells;
  ItPacking Packing = ItPacking::kFull;
  // Written instead of the packed Cells.
  std::optional<std::vector<std::uint8_t>> Packed;
  // No header and no data, and a parapointer of 0: how Impulse Tracker stores an empty 64-row
  // pattern.
  bool ZeroPointer = false;
  // Header fields as written, in place of the bytes of packed data and Rows.
  std::optional<std::uint16_t> LengthField;
  std::optional<std::uint16_t> RowsField;
  std::array<std::uint8_t, 4> Reserved{};
};

struct ItEnvelopeNode {
  std::int8_t Value = 0;  // 0..64 for volume, -32..32 for pan and pitch
  std::uint16_t Tick = 0;
};

struct ItEnvelope {
  std::uint8_t Flags = 0;                 // kItEnvelopeOn, kItEnvelopeLoop, ...
  std::vector<ItEnvelopeNode> Nodes;      // 25 at most are written, the rest of the 25 zero
  std::optional<std::uint8_t> NodeCount;  // default: the nodes given
  std::uint8_t LoopBegin = 0;             // node numbers
  std::uint8_t LoopEnd = 0;
  std::uint8_t SustainBegin = 0;
  std::uint8_t SustainEnd = 0;
};

struct ItKey {
  std::uint8_t Note = 0;    // 0..119
  std::uint8_t Sample = 0;  // 1..99, 0: none
};

// The keyboard table that plays each note as itself with `sample`.
std::array<ItKey, kItKeys> ItKeyboard(std::uint8_t sample);

enum class ItInstrumentLayout {
  kCurrent,  // Cmwt 0x200 and above: three envelopes with their nodes
  kOld,      // below 0x200: the volume envelope alone, as a tick table and its nodes
};

struct ItInstrument {
  std::string FileName;            // 12 bytes at most
  std::string Name;                // 26 bytes at most, any bytes
  std::uint8_t NewNoteAction = 0;  // 0 cut, 1 continue, 2 note off, 3 note fade
  // 0 off, 1 note, 2 sample, 3 instrument; the old layout's DNC byte (0 off, 1 on).
  std::uint8_t DuplicateCheckType = 0;
  std::uint8_t DuplicateCheckAction = 0;  // 0 cut, 1 note off, 2 note fade
  std::uint16_t Fadeout = 0;              // 0..128 (0..64 in the old layout)
  std::int8_t PitchPanSeparation = 0;     // -32..32
  std::uint8_t PitchPanCenter = 60;       // a note, 0..119
  std::uint8_t GlobalVolume = 128;
  std::uint8_t DefaultPan = 32 | 128;  // 0..64, +128: not used
  std::uint8_t RandomVolume = 0;       // percent
  std::uint8_t RandomPan = 0;
  std::uint16_t TrackerVersion = 0x0214;
  std::uint8_t SampleCount = 0;  // NoS; instrument files only
  std::uint8_t FilterCutoff = 0;
  std::uint8_t FilterResonance = 0;
  std::uint8_t MidiChannel = 0;
  std::uint8_t MidiProgram = 0;
  std::uint16_t MidiBank = 0;
  std::array<ItKey, kItKeys> Keyboard = ItKeyboard(0);
  ItEnvelope Volume;
  ItEnvelope Panning;  // not in the old layout
  ItEnvelope Pitch;    // not in the old layout
  // The old layout: its 200-byte volume table, one value per tick and 0xFF past the end, and its
  // 25 nodes of (tick, value) bytes. Default: the Volume nodes joined by straight lines, and the
  // Volume nodes themselves, the unused ones 0xFF.
  std::optional<std::array<std::uint8_t, 200>> OldVolumeTable;
  std::optional<std::array<std::uint8_t, 2 * kItEnvelopeNodes>> OldNodes;
};

struct ItSample {
  std::string FileName;  // 12 bytes at most
  std::string Name;      // 26 bytes at most, any bytes
  std::uint8_t GlobalVolume = 64;
  std::uint8_t Volume = 64;
  std::uint8_t DefaultPan = 32;  // bits 0..6 the pan, bit 7 on: used
  // The frames to store, left and right interleaved in a stereo sample: 8-bit samples keep the
  // high byte of each (frame >> 8), 16-bit ones all of it. They are written as Convert says:
  // delta-encoded (kItConvertDelta), then signed (kItConvertSigned) or else unsigned, 16-bit
  // words low byte first unless kItConvertBigEndian; a stereo sample's left channel before its
  // right one, each delta-encoded on its own.
  std::vector<std::int16_t> Frames;
  bool SixteenBit = false;
  bool Stereo = false;
  bool Compressed = false;  // only sets the flag: pass the compressed bytes in Data
  bool Loop = false;
  bool SustainLoop = false;
  bool PingPong = false;
  bool PingPongSustain = false;
  std::uint8_t Convert = kItConvertSigned;
  std::uint32_t LoopBegin = 0;  // in frames
  std::uint32_t LoopEnd = 0;    // in frames, the first frame after the loop
  std::uint32_t SustainBegin = 0;
  std::uint32_t SustainEnd = 0;
  std::uint32_t C5Speed = 8363;
  std::uint8_t VibratoSpeed = 0;  // 0..64
  std::uint8_t VibratoDepth = 0;  // 0..64
  std::uint8_t VibratoRate = 0;   // 0..64
  std::uint8_t VibratoType = 0;   // 0 sine, 1 ramp down, 2 square, 3 random
  // Header fields as written, in place of the ones derived above. Default: the frames per
  // channel, the loop points, the flags from the data's presence and the bools above, and the
  // offset of the data (0 without data).
  std::optional<std::uint32_t> LengthField;
  std::optional<std::uint32_t> LoopBeginField;
  std::optional<std::uint32_t> LoopEndField;
  std::optional<std::uint32_t> SustainBeginField;
  std::optional<std::uint32_t> SustainEndField;
  std::optional<std::uint8_t> FlagsField;
  std::optional<std::uint32_t> PointerField;
  // The data bytes as written, in place of the converted Frames; compressed data comes this way.
  // Without a LengthField, the length is their count divided by the bytes of one frame.
  std::optional<std::vector<std::uint8_t>> Data;
};

// All 64 channels at the centre (32), at full volume (64).
std::array<std::uint8_t, kItChannels> ItDefaultChannelPan();
std::array<std::uint8_t, kItChannels> ItDefaultChannelVolume();

struct ItModule {
  std::string Title = "writer test";  // 26 bytes at most, any bytes
  std::uint8_t HighlightMinor = 4;    // rows per beat
  std::uint8_t HighlightMajor = 16;   // rows per measure
  // Pattern numbers, kItOrderSkip and kItOrderEnd too, written as given.
  std::vector<std::uint8_t> Orders = {0, kItOrderEnd};
  std::vector<ItInstrument> Instruments;  // from instrument 1
  std::vector<ItSample> Samples;          // from sample 1
  // Patterns written, missing ones empty: as many as given, or up to the highest pattern the
  // orders name.
  std::vector<ItPattern> Patterns;
  std::uint16_t Version = 0x0214;     // Cwt/v: 0x0yxx is Impulse Tracker y.xx
  std::uint16_t Compatible = 0x0214;  // Cmwt: the format version
  // kItUseInstruments is added when there are instruments.
  std::uint16_t Flags = kItStereo | kItLinearSlides;
  // kItSpecialMessage is added when there is a message.
  std::uint16_t Special = 0;
  std::uint8_t GlobalVolume = 128;  // 0..128
  std::uint8_t MixVolume = 48;      // 0..128
  std::uint8_t Speed = 6;
  std::uint8_t Tempo = 125;
  std::uint8_t Separation = 128;  // 0..128
  std::uint8_t PitchWheelDepth = 0;
  std::uint32_t Reserved = 0;
  std::array<std::uint8_t, kItChannels> ChannelPan = ItDefaultChannelPan();
  std::array<std::uint8_t, kItChannels> ChannelVolume = ItDefaultChannelVolume();
  // The song message, any bytes, lines ending in '\r'. Written after the parapointers and the
  // Extra bytes, with a 0 byte after it.
  std::string Message;
  // Bytes written as given right after the parapointers, say the data the Special bits announce.
  std::vector<std::uint8_t> Extra;
  // Default: kCurrent, or kOld when Compatible is below 0x200.
  std::optional<ItInstrumentLayout> InstrumentLayout;
  // Header fields as written, in place of the ones derived above: the numbers of orders,
  // instruments, samples and patterns (they change the header alone: the tables are written as
  // given), the flags, the special bits, and the message's length (with its 0 byte) and offset
  // (0 without a message).
  std::optional<std::uint16_t> OrderCount;
  std::optional<std::uint16_t> InstrumentCount;
  std::optional<std::uint16_t> SampleCount;
  std::optional<std::uint16_t> PatternCount;
  std::optional<std::uint16_t> FlagsField;
  std::optional<std::uint16_t> SpecialField;
  std::optional<std::uint16_t> MessageLength;
  std::optional<std::uint32_t> MessageOffset;
  std::optional<std::size_t> TruncateAt;  // cut the file to this many bytes
};

// The offsets in the image are those of the whole file, also when it is cut. The pieces follow
// each other without padding: header, orders, parapointers, extra bytes, message, instruments,
// sample headers, patterns, sample data.
struct ItImage {
  std::vector<std::uint8_t> Bytes;
  std::size_t OrdersAt = 0;
  std::size_t InstrumentPointersAt = 0;
  std::size_t SamplePointersAt = 0;
  std::size_t PatternPointersAt = 0;
  std::size_t ExtraAt = 0;
  std::size_t MessageAt = 0;              // 0 without a message
  std::vector<std::size_t> InstrumentAt;  // each 554-byte instrument
  std::vector<std::size_t> SampleAt;      // each 80-byte sample header
  std::vector<std::size_t> SampleDataAt;  // each sample's data; 0 without data
  std::vector<std::size_t> PatternAt;     // each pattern's 8-byte header; 0 for a ZeroPointer
};

ItImage WriteIt(const ItModule& module);

// The cell at `row` and `channel` of pattern `pattern`, adding the pattern, and its Rows x 64
// cells, as far as they are missing. It does not touch the orders.
ItCell& CellAt(ItModule& module, std::size_t pattern, int row, int channel);

}  // namespace tools
