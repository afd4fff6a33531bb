// The numbers of the IT format: where its header, instrument and sample headers and packed
// patterns keep their fields, Impulse Tracker's command letters, and how the loader keeps an IT
// cell in the song model's Cell.
#pragma once

#include <cstddef>
#include <cstdint>

namespace player {

// The header: the signature, the title, the counts, the tracker's and the format's versions,
// flags, volumes, speed and tempo, the message's place, then each of the 64 channels' panning
// and volume. The order list follows, then the parapointers (file offsets, 32 bits each) of the
// instruments, the sample headers and the patterns.
inline constexpr char kItSignature[] = "IMPM";
inline constexpr std::size_t kItTitleAt = 4;
inline constexpr std::size_t kItTitleBytes = 26;
inline constexpr std::size_t kItOrderCountAt = 0x20;
inline constexpr std::size_t kItInstrumentCountAt = 0x22;
inline constexpr std::size_t kItSampleCountAt = 0x24;
inline constexpr std::size_t kItPatternCountAt = 0x26;
inline constexpr std::size_t kItTrackerVersionAt = 0x28;  // Cwt: the program that saved the file
inline constexpr std::size_t kItFormatVersionAt = 0x2A;   // Cmwt: the layout of the instruments
inline constexpr std::size_t kItFlagsAt = 0x2C;
inline constexpr std::size_t kItSpecialAt = 0x2E;
inline constexpr std::size_t kItGlobalVolumeAt = 0x30;
inline constexpr std::size_t kItMixVolumeAt = 0x31;
inline constexpr std::size_t kItSpeedAt = 0x32;
inline constexpr std::size_t kItTempoAt = 0x33;
inline constexpr std::size_t kItSeparationAt = 0x34;
inline constexpr std::size_t kItMessageLengthAt = 0x36;
inline constexpr std::size_t kItMessageOffsetAt = 0x38;
inline constexpr std::size_t kItChannelPanningAt = 0x40;
inline constexpr std::size_t kItChannelVolumeAt = 0x80;
inline constexpr std::size_t kItHeaderBytes = 0xC0;
inline constexpr std::size_t kItChannels = 64;

// Header flags.
inline constexpr std::uint16_t kItStereoFlag = 0x01;
inline constexpr std::uint16_t kItInstrumentsFlag = 0x04;
inline constexpr std::uint16_t kItLinearSlidesFlag = 0x08;
inline constexpr std::uint16_t kItOldEffectsFlag = 0x10;
inline constexpr std::uint16_t kItLinkedPortamentoFlag = 0x20;  // Gxx shares its memory with Exx and Fxx
// Special bits: a song message is stored.
inline constexpr std::uint16_t kItMessageBit = 0x01;

// The volumes and the separation the header holds at most, and Impulse Tracker's defaults for a
// speed of 0 and a tempo below 32.
inline constexpr std::uint8_t kItTopGlobalVolume = 128;
inline constexpr std::uint8_t kItDefaultSpeed = 6;
inline constexpr std::uint8_t kItDefaultTempo = 125;
inline constexpr std::uint8_t kItLowestTempo = 32;

// A channel's panning byte: 0 (left) to 64 (right), or surround, plus kItChannelOff for a channel
// that plays no notes (its commands still run). A channel's volume is 0..64.
inline constexpr std::uint8_t kItTopPanning = 64;
inline constexpr std::uint8_t kItSurround = 100;
inline constexpr std::uint8_t kItChannelOff = 0x80;
inline constexpr std::uint8_t kItTopVolume = 64;

// Order list entries: a pattern, or a marker.
inline constexpr std::uint8_t kItSkipOrder = 254;
inline constexpr std::uint8_t kItEndOrder = 255;

// Files of format versions below this keep their instruments in the old layout.
inline constexpr std::uint16_t kItCurrentInstrumentLayout = 0x200;

// An instrument (IMPI), 554 bytes in both layouts. Both have the name and the keyboard (for
// each of the 120 keys, the note it plays and the sample, 1 on) in the same place.
inline constexpr std::size_t kItInstrumentBytes = 554;
inline constexpr std::size_t kItInstrumentNameAt = 0x20;
inline constexpr std::size_t kItNameBytes = 26;
inline constexpr std::size_t kItKeyboardAt = 0x40;
// The current layout: new-note action, duplicate check type and action, fade-out (a word),
// pitch-pan separation and centre, global volume, default panning, random volume and panning,
// the filter's cutoff and resonance, then the volume, panning and pitch envelopes.
inline constexpr std::size_t kItNewNoteActionAt = 0x11;
inline constexpr std::size_t kItDuplicateCheckTypeAt = 0x12;
inline constexpr std::size_t kItDuplicateCheckActionAt = 0x13;
inline constexpr std::size_t kItFadeoutAt = 0x14;
inline constexpr std::size_t kItPitchPanSeparationAt = 0x16;
inline constexpr std::size_t kItPitchPanCentreAt = 0x17;
inline constexpr std::size_t kItInstrumentVolumeAt = 0x18;
inline constexpr std::size_t kItDefaultPanningAt = 0x19;
inline constexpr std::size_t kItRandomVolumeAt = 0x1A;
inline constexpr std::size_t kItRandomPanningAt = 0x1B;
inline constexpr std::size_t kItFilterCutoffAt = 0x3A;
inline constexpr std::size_t kItFilterResonanceAt = 0x3B;
inline constexpr std::size_t kItEnvelopesAt = 0x130;
inline constexpr std::uint8_t kItNoDefaultPanningBit = 0x80;  // in the default panning byte
inline constexpr std::uint8_t kItFilterSettingBit = 0x80;     // in the cutoff and resonance bytes
inline constexpr std::uint8_t kItTopRandomVolume = 100;       // per cent
// An envelope: flags, node count, loop and sustain loop (node numbers), then 25 nodes of a value
// byte and a tick word, and a spare byte.
inline constexpr std::size_t kItEnvelopeBytes = 82;
inline constexpr std::size_t kItEnvelopeNodesAt = 6;
inline constexpr std::size_t kItEnvelopeNodeBytes = 3;
// The old layout: the volume envelope's flags, loop and sustain loop, the fade-out (a word, half
// the current layout's scale), the new-note action and the duplicate note check (0 off, 1 on);
// the envelope's nodes at the end, each a tick byte and a value byte, up to a tick of 0xFF.
inline constexpr std::size_t kItOldEnvelopeFlagsAt = 0x11;
inline constexpr std::size_t kItOldLoopStartAt = 0x12;
inline constexpr std::size_t kItOldLoopEndAt = 0x13;
inline constexpr std::size_t kItOldSustainStartAt = 0x14;
inline constexpr std::size_t kItOldSustainEndAt = 0x15;
inline constexpr std::size_t kItOldFadeoutAt = 0x18;
inline constexpr std::size_t kItOldNewNoteActionAt = 0x1A;
inline constexpr std::size_t kItOldDuplicateCheckAt = 0x1B;
inline constexpr std::size_t kItOldNodesAt = 0x1F8;
inline constexpr std::uint8_t kItOldNodesEnd = 0xFF;
// What a tick of fade-out takes from 65536, per unit of the file's fade-out.
inline constexpr std::uint32_t kItFadeoutScale = 64;
inline constexpr std::uint32_t kItOldFadeoutScale = 128;

// A sample header (IMPS), 80 bytes: global volume, flags, default volume, name, convert flags,
// default panning, then in frames the length, loop start and end (the frame after the loop), the
// C-5 speed, the sustain loop's start and end, the data's file offset, and the vibrato's speed,
// depth, rate and waveform.
inline constexpr std::size_t kItSampleHeaderBytes = 80;
inline constexpr std::size_t kItSampleVolumeAt = 0x11;  // the sample's global volume
inline constexpr std::size_t kItSampleFlagsAt = 0x12;
inline constexpr std::size_t kItSampleDefaultVolumeAt = 0x13;
inline constexpr std::size_t kItSampleNameAt = 0x14;
inline constexpr std::size_t kItSampleConvertAt = 0x2E;
inline constexpr std::size_t kItSamplePanningAt = 0x2F;
inline constexpr std::size_t kItSampleLengthAt = 0x30;
inline constexpr std::size_t kItSampleLoopStartAt = 0x34;
inline constexpr std::size_t kItSampleLoopEndAt = 0x38;
inline constexpr std::size_t kItSampleMiddleCRateAt = 0x3C;
inline constexpr std::size_t kItSampleSustainStartAt = 0x40;
inline constexpr std::size_t kItSampleSustainEndAt = 0x44;
inline constexpr std::size_t kItSampleDataAt = 0x48;
inline constexpr std::size_t kItSampleVibratoSpeedAt = 0x4C;
inline constexpr std::size_t kItSampleVibratoDepthAt = 0x4D;
inline constexpr std::size_t kItSampleVibratoRateAt = 0x4E;
inline constexpr std::size_t kItSampleVibratoTypeAt = 0x4F;
inline constexpr std::uint8_t kItSampleHasData = 0x01;
inline constexpr std::uint8_t kItSample16Bit = 0x02;
inline constexpr std::uint8_t kItSampleStereo = 0x04;
inline constexpr std::uint8_t kItSampleCompressed = 0x08;
inline constexpr std::uint8_t kItSampleLoop = 0x10;
inline constexpr std::uint8_t kItSampleSustainLoop = 0x20;
inline constexpr std::uint8_t kItSamplePingPongLoop = 0x40;
inline constexpr std::uint8_t kItSamplePingPongSustain = 0x80;
inline constexpr std::uint8_t kItSamplePanningBit = 0x80;  // in the panning byte: the panning is used
// Convert flags: signed values (else unsigned), 16-bit words high byte first, and each value the
// difference from the one before (for compressed data: IT 2.15's second running sum).
inline constexpr std::uint8_t kItSignedSamples = 0x01;
inline constexpr std::uint8_t kItBigEndianSamples = 0x02;
inline constexpr std::uint8_t kItDeltaSamples = 0x04;
inline constexpr std::uint32_t kItStandardRate = 8363;  // the C-5 speed of a sample that gives none
inline constexpr std::uint32_t kItTopRate = 9999999;
inline constexpr std::uint8_t kItTopVibrato = 64;  // speed, depth and rate
inline constexpr std::uint8_t kItLastVibratoType = 3;

// A packed pattern: the packed bytes' length, the rows, four spare bytes, then the rows. Each
// filled cell starts with its channel byte (channel + 1, plus kItMaskFollows); the mask, read or
// the channel's last one, says which fields follow and which repeat the channel's last ones; a 0
// byte ends the row. A parapointer of 0 is an empty pattern of 64 rows.
inline constexpr std::size_t kItPatternHeaderBytes = 8;
inline constexpr std::uint32_t kItEmptyPatternRows = 64;
inline constexpr std::uint8_t kItMaskFollows = 0x80;
inline constexpr std::uint8_t kItNoteFollows = 0x01;
inline constexpr std::uint8_t kItInstrumentFollows = 0x02;
inline constexpr std::uint8_t kItVolumeFollows = 0x04;
inline constexpr std::uint8_t kItCommandFollows = 0x08;
inline constexpr std::uint8_t kItLastNoteAgain = 0x10;
inline constexpr std::uint8_t kItLastInstrumentAgain = 0x20;
inline constexpr std::uint8_t kItLastVolumeAgain = 0x40;
inline constexpr std::uint8_t kItLastCommandAgain = 0x80;

// A packed cell's note byte: 0..119 the notes C-0..B-9, these two, and any other value a note
// fade.
inline constexpr std::uint8_t kItLastNote = 119;
inline constexpr std::uint8_t kItNoteCut = 254;
inline constexpr std::uint8_t kItNoteOff = 255;

// How the loader keeps an IT cell in Cell:
// - Note: 0 none, 1..120 the notes C-0..B-9 (the file's byte + 1), kItNoteFade, kItNoteCut,
//   kItNoteOff.
// - InstrumentNumber: 0 none, else the file's number (in sample mode, the sample's), also one
//   past InstrumentCount: Impulse Tracker keeps such a number, and its notes play nothing (in
//   sample mode it cuts the note playing), so that playback must check it.
// - VolumeColumn: the file's byte, 0..212 as in the ranges below, or kItNoVolume when the cell has
//   none (the file's unused values 213..255 too).
// - Effect: the command, 1..26 for A..Z (ItCommand), 0 none (also for any other stored value);
//   Parameter: as stored.
// A channel that is off keeps its volume column and commands, but no notes or instruments.
inline constexpr std::uint8_t kItCellLastNote = 120;
inline constexpr std::uint8_t kItNoteFade = 253;
inline constexpr std::uint8_t kItNoVolume = 255;

// The volume column's ranges, each from its first value: set volume 0..64, fine volume up and
// down, volume slide up and down, pitch slide down and up (x 4 as E and F), set panning 0..64
// at 128..192, tone portamento, vibrato depth; kItLastVolumeColumn is the last in use.
inline constexpr std::uint8_t kItSetVolume = 0;
inline constexpr std::uint8_t kItFineVolumeUp = 65;
inline constexpr std::uint8_t kItFineVolumeDown = 75;
inline constexpr std::uint8_t kItVolumeSlideUp = 85;
inline constexpr std::uint8_t kItVolumeSlideDown = 95;
inline constexpr std::uint8_t kItPitchSlideDown = 105;
inline constexpr std::uint8_t kItPitchSlideUp = 115;
inline constexpr std::uint8_t kItSetPanning = 128;
inline constexpr std::uint8_t kItVolumePortamento = 193;
inline constexpr std::uint8_t kItVolumeVibrato = 203;
inline constexpr std::uint8_t kItLastVolumeColumn = 212;

// The commands, by the letters Impulse Tracker shows them as (1 = A).
enum ItCommand : std::uint8_t {
  kItSpeed = 1,                // A
  kItJump = 2,                 // B
  kItBreak = 3,                // C
  kItVolumeSlide = 4,          // D
  kItSlideDown = 5,            // E
  kItSlideUp = 6,              // F
  kItTonePorta = 7,            // G
  kItVibrato = 8,              // H
  kItTremor = 9,               // I
  kItArpeggio = 10,            // J
  kItVibratoSlide = 11,        // K
  kItPortaSlide = 12,          // L
  kItChannelVolume = 13,       // M
  kItChannelVolumeSlide = 14,  // N
  kItOffset = 15,              // O
  kItPanningSlide = 16,        // P
  kItRetrig = 17,              // Q
  kItTremolo = 18,             // R
  kItSpecial = 19,             // S
  kItTempo = 20,               // T
  kItFineVibrato = 21,         // U
  kItGlobalVolume = 22,        // V
  kItGlobalVolumeSlide = 23,   // W
  kItPanning = 24,             // X
  kItPanbrello = 25,           // Y
  kItMacro = 26,               // Z
};
inline constexpr std::uint8_t kItLastCommand = kItMacro;

}  // namespace player
