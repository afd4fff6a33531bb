// The numbers of the XM format that the player reads cells by: the effect commands by their
// column value, and the notes.
#pragma once

#include <cstdint>

namespace player {

// The effect column's commands, with the letter a tracker shows for each.
enum Effect : std::uint8_t {
  kArpeggio = 0x00,              // 0
  kPortaUp = 0x01,               // 1
  kPortaDown = 0x02,             // 2
  kTonePorta = 0x03,             // 3
  kVibrato = 0x04,               // 4
  kTonePortaSlide = 0x05,        // 5: tone portamento with volume slide
  kVibratoSlide = 0x06,          // 6: vibrato with volume slide
  kTremolo = 0x07,               // 7
  kSetPanning = 0x08,            // 8
  kSampleOffset = 0x09,          // 9
  kVolumeSlide = 0x0A,           // A
  kPositionJump = 0x0B,          // B
  kSetVolume = 0x0C,             // C
  kPatternBreak = 0x0D,          // D
  kExtended = 0x0E,              // E: the command is the parameter's high nibble
  kSpeedTempo = 0x0F,            // F
  kSetGlobalVolume = 0x10,       // G
  kGlobalVolumeSlide = 0x11,     // H
  kKeyOff = 0x14,                // K
  kSetEnvelopePosition = 0x15,   // L
  kPanningSlide = 0x19,          // P
  kMultiRetrig = 0x1B,           // R
  kTremor = 0x1D,                // T
  kExtraFinePorta = 0x21,        // X
};

// Cell notes: 0 none, 1..96 the notes from the lowest C up, 97 and above a key off.
inline constexpr std::uint8_t kLastNote = 96;
inline constexpr std::uint8_t kKeyOffNote = 97;

}  // namespace player
