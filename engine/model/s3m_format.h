// The numbers of the S3M format: where its header, instrument headers and packed patterns keep
// their fields, and Scream Tracker 3's note periods and command letters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace player {

// The header: title, counts, flags, the tracker's version, the sample format, the signature,
// volumes, speed and tempo, then the 32 channel settings. The order list follows, then the
// instruments' and the patterns' parapointers (16-byte paragraphs), then, when kS3mPanningAt
// holds kS3mHasPanning, a panning byte for each channel.
inline constexpr std::size_t kS3mTitleBytes = 28;
inline constexpr std::size_t kS3mFileTypeAt = 29;
inline constexpr std::size_t kS3mOrderCountAt = 32;
inline constexpr std::size_t kS3mInstrumentCountAt = 34;
inline constexpr std::size_t kS3mPatternCountAt = 36;
inline constexpr std::size_t kS3mFlagsAt = 38;
inline constexpr std::size_t kS3mVersionAt = 40;
inline constexpr std::size_t kS3mSampleFormatAt = 42;
inline constexpr std::size_t kS3mSignatureAt = 44;
inline constexpr std::size_t kS3mGlobalVolumeAt = 48;
inline constexpr std::size_t kS3mSpeedAt = 49;
inline constexpr std::size_t kS3mTempoAt = 50;
inline constexpr std::size_t kS3mMasterVolumeAt = 51;  // bit 7: stereo
inline constexpr std::size_t kS3mPanningAt = 53;
inline constexpr std::size_t kS3mChannelSettingsAt = 64;
inline constexpr std::size_t kS3mHeaderBytes = 96;
inline constexpr std::size_t kS3mChannels = 32;
inline constexpr std::uint8_t kS3mHasPanning = 252;
inline constexpr char kS3mSignature[] = "SCRM";
inline constexpr std::uint32_t kS3mParagraph = 16;

// Header flags, and the sample formats.
inline constexpr std::uint16_t kS3mAmigaLimitsFlag = 0x10;
inline constexpr std::uint16_t kS3mFastSlidesFlag = 0x40;
inline constexpr std::uint16_t kS3mSignedSamples = 1;
// Scream Tracker 3.00 always slid volumes on a row's first tick too.
inline constexpr std::uint16_t kScreamTracker300 = 0x1300;

// Channel settings: 0..7 left, 8..15 right, 16..31 AdLib; bit 7 set, the channel is off (muted),
// and 255 is a channel not in use.
inline constexpr std::uint8_t kS3mChannelOff = 0x80;
inline constexpr std::uint8_t kS3mChannelUnused = 0xFF;
inline constexpr std::uint8_t kS3mFirstRightChannel = 8;
inline constexpr std::uint8_t kS3mFirstAdlibChannel = 16;
// A panning byte with this bit holds the channel's panning (0..15) in its low nibble.
inline constexpr std::uint8_t kS3mPanningGiven = 0x20;

// Order list entries: a pattern, or a marker.
inline constexpr std::uint8_t kS3mSkipOrder = 254;
inline constexpr std::uint8_t kS3mEndOrder = 255;

// An instrument header (80 bytes): its type, a DOS file name, then for a sample the paragraph
// of its data (a high byte and a low word), length, loop start and end in frames, volume,
// packing and flags, its C2 speed, its name and "SCRS"; an AdLib instrument keeps its OPL2
// registers where a sample has its data pointer and lengths, and is marked "SCRI".
inline constexpr std::size_t kS3mInstrumentBytes = 80;
inline constexpr std::size_t kS3mDataParagraphHighAt = 13;
inline constexpr std::size_t kS3mDataParagraphAt = 14;
inline constexpr std::size_t kS3mLengthAt = 16;
inline constexpr std::size_t kS3mLoopStartAt = 20;
inline constexpr std::size_t kS3mLoopEndAt = 24;
inline constexpr std::size_t kS3mVolumeAt = 28;
inline constexpr std::size_t kS3mPackingAt = 30;
inline constexpr std::size_t kS3mSampleFlagsAt = 31;
inline constexpr std::size_t kS3mMiddleCRateAt = 32;
inline constexpr std::size_t kS3mNameAt = 48;
inline constexpr std::size_t kS3mNameBytes = 28;
inline constexpr std::uint8_t kS3mSampleType = 1;
inline constexpr std::uint8_t kS3mDp30Packing = 1;
inline constexpr std::uint8_t kS3mDeltaTablePacking = 4;
inline constexpr std::uint8_t kS3mFirstAdlibType = 2;
inline constexpr std::uint8_t kS3mLoopFlag = 1;
inline constexpr std::uint8_t kS3mStereoFlag = 2;
inline constexpr std::uint8_t kS3mSixteenBitFlag = 4;

// A packed pattern: a length word, then for each of its 64 rows the filled cells, each a byte
// with the channel and the fields that follow, and a 0 byte ending the row.
inline constexpr std::uint32_t kS3mRows = 64;
inline constexpr std::uint8_t kS3mChannelMask = 31;
inline constexpr std::uint8_t kS3mNoteFollows = 0x20;
inline constexpr std::uint8_t kS3mVolumeFollows = 0x40;
inline constexpr std::uint8_t kS3mEffectFollows = 0x80;
// The most bytes 64 rows of 32 full cells take.
inline constexpr std::size_t kS3mLargestPackedPattern = kS3mRows * (kS3mChannels * 6 + 1);
// Note bytes: the octave in the high nibble and the semitone in the low one, or these.
inline constexpr std::uint8_t kS3mNoNote = 255;
inline constexpr std::uint8_t kS3mNoteCut = 254;
inline constexpr std::uint8_t kS3mNoVolume = 255;

// The commands, by the letters Scream Tracker shows them as (1 = A).
enum S3mCommand : std::uint8_t {
  kS3mSpeed = 1,          // A
  kS3mJump = 2,           // B
  kS3mBreak = 3,          // C
  kS3mVolumeSlide = 4,    // D
  kS3mSlideDown = 5,      // E
  kS3mSlideUp = 6,        // F
  kS3mTonePorta = 7,      // G
  kS3mVibrato = 8,        // H
  kS3mTremor = 9,         // I
  kS3mArpeggio = 10,      // J
  kS3mVibratoSlide = 11,  // K
  kS3mPortaSlide = 12,    // L
  kS3mOffset = 15,        // O
  kS3mRetrig = 17,        // Q
  kS3mTremolo = 18,       // R
  kS3mSpecial = 19,       // S
  kS3mTempo = 20,         // T
  kS3mFineVibrato = 21,   // U
  kS3mGlobalVolume = 22,  // V
  kS3mPanning = 24,       // X
};

// Scream Tracker's periods of octave 0's twelve notes; octave n's are these shifted down by n,
// and a sample plays them at 8363 / MiddleCRate times over.
inline constexpr std::array<std::int32_t, 12> kS3mOctaveZeroPeriods = {
    27392, 25856, 24384, 23040, 21696, 20480, 19328, 18240, 17216, 16256, 15360, 14512,
};
inline constexpr std::int32_t kS3mStandardRate = 8363;

}  // namespace player
