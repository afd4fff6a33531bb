// The records of playback: the module as its file defines it (patterns of cells, instruments,
// samples, header fields and names, in the XM model that every format loads into, with the
// format's playback rules as flags), read-only once loaded, and a song playing it (position,
// per-channel state, mixer voices and the finetunes that commands change).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/model/output_format.h"
#include "engine/model/xm_format.h"

namespace player {

// One unpacked pattern cell.
// (An IT module's cells keep Impulse Tracker's numbers, as it_format.h tells: notes up to 120,
// note fade, cut and off above them, instrument numbers past InstrumentCount, and 255 for an
// empty volume column.)
struct Cell {
  std::uint8_t Note;              // 0 none, 1..96 a note, 97 and above key off
  std::uint8_t InstrumentNumber;  // 0 none, else 1..InstrumentCount
  std::uint8_t VolumeColumn;      // volume column byte as stored
  std::uint8_t Effect;            // effect number as stored
  std::uint8_t Parameter;         // effect parameter as stored
};
static_assert(sizeof(Cell) == 5);

// One pattern slot of the song.
struct Pattern {
  std::uint16_t Rows;  // 1..256 with cells; as stored without cells; 64 for an unstored pattern
  Cell* Cells;         // Rows x ChannelCount cells, row by row; null when the file stored none
};

struct EnvelopePoint {
  std::uint16_t Tick;
  std::uint16_t Value;  // 0..64
};

// The longest name and title a format stores (an S3M's, 28 bytes), and an instrument's or a
// sample's name as kept: at most that many bytes and a terminating zero.
inline constexpr std::size_t kLongestNameBytes = 28;
inline constexpr std::size_t kNameSize = kLongestNameBytes + 1;

// A sample: the header fields, then its decoded 16-bit frames in the same block.
struct Sample {
  std::uint32_t Length;      // frames, below 4194304
  std::uint32_t LoopStart;   // at most Length
  std::uint32_t LoopLength;  // LoopStart + LoopLength at most Length; Length when there is no loop
  std::uint8_t Volume;       // default volume, 0..64 as stored
  std::int8_t Finetune;
  std::uint8_t Is16Bit;      // 1 when the file stored 16-bit values
  std::uint8_t Panning;      // default panning 0..255
  std::int8_t RelativeNote;  // semitones added to every note
  std::uint8_t Packing;      // 0xAD marks 4-bit delta-table data
  std::uint8_t LoopType;     // 0 none, 1 forward, 2 ping-pong, 3 plays as none ending at the loop end
  // Frames a second that the format's middle C plays at (an S3M sample's C2 speed, an IT
  // sample's C-5 speed); 0 where notes take their pitch from RelativeNote and Finetune.
  std::uint32_t MiddleCRate;
  // Impulse Tracker's samples: a volume that scales every note of the sample (0..64); whether
  // Panning sets the channel's panning when a note starts (1) or not (0); the auto-vibrato
  // (VibratoType 0 sine, 1 ramp down, 2 square, 3 random; speed, depth and rate 0..64); and the
  // sample as it plays once its note is released, where a sustain loop makes that differ: the
  // same frames with the sample's own loop (or none) in place of the sustain loop. Released is
  // null when the sample has no sustain loop, and in every other format.
  std::uint8_t GlobalVolume;
  std::uint8_t PanningOn;
  std::uint8_t VibratoType;
  std::uint8_t VibratoSpeed;
  std::uint8_t VibratoDepth;
  std::uint8_t VibratoRate;
  const Sample* Released;
  // Its entry in a song's finetune table: 1..SampleCount in file order, 0 for EmptySample.
  std::uint16_t Number;
  char Name[kNameSize];  // the stored bytes up to the first zero, zero-terminated
  // Length + kFrameSlotsPastLength frames; the slots past Length start as 0, and
  // Data[LoopStart + LoopLength] guards the loop end for interpolation. Data[-1] exists and is
  // always 0.
  const std::int16_t* Data;
};

// The slots a sample's data has after its frames.
inline constexpr std::uint32_t kFrameSlotsPastLength = 3;

// Loop types of a sample.
inline constexpr std::uint8_t kNoLoop = 0;
inline constexpr std::uint8_t kForwardLoop = 1;
inline constexpr std::uint8_t kPingPongLoop = 2;

// Envelope type bits of an instrument.
inline constexpr std::uint8_t kEnvelopeOn = 1;
inline constexpr std::uint8_t kEnvelopeSustain = 2;
inline constexpr std::uint8_t kEnvelopeLoop = 4;

struct ItInstrumentPart;

// An instrument. Keymap through Fadeout keep the layout of the XM instrument header's run of
// those fields (208 bytes).
struct Instrument {
  // The instrument's samples in file order, 0 to kMaxSamplesPerInstrument of them, the
  // pointers in a block of the song's own.
  std::span<const Sample*> SampleRefs;
  std::uint8_t Keymap[96];  // sample number for each note; at or past the sample count: no sample
  EnvelopePoint VolumeEnvelope[kEnvelopePoints];
  EnvelopePoint PanningEnvelope[kEnvelopePoints];  // 32 is the centre
  std::uint8_t VolumePoints;                       // points in use, stored as read (may exceed 12)
  std::uint8_t PanningPoints;
  std::uint8_t VolumeSustain;
  std::uint8_t VolumeLoopStart;
  std::uint8_t VolumeLoopEnd;
  std::uint8_t PanningSustain;
  std::uint8_t PanningLoopStart;
  std::uint8_t PanningLoopEnd;
  std::uint8_t VolumeType;   // envelope type bits; 0 whenever VolumePoints is below 2
  std::uint8_t PanningType;  // 0 whenever PanningPoints is below 2
  std::uint8_t VibratoType;
  std::uint8_t VibratoSweep;
  std::uint8_t VibratoDepth;
  std::uint8_t VibratoRate;
  // Twice the file's value, kept to 16 bits; for an IT instrument what a tick of fade-out takes
  // from 65536 (the file's value times 64, times 128 in the old layout).
  std::uint16_t Fadeout;
  char Name[kNameSize];  // the stored bytes up to the first zero, zero-terminated
  // An IT module's instruments; null in every other format.
  const ItInstrumentPart* It;
};
static_assert(offsetof(Instrument, Fadeout) + sizeof(std::uint16_t) - offsetof(Instrument, Keymap) == 208);

// Impulse Tracker's envelopes: up to 25 nodes, each a tick (0..9999) and a value (volume 0..64,
// panning and pitch -32..32, the filter's 0..64 stored as -32..32), with a loop and a sustain
// loop between nodes. The flag bits are the file's.
inline constexpr int kItEnvelopeNodes = 25;
inline constexpr std::uint8_t kItEnvelopeOn = 0x01;
inline constexpr std::uint8_t kItEnvelopeLoop = 0x02;
inline constexpr std::uint8_t kItEnvelopeSustainLoop = 0x04;
inline constexpr std::uint8_t kItEnvelopeCarry = 0x08;   // a new note goes on where the last left off
inline constexpr std::uint8_t kItEnvelopeFilter = 0x80;  // the pitch envelope drives the filter

struct ItEnvelopeNode {
  std::uint16_t Tick;
  std::int8_t Value;
};

struct ItEnvelope {
  ItEnvelopeNode Nodes[kItEnvelopeNodes];
  std::uint8_t Flags;
  std::uint8_t Count;  // nodes in use: 0 (and Flags 0), or 1..25 with ticks that never fall
  // Node numbers below Count, start at most end; a loop that breaks that is cleared from Flags.
  std::uint8_t LoopStart;
  std::uint8_t LoopEnd;
  std::uint8_t SustainStart;
  std::uint8_t SustainEnd;
};

enum class ItEnvelopeKind : std::uint8_t { kVolume, kPanning, kPitch };

// New-note actions and duplicate checks of an Impulse Tracker instrument, as the file numbers them.
inline constexpr std::uint8_t kNoteCutAction = 0;
inline constexpr std::uint8_t kNoteContinueAction = 1;
inline constexpr std::uint8_t kNoteOffAction = 2;
inline constexpr std::uint8_t kNoteFadeAction = 3;
inline constexpr std::uint8_t kDuplicateCheckOff = 0;
inline constexpr std::uint8_t kDuplicateCheckNote = 1;
inline constexpr std::uint8_t kDuplicateCheckSample = 2;
inline constexpr std::uint8_t kDuplicateCheckInstrument = 3;
// Duplicate check actions: 0 cut, 1 note off, 2 note fade.

// The keys of an Impulse Tracker keyboard, C-0 to B-9.
inline constexpr int kItKeys = 120;

// What an Impulse Tracker instrument adds to an instrument; in sample mode the loader makes one
// of these for each sample, which plays its sample on every key with nothing else set.
struct ItInstrumentPart {
  ItEnvelope Envelopes[3];            // by ItEnvelopeKind
  std::uint8_t KeyNotes[kItKeys];     // the note each key plays, 0..119
  std::uint16_t KeySamples[kItKeys];  // the sample each key plays: 1..SampleCount, 0 none
  std::uint8_t NewNoteAction;
  std::uint8_t DuplicateCheckType;
  std::uint8_t DuplicateCheckAction;
  std::int8_t PitchPanSeparation;  // -32..32
  std::uint8_t PitchPanCentre;     // a key, 0..119
  std::uint8_t GlobalVolume;       // 0..128
  std::uint8_t DefaultPanning;     // 0..64, or kNoDefaultPanning
  std::uint8_t RandomVolume;       // 0..100 per cent
  std::uint8_t RandomPanning;      // 0..64
  std::uint8_t FilterCutoff;       // 0..127, or kNoFilterSetting
  std::uint8_t FilterResonance;    // 0..127, or kNoFilterSetting
};
inline constexpr std::uint8_t kNoDefaultPanning = 0xFF;
inline constexpr std::uint8_t kNoFilterSetting = 0xFF;

// The frequency in Hz of a period that is not positive, and the lowest step a voice takes.
inline constexpr std::uint32_t kLowestFrequency = 40;

// A mixer voice. Each channel owns two; the first eleven fields move with a note from one to
// the other, the rest belong to the sound the voice is playing.
struct Voice {
  std::uint32_t FinalVolume;  // 0..127
  std::uint32_t FinalPan;     // 0 full left .. 255 full right
  std::uint32_t StartOffset;  // frame at which the next started note begins
  std::uint32_t TargetRight;  // 0..127
  std::uint32_t TargetLeft;   // 0..127
  std::int32_t Position;      // integer part of the playing position, frames from Data[0]
  std::uint32_t StepFrac;     // resampling step, 32.32 frames per output frame
  std::uint32_t StepInt;
  std::uint32_t RampKey;       // TargetLeft << 16 | TargetRight of the running ramp
  std::int32_t RampStepRight;  // added to CurrentRight per output frame while a ramp runs
  std::int32_t RampStepLeft;
  const Sample* SampleRef;  // the sample being played; null when idle
  // The sample that takes over at the end of the one playing, or of its loop, and plays its own
  // loop from there (silence when it has none): an instrument number without a note under
  // ProTracker's rules. Null when none waits.
  const Sample* SwapSample;
  std::uint32_t PositionFrac;  // fraction of the position in 1/2^32 frames
  std::int32_t CurrentRight;   // gain now applied, target scale x 128
  std::int32_t CurrentLeft;
  std::uint16_t RampFrames;  // frames left in the running ramp, at most 128
  std::uint8_t Backward;     // 1 while a ping-pong loop plays backwards
  // The resonant low-pass filter the sound plays through (Impulse Tracker's): off while
  // Filtered is 0. The coefficients are kFilterShift fixed-point numbers that SetFilter makes
  // (resonant_filter.h); FilterY1 and FilterY2 are the filter's last two outputs, in the sample's
  // 16-bit scale times 2^kFilterHistoryShift, held within 32 bits; a new note sets them to 0.
  std::uint8_t Filtered;
  std::int32_t FilterA0;
  std::int32_t FilterB0;
  std::int32_t FilterB1;
  std::int32_t FilterY1;
  std::int32_t FilterY2;
  // Frames left to the end point in the pass that the last mix ended early, at the end of a
  // render call; 0 when the next pass counts them afresh.
  std::uint64_t PassFramesLeft;
};

// A channel's FadeoutVolume while its note is not released.
inline constexpr std::int32_t kFullFadeout = 65536;

// Work for the channel-output step in the current tick (Channel::Flags).
inline constexpr std::uint8_t kPitchChanged = 1;
inline constexpr std::uint8_t kVolumeChanged = 2;
inline constexpr std::uint8_t kPanningChanged = 4;
inline constexpr std::uint8_t kStartNote = 8;

// Where an Impulse Tracker envelope stands for a note: the tick it has reached and the node
// that tick lies at or after; Done once it has stopped at its last node.
struct ItEnvelopePosition {
  std::int32_t Tick;
  std::uint8_t Node;
  std::uint8_t Done;
};

// Note bits of ItNoteState::Flags.
inline constexpr std::uint8_t kNoteBackground = 1;  // a new note has taken its channel
inline constexpr std::uint8_t kNoteReleased = 2;    // a note off has come
inline constexpr std::uint8_t kNoteFading = 4;      // its fade-out runs
inline constexpr std::uint8_t kNoteDone = 8;        // silent for good: cut, faded out, or its envelope ended at 0

// The part of a channel that Impulse Tracker's rules add. A background note is a copy of its
// channel as the new note found it, and plays on with the note's fields; the channel's fields
// it keeps as they were.
struct ItNoteState {
  const Instrument* InstrumentRef;  // the instrument the note was played with
  const Sample* SampleRef;          // the sample the note plays (its released form once released)
  std::int32_t Frequency;         // Hz, before vibratos and envelopes
  std::int32_t OutputFrequency;   // Hz, what the voice plays this tick
  std::uint32_t FinalVolume;      // what the voice plays at, 0..127
  std::uint32_t FinalPan;         // 0..255
  ItEnvelopePosition Envelopes[3];
  std::int32_t EnvelopeValues[3];  // this tick's: volume 0..64 x 256, panning and pitch -32..32 x 256
  std::int32_t AutoVibratoDepth;   // the sample vibrato's depth so far, x 256
  std::uint8_t AutoVibratoPhase;
  std::uint8_t Flags;            // kNoteBackground, kNoteReleased, kNoteFading, kNoteDone
  std::uint8_t Host;             // the channel that played the note
  std::uint8_t Key;              // the key the note was played on, 0..119, which duplicate checks compare
  std::uint8_t NewNoteAction;    // the instrument's action, or the one S73..S76 chose
  std::uint8_t EnvelopesOn;      // bit k: envelope k plays (the instrument's, as S78, S7A, S7C turn on)
  std::uint8_t EnvelopesPaused;  // bit k: envelope k holds where it is (S77, S79, S7B)
  std::uint8_t FilterCutoff;     // 0..127
  std::uint8_t FilterResonance;  // 0..127
  // The channel's.
  std::uint8_t ChannelVolume;  // 0..64
  std::uint8_t MacroSelect;    // SFx: the macro that Z00..Z7F run
  std::uint8_t Memory[32];     // each command's last parameter that was not 0, by its letter (A = 1)
  std::uint8_t VolumeColumnMemory;  // the volume column's slides
  std::uint8_t PanbrelloPhase;
  std::uint8_t PanbrelloDepth;
  std::int8_t PanbrelloValue;     // this tick's panning offset, 0..64 scale
  std::uint8_t HighOffset;        // SAx
  std::uint8_t LastKey;           // the last key played
};

// The sequencing state of one channel.
struct Channel {
  std::uint8_t Note;  // 0..95: the last cell note minus 1, the key into Keymap
  std::uint8_t Flags;
  std::uint8_t InstrumentIndex;  // cell instrument number minus 1
  ::player::Voice* Voice;        // the voice of the pair that plays the current note
  std::int32_t Period;
  std::int32_t Volume;
  std::int32_t VolumeDelta;  // this tick only
  std::int32_t PeriodDelta;  // this tick only
  std::int32_t Panning;
  // Envelope state block, VolEnvTick to PanEnvDone, cleared together by an instrument number.
  std::int32_t VolEnvTick;
  std::int32_t VolEnvPoint;
  std::int32_t VolEnvSlope;  // 16.16
  std::int32_t PanEnvTick;
  std::int32_t PanEnvPoint;
  std::int32_t PanEnvSlope;  // 16.16
  std::int32_t AutoVibSweep;
  std::int32_t AutoVibPhase;
  std::uint8_t KeyOff;
  std::uint8_t VolEnvDone;
  std::uint8_t PanEnvDone;
  std::int32_t VolEnvAcc;      // 16.16
  std::int32_t VolEnvValue;    // 0..64
  std::int32_t FadeoutVolume;  // 0..65536
  std::int32_t PanEnvAcc;      // 16.16
  std::int32_t PanEnvValue;    // 0..64, 32 the centre
  std::int32_t NotePeriod;
  std::int32_t SampleOffsetMemory;
  std::int32_t PortaTarget;
  std::uint8_t LoopCount;
  std::int32_t LoopRow;
  std::uint8_t RealNote;
  std::uint8_t LastEffect;
  std::uint8_t PortaMemory;
  std::uint8_t XFinePortaDownMemory;
  std::uint8_t XFinePortaUpMemory;
  std::uint8_t VolSlideMemory;
  std::uint8_t PanSlideMemory;
  std::uint8_t RetrigVolumeOp;
  std::uint8_t RetrigInterval;
  std::uint8_t TonePortaSpeed;
  std::uint8_t VibPhase;
  std::uint8_t VibSpeed;
  std::uint8_t VibDepth;
  std::uint8_t TremPhase;
  std::uint8_t TremSpeed;
  std::uint8_t TremDepth;
  std::uint8_t TremorCount;
  std::uint8_t TremorOn;
  std::uint8_t TremorOff;
  std::uint8_t Waveforms;  // vibrato waveform low nibble, tremolo waveform high nibble
  std::int8_t FineVolSlideMemory;
  std::uint8_t FinePortaUpMemory;
  std::uint8_t FinePortaDownMemory;
  // ProTracker's rules: the finetune of the channel (-8..7), which an instrument number and E5y
  // set; where a note starts in its sample, frames from its start, which sample offsets move
  // on; 1 when an offset has passed the end, so that a note starts at the loop (or not at all);
  // and the glissando switch of E3y.
  std::int8_t Finetune;
  std::uint32_t PlayFrom;
  std::uint8_t PlayFromPastEnd;
  std::uint8_t Glissando;
  // Scream Tracker 3's rules: the last parameter that was not 0, which most commands take for a
  // parameter of 0, and the tempo command's own; the ticks until the next retrigger, 0 before the
  // first; 1 while a note cut keeps the channel silent, until its next note.
  std::uint8_t ParameterMemory;
  std::uint8_t TempoMemory;
  std::uint8_t RetrigTicks;
  std::uint8_t Cut;
  // Impulse Tracker's rules: the note's own state, which a background note keeps (the sample it
  // plays, its envelopes, fade-out and filter, the volumes it is heard at), and the channel's
  // (its volume, the memories of its commands, the new-note action S7x chose).
  ItNoteState It;
};

// The position the next row starts from: an order position and a row, each -1 for "no change".
struct PendingPosition {
  std::int32_t Order = -1;
  std::int32_t Row = -1;
  bool operator==(const PendingPosition&) const = default;
};

// A pending position in one word, each half a 16-bit two's complement number (order positions
// are below 256, rows below 32768), so that a position is stored and taken whole.
constexpr std::uint32_t PackPosition(PendingPosition position) {
  return static_cast<std::uint32_t>(static_cast<std::uint16_t>(position.Order)) << 16 |
         static_cast<std::uint16_t>(position.Row);
}
constexpr PendingPosition UnpackPosition(std::uint32_t word) {
  return {static_cast<std::int16_t>(word >> 16), static_cast<std::int16_t>(word & 0xFFFF)};
}

inline constexpr std::uint16_t kLinearFrequencies = 1;  // the bit of Module::FrequencyFlags

// The format a module was loaded from.
enum class ModuleFormat : std::uint8_t { kXm, kMod, kS3m, kIt };

// The playback rules a format brings (Module::Rules); an XM module has none of them.
// kChannelPanning: each channel starts at its ChannelPanning, and an instrument number leaves
// the panning as it is. kProTrackerRules: ProTracker's commands, timing and sample swaps, its
// period table and limits, and the PAL Amiga's clock. kScreamTrackerRules: Scream Tracker 3's
// commands and their shared memory, periods from each sample's MiddleCRate and its limits; with
// it, kFastVolumeSlides runs volume slides on a row's first tick too, kAmigaLimits keeps periods
// within the Amiga's three octaves, and kNoCombinedSlidesOnFirstTick (files Scream Tracker 3
// saved) leaves the volume slide of Kxy and Lxy out of a row's first tick, fine slides as well.
inline constexpr std::uint16_t kChannelPanning = 1;
inline constexpr std::uint16_t kProTrackerRules = 2;
inline constexpr std::uint16_t kScreamTrackerRules = 4;
inline constexpr std::uint16_t kFastVolumeSlides = 8;
inline constexpr std::uint16_t kAmigaLimits = 16;
inline constexpr std::uint16_t kNoCombinedSlidesOnFirstTick = 32;
// kImpulseTrackerRules: Impulse Tracker 2.14's commands, volumes, envelopes, new-note actions
// and filters; with it, kInstrumentMode plays the instruments (else each sample on its own),
// kOldEffects the file's old-effects switch, and kSharedPortamentoMemory makes Gxx share its
// memory with Exx and Fxx.
inline constexpr std::uint16_t kImpulseTrackerRules = 64;
inline constexpr std::uint16_t kInstrumentMode = 128;
inline constexpr std::uint16_t kOldEffects = 256;
inline constexpr std::uint16_t kSharedPortamentoMemory = 512;

// What a module file defines, as loaded: read-only from then on, so that any number of songs
// may play it side by side. Its blocks live in the heap it was loaded from.
struct Module {
  ModuleFormat Format;
  std::uint16_t Rules;  // the format's rule bits
  Pattern* Patterns;    // PatternSlots entries
  // InstrumentCount records, and always at least one: a module without instruments has one
  // all-zero record, so Instruments[InstrumentIndex] is always valid.
  Instrument* Instruments;
  std::uint32_t ChannelCount;  // 1..64
  std::uint32_t SampleCount;   // the samples of all instruments together
  std::uint16_t SongLength;    // 1..256
  std::uint16_t RestartPosition;
  std::uint8_t GlobalVolumeSlideMemory;  // a song's first: the high byte of the channel-count word
  std::uint16_t PatternSlots;            // the patterns stored, and room for more that the order table names
  std::uint16_t StoredPatterns;          // the patterns the file stores
  std::uint16_t InstrumentCount;         // 0..255
  std::uint16_t FrequencyFlags;          // kLinearFrequencies: the linear frequency table
  std::uint16_t DefaultSpeed;
  std::uint16_t DefaultTempo;
  std::uint8_t GlobalVolume;  // at the song's start, 0..64
  std::uint8_t OrderTable[256];
  char Title[kLongestNameBytes + 1];        // the stored bytes up to the first zero
  char TrackerName[kTrackerNameBytes + 1];  // the stored bytes up to the first zero
  // With kChannelPanning, each channel's panning at the song's start, 0..255.
  std::uint8_t ChannelPanning[kMaxChannels];
  // With kScreamTrackerRules, where a jump to order position i of the file goes, since the loader
  // takes the skip and end markers out of the order list: the position that plays in its place,
  // SongLength for the end.
  std::uint8_t JumpTargets[256];
  // With kScreamTrackerRules, the scale of every note's volume, 16..64: the file's master volume
  // (the louder ones play as 64).
  std::uint8_t MasterVolume;
  // The instruments that play on an FM synthesizer (S3M's AdLib instruments), which sound silent.
  std::uint16_t SynthInstruments;
  // With kImpulseTrackerRules: the mix volume (0..128), which scales the whole output; the
  // stereo separation (0..128, 128 the full width); and each channel's volume at the start
  // (0..64).
  std::uint8_t MixVolume;
  std::uint8_t Separation;
  std::uint8_t ChannelVolume[kMaxChannels];
  // The song message (IT's), MessageLength bytes with lines ended by '\n' and a zero after
  // them; null when the file has none.
  const char* Message;
  std::uint32_t MessageLength;

