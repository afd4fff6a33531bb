// The numbers of the XM format: where the headers keep their fields, the limits of what a
// module may declare, the effect commands by their column value, and the notes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace player {

// The module header, read whole up to the end of the order table, and its fields.
inline constexpr std::size_t kModuleHeaderBytes = 336;
inline constexpr char kSignature[] = "Extended Module: ";  // the first 17 bytes of a module
inline constexpr std::size_t kTitleAt = 17;
inline constexpr std::size_t kTitleBytes = 20;
inline constexpr std::size_t kTrackerNameAt = 38;
inline constexpr std::size_t kTrackerNameBytes = 20;
inline constexpr std::size_t kVersionAt = 58;
inline constexpr std::size_t kHeaderSizeAt = 60;  // the header size counts from here
inline constexpr std::size_t kSongLengthAt = 64;
inline constexpr std::size_t kRestartAt = 66;
inline constexpr std::size_t kChannelsAt = 68;
inline constexpr std::size_t kPatternCountAt = 70;
inline constexpr std::size_t kInstrumentCountAt = 72;
inline constexpr std::size_t kFlagsAt = 74;
inline constexpr std::size_t kSpeedAt = 76;
inline constexpr std::size_t kTempoAt = 78;
inline constexpr std::size_t kOrderTableAt = 80;

// A pattern header: 9 bytes with a 16-bit row count; version 0x0102's is 8, with the rows
// minus 1 in one byte.
inline constexpr std::size_t kPatternHeaderBytes = 9;
inline constexpr std::size_t kShortPatternHeaderBytes = 8;

// An instrument header: its size, name, type, sample count and sample header size in the first
// 33 bytes; with samples, the keymap to the fade-out in the next 208.
inline constexpr std::size_t kInstrumentHeadBytes = 33;
inline constexpr std::size_t kInstrumentNameAt = 4;
inline constexpr std::size_t kInstrumentBodyBytes = 208;
inline constexpr std::size_t kSampleCountAt = 27;
inline constexpr std::size_t kSampleHeaderSizeAt = 29;

// A sample header, at most this long; 0xAD in its byte 17 marks 4-bit delta-table data.
inline constexpr std::size_t kSampleHeaderBytes = 40;
inline constexpr std::size_t kSampleNameAt = 18;

// The names of instruments and samples: at most this many bytes, cut at the first zero.
inline constexpr std::size_t kNameBytes = 22;
inline constexpr std::uint8_t kDeltaTablePacking = 0xAD;

// What a module may declare.
inline constexpr std::uint32_t kMaxChannels = 64;
inline constexpr std::uint32_t kMaxSongLength = 256;
inline constexpr std::uint32_t kMaxPatternRows = 256;
inline constexpr std::uint32_t kSampleLengthLimit = 4194304;  // a sample's frames stay below
inline constexpr int kMaxSamplesPerInstrument = 255;
inline constexpr int kEnvelopePoints = 12;
inline constexpr std::int32_t kEnvelopeTop = 64;  // the highest envelope value

// The effect column's commands, with the letter a tracker shows for each.
enum Effect : std::uint8_t {
  kArpeggio = 0x00,             // 0
  kPortaUp = 0x01,              // 1
  kPortaDown = 0x02,            // 2
  kTonePorta = 0x03,            // 3
  kVibrato = 0x04,              // 4
  kTonePortaSlide = 0x05,       // 5: tone portamento with volume slide
  kVibratoSlide = 0x06,         // 6: vibrato with volume slide
  kTremolo = 0x07,              // 7
  kSetPanning = 0x08,           // 8
  kSampleOffset = 0x09,         // 9
  kVolumeSlide = 0x0A,          // A
  kPositionJump = 0x0B,         // B
  kSetVolume = 0x0C,            // C
  kPatternBreak = 0x0D,         // D
  kExtended = 0x0E,             // E: the command is the parameter's high nibble
  kSpeedTempo = 0x0F,           // F
  kSetGlobalVolume = 0x10,      // G
  kGlobalVolumeSlide = 0x11,    // H
  kKeyOff = 0x14,               // K
  kSetEnvelopePosition = 0x15,  // L
  kPanningSlide = 0x19,         // P
  kMultiRetrig = 0x1B,          // R
  kTremor = 0x1D,               // T
  kExtraFinePorta = 0x21,       // X
};

// Cell notes: 0 none, 1..96 the notes from the lowest C up, 97 and above a key off.
inline constexpr std::uint8_t kLastNote = 96;
inline constexpr std::uint8_t kKeyOffNote = 97;

}  // namespace player