  // The sample a note plays when its keymap names none: all zero, with three zero frames.
  Sample EmptySample;
};

// The notes that play on in the background under Impulse Tracker's rules, at most.
inline constexpr std::uint32_t kBackgroundNotes = 256;

// The voices and channels a song of `module` uses: Voices and Channels from the first; IT's
// background notes come after the module's channels, at kMaxChannels.
inline std::uint32_t SongVoiceCount(const Module& module) {
  return (module.Rules & kImpulseTrackerRules) != 0 ? 2 * kMaxChannels + kBackgroundNotes : 2 * module.ChannelCount;
}
inline std::uint32_t SongChannelCount(const Module& module) {
  return (module.Rules & kImpulseTrackerRules) != 0 ? kMaxChannels + kBackgroundNotes : module.ChannelCount;
}

// A song playing a module: its position, channels and voices. The engine's functions take the
// song they work on; StartSong makes one, ResetSong takes it back to its start.
struct Song {
  const ::player::Module* Module;
  // Each sample's finetune by its Number, SampleCount + 1 entries: the samples' own at the
  // start; a set-finetune command changes them for this song only.
  std::unique_ptr<std::int8_t[]> Finetunes;
  std::uint32_t TickFramesLeft;  // output frames left in the current tick
  std::int32_t GlobalVolume;
  std::int32_t Tick;
  std::int32_t Speed;
  std::uint32_t Tempo;  // as the last SetTempo chose it; sets TickFrames
  std::int32_t Order;
  std::int32_t Row;
  std::int32_t PatternDelay;
  // With Scream Tracker's rules, the ticks of each play of the current row: Speed and the row's
  // tick delay.
  std::int32_t RowPlayTicks;
  // The row the next pattern starts at when a row ends its pattern by the normal advance: the
  // start row of the last pattern loop that jumped back, until a pending order is taken.
  std::int32_t LoopCarryRow;
  // The pending position (PackPosition), taken up whole at the next row start. An order jump
  // stores it from another thread.
  std::atomic<std::uint32_t> Pending;
  // 1 while every row plays as a row of empty cells: the song has ended and its last notes ring
  // out.
  std::uint8_t EmptyRows = 0;
  // How often the song has played the last row of its order list and gone on at its restart
  // position.
  std::uint32_t OrderListEnds = 0;
  // The state of the song's random numbers (Impulse Tracker's random volume and panning
  // variations, its random waveforms), which a reset takes back to its start.
  std::uint32_t RandomState = 0;
  // Output frames a second, kLowestOutputRate..kHighestOutputRate: sets the tick length, the
  // voice steps and the mixer's lowest step. kOutputRate unless SetOutputRate chose another
  // before the song played; a reset keeps it.
  std::uint32_t OutputRate = kOutputRate;
  // A tick's length in output frames: TickFrames and TickFraction / 2^32 more; the fractions
  // add up in TickCarry, and a tick starts one frame longer whenever they make a whole one.
  std::uint32_t TickFrames;
  std::uint32_t TickFraction;
  std::uint32_t TickCarry;
  std::uint8_t GlobalVolumeSlideMemory;
  // The module's ChannelCount channels and their voice pairs: channel i owns voices 2i and
  // 2i + 1. Under Impulse Tracker's rules, the background notes follow the channels, from
  // Channels[kMaxChannels] on, each with one voice from Voices[2 * kMaxChannels] on. The rest stay
  // idle.
  std::array<Voice, 2 * kMaxChannels + kBackgroundNotes> Voices;
  std::array<Channel, kMaxChannels + kBackgroundNotes> Channels;
};

// The song's pending position as it stands.
inline PendingPosition PendingOf(const Song& song) { return UnpackPosition(song.Pending.load()); }

// Makes `position` the pending one, order and row together.
inline void SetPending(Song& song, PendingPosition position) { song.Pending.store(PackPosition(position)); }

// Takes the pending position, leaving none.
inline PendingPosition TakePending(Song& song) {
  return UnpackPosition(song.Pending.exchange(PackPosition(PendingPosition{})));
}

// Sets the pending row and keeps the pending order position, also one that an order jump
// stores meanwhile.
inline void SetPendingRow(Song& song, std::int32_t row) {
  std::uint32_t word = song.Pending.load();
  while (!song.Pending.compare_exchange_weak(word, PackPosition({UnpackPosition(word).Order, row}))) {
  }
}

}  // namespace player
