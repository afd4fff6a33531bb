// Impulse Tracker 2's playback of a channel's cells. Pitches are frequencies: a note plays its
// sample's C-5 speed moved by semitones, and slides move the frequency by 64ths of a semitone
// (linear slides) or through the period of the Amiga (Amiga slides). Each command keeps its own
// memory of its last parameter that was not 0, but Dxx, Kxx and Lxx share one, as do Exx and Fxx
// (and Gxx with them where the file links them). The volume column has slides, pitch slides, a
// tone portamento and a vibrato of its own beside volumes and pannings. A note delay holds the
// whole cell until its tick; a row delay repeats the row's first-tick commands, and its delayed
// notes, but not its other notes.
#include "engine/playback/impulse_tracker.h"

#include <algorithm>
#include <array>

#include "engine/playback/it_notes.h"
#include "engine/playback/scream_tracker.h"
#include "engine/playback/sequencer.h"

namespace player {
namespace {

// Commands by their letters.
enum : std::uint8_t {
  kSpeed = 1,          // A
  kJump,               // B
  kBreak,              // C
  kVolumeSlide,        // D
  kSlideDown,          // E
  kSlideUp,            // F
  kTonePorta,          // G
  kVibrato,            // H
  kTremor,             // I
  kArpeggio,           // J
  kVibratoSlide,       // K
  kPortaSlide,         // L
  kChannelVolume,      // M
  kChannelVolumeSlide, // N
  kOffset,             // O
  kPanningSlide,       // P
  kRetrig,             // Q
  kTremolo,            // R
  kSpecial,            // S
  kTempo,              // T
  kFineVibrato,        // U
  kGlobalVolume,       // V
  kGlobalVolumeSlide,  // W
  kPanning,            // X
  kPanbrello,          // Y
  kMacro,              // Z
};

// Cell values.
constexpr std::uint8_t kLastNote = 120;
constexpr std::uint8_t kNoteFade = 253;
constexpr std::uint8_t kNoteCut = 254;
constexpr std::uint8_t kNoteOff = 255;
constexpr std::uint8_t kNoVolume = 255;

constexpr std::int32_t kTopVolume = 64;
constexpr std::int32_t kTopGlobalVolume = 128;
constexpr std::int32_t kTopPanning = 64;
constexpr std::int32_t kLowestTempo = 32;
constexpr std::int32_t kHighestTempo = 255;
constexpr std::int32_t kStepsPerSemitone = 64;
// The Amiga's period of a sample's C-5 at 8363 Hz, times that rate: periods are this over the
// frequency.
constexpr std::int64_t kAmigaPeriodRate = 1712 * 8363;
// The tone portamento speeds of the volume column's g1..g9.
constexpr std::array<std::uint8_t, 9> kVolumePortaSpeeds = {1, 4, 8, 16, 32, 64, 96, 128, 255};

// The cell of a row without cells: no volume column (0 would set the volume to 0).
constexpr Cell kEmptyItCell = {0, 0, kNoVolume, 0, 0};

bool HasNote(const Cell& cell) { return cell.Note >= 1 && cell.Note <= kLastNote; }

bool Linear(const Song& song) { return (song.Module->FrequencyFlags & kLinearFrequencies) != 0; }
bool OldEffects(const Song& song) { return (song.Module->Rules & kOldEffects) != 0; }

bool VolumeColumnPorta(const Cell& cell) { return cell.VolumeColumn >= 193 && cell.VolumeColumn <= 202; }
bool IsPortamento(const Cell& cell) {
  return cell.Effect == kTonePorta || cell.Effect == kPortaSlide || VolumeColumnPorta(cell);
}

// The memory slot a command keeps its parameter in: its own letter's, but Dxx, Kxx and Lxx share
// D's, Exx and Fxx share E's, and Gxx joins them where the file links them.
std::uint8_t MemorySlot(const Song& song, std::uint8_t effect) {
  switch (effect) {
    case kVibratoSlide:
    case kPortaSlide: return kVolumeSlide;
    case kSlideUp: return kSlideDown;
    case kTonePorta: return (song.Module->Rules & kSharedPortamentoMemory) != 0 ? kSlideDown : kTonePorta;
    default: return effect;
  }
}

// The parameter a cell's command runs with: its own, or for 0 the last one its memory keeps.
// Kxy and Lxy are their volume slides' parameters.
bool HasMemory(std::uint8_t effect) {
  switch (effect) {
    // These take their 0 as a value.
    case kSpeed:
    case kJump:
    case kBreak:
    case kChannelVolume:
    case kGlobalVolume:
    case kPanning:
    case kMacro: return false;
    default: return effect != 0 && effect <= kMacro;
  }
}

std::uint8_t ParameterOf(const Song& song, const Channel& channel, const Cell& cell) {
  if (cell.Parameter != 0 || !HasMemory(cell.Effect)) return cell.Parameter;
  return channel.It.Memory[MemorySlot(song, cell.Effect)];
}

void RememberParameter(const Song& song, Channel& channel, const Cell& cell) {
  if (cell.Parameter != 0 && HasMemory(cell.Effect)) channel.It.Memory[MemorySlot(song, cell.Effect)] = cell.Parameter;
}

// Moves the channel's frequency by `units` slide units (up in pitch when positive): 64ths of a
// semitone with linear slides, Amiga periods (the other way round) without.
std::int32_t SlidFrequency(const Song& song, std::int32_t frequency, std::int32_t units) {
  if (frequency <= 0) return frequency;
  if (Linear(song)) return ItSlideFrequency(frequency, units);
  const std::int64_t period = kAmigaPeriodRate / frequency - units;
  if (period <= 0) return frequency;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(kAmigaPeriodRate / period, 1, INT32_MAX));
}

void SlidePitch(const Song& song, Channel& channel, std::int32_t units) {
  channel.It.Frequency = SlidFrequency(song, channel.It.Frequency, units);
}

// Exx and Fxx: fine (xF) and extra fine (xE) slides on a row's first tick, the others by 4 units
// a tick on the ticks after.
void PitchSlide(const Song& song, Channel& channel, std::uint8_t p, bool first_tick, std::int32_t sign) {
  if (p >= 0xF0) {
    if (first_tick) SlidePitch(song, channel, sign * 4 * (p & 15));
  } else if (p >= 0xE0) {
    if (first_tick) SlidePitch(song, channel, sign * (p & 15));
  } else if (!first_tick) {
    SlidePitch(song, channel, sign * 4 * p);
  }
}

// A volume slide of Dxy's kind on `value` within 0..`top`: fine slides (xF up, Fy down) on the
// first tick, the others (x0 up, 0y down) on the ticks after.
std::int32_t SlidVolume(std::int32_t value, std::uint8_t p, bool first_tick, std::int32_t top) {
  const std::int32_t x = p >> 4;
  const std::int32_t y = p & 15;
  std::int32_t change = 0;
  if (y == 0) {
    if (!first_tick || x == 15) change = x;
  } else if (x == 0) {
    if (!first_tick || y == 15) change = -y;
  } else if (y == 15) {
    if (first_tick) change = x;
  } else if (x == 15) {
    if (first_tick) change = -y;
  }
  return std::clamp(value + change, 0, top);
}

// Gxx after the first tick: slides to the target and stays there.
void TonePortamento(const Song& song, Channel& channel, std::uint8_t speed) {
  const std::int32_t target = channel.PortaTarget;
  std::int32_t& frequency = channel.It.Frequency;
  if (frequency <= 0 || target <= 0 || frequency == target) return;
  if (frequency < target) {
    frequency = std::min(SlidFrequency(song, frequency, 4 * speed), target);
  } else {
    frequency = std::max(SlidFrequency(song, frequency, -4 * speed), target);
  }
}

// Hxy and Uxy (and the volume column's vibrato): the pitch heard swings about the frequency, by
// 64ths of a semitone. Impulse Tracker moves it on every tick; with old effects, every tick but a
// row's first, twice as deep.
void Vibrato(Song& song, Channel& channel, bool first_tick) {
  const bool old = OldEffects(song);
  if (old && first_tick) return;
  const std::int32_t wave = ItWave(song, static_cast<std::uint8_t>(channel.Waveforms & 3), channel.VibPhase);
  const std::int32_t depth = channel.VibDepth * (old ? 2 : 1);
  channel.PeriodDelta = wave * depth >> 6;
  if (!Linear(song)) channel.PeriodDelta = -channel.PeriodDelta;
  channel.VibPhase = static_cast<std::uint8_t>(channel.VibPhase + channel.VibSpeed);
}

// Rxy: the volume heard swings about the volume, within 0..64.
void Tremolo(Song& song, Channel& channel) {
  const std::uint8_t phase = channel.TremPhase;
  const std::int32_t wave = ItWave(song, static_cast<std::uint8_t>(channel.Waveforms >> 4), phase);
  const std::int32_t heard = std::clamp(channel.Volume + (wave * channel.TremDepth >> 5), 0, kTopVolume);
  channel.VolumeDelta = heard - channel.Volume;
  channel.TremPhase = static_cast<std::uint8_t>(phase + channel.TremSpeed);
}

// Sets the channel's panning; the panbrello's offset, which stays after the command, ends.
void SetPanning(Channel& channel, std::int32_t panning) {
  channel.Panning = panning;
  channel.It.PanbrelloValue = 0;
}

// Yxy: the panning swings about the channel's, and stays where it swung to until the panning is
// set or a note starts.
void Panbrello(Song& song, Channel& channel) {
  const std::uint8_t phase = channel.It.PanbrelloPhase;
  const std::int32_t wave = ItWave(song, static_cast<std::uint8_t>(channel.Waveforms >> 2), phase);
  channel.It.PanbrelloValue = static_cast<std::int8_t>(wave * channel.It.PanbrelloDepth >> 5);
  channel.It.PanbrelloPhase = static_cast<std::uint8_t>(phase + (channel.It.Memory[kPanbrello] >> 4));
}

// Ixy: the volume heard is on for x ticks, then off for y (each at least 1; one more each with old
// effects), counting every tick.
void Tremor(const Song& song, Channel& channel, std::uint8_t p) {
  const std::int32_t extra = OldEffects(song) ? 1 : 0;
  if (channel.TremorCount == 0) {
    channel.TremorOn ^= 1;
    const std::int32_t length = channel.TremorOn != 0 ? p >> 4 : p & 15;
    channel.TremorCount = static_cast<std::uint8_t>(std::max(length, 1) + extra);
  }
  channel.TremorCount -= 1;
  if (channel.TremorOn == 0) channel.VolumeDelta = -channel.Volume;
}

// Jxy: the note, x and y semitones above it, by turns.
void Arpeggio(const Song& song, Channel& channel, std::uint8_t p) {
  // Counted over the row's ticks, its tick delays too.
  const std::int32_t turn = song.Tick % std::max(song.RowPlayTicks, 1) % 3;
  const std::int32_t semitones = turn == 0 ? 0 : turn == 1 ? p >> 4 : p & 15;
  channel.PeriodDelta = semitones * kStepsPerSemitone;
}

// Where an Oxx starts the note: its parameter's 256 frames, beyond SAx's 65536s. Past the
// sample's end it is ignored, but old effects start at the end.
std::uint32_t OffsetOf(const Song& song, const Channel& channel, const Sample& sample) {
  const std::uint32_t offset = std::uint32_t{channel.It.HighOffset} << 16 | static_cast<std::uint32_t>(channel.SampleOffsetMemory) << 8;
  if (offset < sample.Length) return offset;
  return OldEffects(song) && sample.Length > 0 ? sample.Length - 1 : 0;
}

// Starts the channel's note again from the start of its sample (Qxy).
void Retrigger(Song& song, std::uint32_t c, Channel& channel, std::uint8_t p) {
  if (!RetriggerDue(channel, p & 15)) return;
  channel.Volume = RetriggeredVolume(channel.Volume, static_cast<std::uint8_t>(p >> 4));
  if (!ItNoteSounds(channel) || channel.It.SampleRef == nullptr) return;
  const Sample& sample = *channel.It.SampleRef;
  const std::int32_t frequency = channel.It.Frequency;
  StartItNote(song, c, sample, channel.It.Key, channel.Note);
  channel.It.Frequency = frequency;
}

// The sample the channel's instrument plays on key `key` (0..119): null when the instrument or
// the keyboard names none.
const Sample* SampleOfKey(const Song& song, const Channel& channel, std::uint8_t key) {
  const ItInstrumentPart* part = ItPartOf(song, channel);
  if (part == nullptr) return nullptr;
  const std::uint16_t number = part->KeySamples[key];
  const auto& refs = song.Module->Instruments[channel.InstrumentIndex].SampleRefs;
  return number != 0 && number <= refs.size() ? refs[number - 1] : nullptr;
}

// In sample mode, the sample of the channel's instrument number: null when the module has no
// such sample or it has no frames.
const Sample* SampleOfInstrument(const Song& song, const Channel& channel) {
  const Sample* sample = SampleOfKey(song, channel, 0);
  return sample != nullptr && sample->Length > 0 ? sample : nullptr;
}

// A row's note, instrument number and volume column value, on its first tick or on the tick a
// note delay names.
void ApplyCell(Song& song, std::uint32_t c, Channel& channel, const Cell& cell) {
  const Module& module = *song.Module;
  const bool portamento = IsPortamento(cell) && HasNote(cell) && ItNoteSounds(channel);
  // In sample mode a number whose sample has no frames cuts the note playing.
  if (cell.InstrumentNumber != 0) {
    channel.InstrumentIndex = static_cast<std::uint8_t>(cell.InstrumentNumber - 1);
    if ((module.Rules & kInstrumentMode) == 0 && SampleOfInstrument(song, channel) == nullptr) CutItNote(channel);
  }
  const ItInstrumentPart* part = ItPartOf(song, channel);
  const Sample* sample = nullptr;
  std::uint8_t note = 0;
  if (HasNote(cell)) {
    const std::uint8_t key = static_cast<std::uint8_t>(cell.Note - 1);
    channel.It.LastKey = key;
    sample = SampleOfKey(song, channel, key);
    if (part != nullptr) note = part->KeyNotes[key];
  }
  const bool starts = sample != nullptr && sample->Length > 0 && !portamento;
  if (starts) MakeRoomForItNote(song, c, *sample, static_cast<std::uint8_t>(cell.Note - 1));
  // An instrument number sets the volume of the sample it plays (the one the note maps to, or
  // the channel's own without a note).
  if (cell.InstrumentNumber != 0) {
    // In sample mode a lone sample number takes over the playing note's volumes.
    if (!HasNote(cell) && (module.Rules & kInstrumentMode) == 0 && ItNoteSounds(channel)) {
      channel.It.SampleRef = SampleOfInstrument(song, channel);
    }
    const Sample* named = sample != nullptr ? sample : channel.It.SampleRef;
    if (named != nullptr) channel.Volume = named->Volume;
    // A lone instrument number restarts the envelopes of the playing note with old effects, and
    // next to a tone portamento where Gxx shares its memory.
    const bool restart = OldEffects(song) ? !portamento : (song.Module->Rules & kSharedPortamentoMemory) != 0 && portamento;
    if (restart && (!HasNote(cell) || portamento) && ItNoteSounds(channel)) {
      for (int k = 0; k < 3; ++k) RestartItEnvelope(channel, k);
      channel.FadeoutVolume = kFullFadeout;
    }
  }
  if (sample != nullptr && sample->Length > 0) {
    const std::int32_t frequency = ItNoteFrequency(note, sample->MiddleCRate);
    if (portamento) {
      channel.PortaTarget = frequency;
    } else {
      // The instrument's and the sample's panning come with the note, not with an instrument
      // number alone.
      if (part != nullptr && part->DefaultPanning != kNoDefaultPanning) channel.Panning = part->DefaultPanning;
      if (sample->PanningOn != 0) channel.Panning = (sample->Panning + 3) / 4;
      channel.It.PanbrelloValue = 0;
      StartItNote(song, c, *sample, static_cast<std::uint8_t>(cell.Note - 1), note);
      if (part != nullptr && part->PitchPanSeparation != 0) {
        channel.Panning = std::clamp(
            channel.Panning + (static_cast<std::int32_t>(cell.Note - 1) - part->PitchPanCentre) * part->PitchPanSeparation / 8,
            0, kTopPanning);
      }
      if (part != nullptr && part->RandomVolume != 0) {
        const std::int32_t swing = static_cast<std::int32_t>(ItRandom(song) % 201) - 100;
        channel.Volume = std::clamp(channel.Volume + channel.Volume * part->RandomVolume * swing / 10000, 0, kTopVolume);
      }
      if (part != nullptr && part->RandomPanning != 0) {
        const std::int32_t swing = static_cast<std::int32_t>(ItRandom(song) % 129) - 64;
        channel.Panning = std::clamp(channel.Panning + part->RandomPanning * swing / 64, 0, kTopPanning);
      }
      channel.VibPhase = 0;
      channel.RetrigTicks = 0;
      if (cell.Effect == kOffset) channel.Voice->StartOffset = OffsetOf(song, channel, *sample);
    }
    // An offset beside a tone portamento moves the sounding note.
    if (portamento && cell.Effect == kOffset && channel.Voice->SampleRef != nullptr) {
      channel.Voice->Position = static_cast<std::int32_t>(OffsetOf(song, channel, *channel.Voice->SampleRef));
      channel.Voice->PositionFrac = 0;
    }
  } else if (cell.Note == kNoteOff) {
    ReleaseItNote(song, channel);
  } else if (cell.Note == kNoteCut) {
    CutItNote(channel);
  } else if (cell.Note >= kLastNote + 1 && cell.Note <= kNoteFade) {
    FadeItNote(channel);
  }
  if (cell.VolumeColumn <= kTopVolume) channel.Volume = cell.VolumeColumn;
  if (cell.VolumeColumn >= 128 && cell.VolumeColumn <= 128 + kTopPanning) SetPanning(channel, cell.VolumeColumn - 128);
}

// The volume column's commands: fine slides on the first tick of the row as read (not on a
// delayed row's repeats), slides, pitch slides, the tone portamento and the vibrato on the ticks
// after.
void VolumeColumnCommand(Song& song, Channel& channel, const Cell& cell, bool first_tick, bool row_read = true) {
  const std::uint8_t v = cell.VolumeColumn;
  if (v == kNoVolume || v <= kTopVolume || (v >= 128 && v <= 128 + kTopPanning)) return;
  std::uint8_t& memory = channel.It.VolumeColumnMemory;
  const auto amount = [&](std::uint8_t base) {
    const std::uint8_t x = static_cast<std::uint8_t>(v - base);
    if (x != 0) memory = x;
    return static_cast<std::int32_t>(memory);
  };
  if (v >= 65 && v <= 74) {
    if (first_tick && row_read) channel.Volume = std::min(channel.Volume + amount(65), kTopVolume);
  } else if (v >= 75 && v <= 84) {
    if (first_tick && row_read) channel.Volume = std::max(channel.Volume - amount(75), 0);
  } else if (v >= 85 && v <= 94) {
    const std::int32_t x = amount(85);
    if (!first_tick) channel.Volume = std::min(channel.Volume + x, kTopVolume);
  } else if (v >= 95 && v <= 104) {
    const std::int32_t x = amount(95);
    if (!first_tick) channel.Volume = std::max(channel.Volume - x, 0);
  } else if (v >= 105 && v <= 124) {
    // Pitch slides by 4 x, which Exx and Fxx remember.
    const std::int32_t x = (v - (v >= 115 ? 115 : 105)) * 4;
    if (first_tick && x != 0) channel.It.Memory[kSlideDown] = static_cast<std::uint8_t>(x);
    const std::int32_t sign = v >= 115 ? 1 : -1;
    if (!first_tick) SlidePitch(song, channel, sign * 4 * channel.It.Memory[kSlideDown]);
  } else if (VolumeColumnPorta(cell)) {
    const std::int32_t x = v - 193;
    if (first_tick && x != 0) channel.It.Memory[MemorySlot(song, kTonePorta)] = kVolumePortaSpeeds[static_cast<std::size_t>(x - 1)];
    if (!first_tick) TonePortamento(song, channel, channel.It.Memory[MemorySlot(song, kTonePorta)]);
  } else if (v >= 203 && v <= 212) {
    const std::int32_t x = v - 203;
    if (first_tick && x != 0) channel.VibDepth = static_cast<std::uint8_t>(4 * x);
    Vibrato(song, channel, first_tick);
  }
}

// What the commands of a row have chosen so far.
struct RowChoices {
  bool JumpSeen = false;
  std::int32_t BreakRow = 0;
  std::int32_t RowDelay = -1;  // the first row delay of the row, even SE0; -1 for none
  std::int32_t TickDelay = 0;  // the tick delays added up
};

// The commands on the first tick of a row, and again on the first tick of each repeat of a
// delayed row (`row_read` false), which leaves out what only reading the row does.
void FirstTickCommand(Song& song, std::uint32_t c, Channel& channel, const Cell& cell, bool row_read,
                      RowChoices& choices) {
  const std::uint8_t p = ParameterOf(song, channel, cell);
  const std::uint8_t x = p >> 4;
  const std::uint8_t y = p & 15;
  switch (cell.Effect) {
    case kSpeed:
      if (row_read && p != 0) song.Speed = p;
      break;
    case kJump:
      if (!row_read) break;
      SetPending(song, {song.Module->JumpTargets[p], choices.BreakRow});
      choices.JumpSeen = true;
      break;
    case kBreak:
      if (!row_read) break;
      choices.BreakRow = p;
      if (choices.JumpSeen) {
        SetPendingRow(song, choices.BreakRow);
      } else {
        SetPending(song, {song.Order + 1 < song.Module->SongLength ? song.Order + 1 : 0, choices.BreakRow});
      }
      break;
    case kVolumeSlide: channel.Volume = SlidVolume(channel.Volume, p, true, kTopVolume); break;
    case kSlideDown: PitchSlide(song, channel, p, true, -1); break;
    case kSlideUp: PitchSlide(song, channel, p, true, 1); break;
    case kVibrato:
    case kFineVibrato:
      if (cell.Parameter >> 4 != 0) channel.VibSpeed = static_cast<std::uint8_t>(4 * (cell.Parameter >> 4));
      if ((cell.Parameter & 15) != 0) {
        channel.VibDepth = static_cast<std::uint8_t>((cell.Parameter & 15) * (cell.Effect == kVibrato ? 4 : 1));
      }
      Vibrato(song, channel, true);
      break;
    case kVibratoSlide:
      Vibrato(song, channel, true);
      channel.Volume = SlidVolume(channel.Volume, p, true, kTopVolume);
      break;
    case kPortaSlide: channel.Volume = SlidVolume(channel.Volume, p, true, kTopVolume); break;
    case kTremor: Tremor(song, channel, p); break;
    case kArpeggio: Arpeggio(song, channel, p); break;
    case kChannelVolume:
      if (p <= kTopVolume) channel.It.ChannelVolume = p;
      break;
    case kChannelVolumeSlide:
      channel.It.ChannelVolume = static_cast<std::uint8_t>(SlidVolume(channel.It.ChannelVolume, p, true, kTopVolume));
      break;
    case kPanningSlide: {
      // P0y slides right, Px0 left; PFy and PxF are the fine ones, on the first tick.
      if (x == 15 && y != 0) channel.Panning = std::min(channel.Panning + y, kTopPanning);
      if (y == 15 && x != 0) channel.Panning = std::max(channel.Panning - x, 0);
      break;
    }
    case kRetrig: Retrigger(song, c, channel, p); break;
    case kTremolo:
      if (x != 0) channel.TremSpeed = static_cast<std::uint8_t>(4 * x);
      if (y != 0) channel.TremDepth = y;
      Tremolo(song, channel);
      break;
    case kSpecial:
      switch (x) {
        case 0x3: channel.Waveforms = static_cast<std::uint8_t>((channel.Waveforms & 0xFC) | (y & 3)); break;
        case 0x4: channel.Waveforms = static_cast<std::uint8_t>((channel.Waveforms & 0xCF) | (y & 3) << 4); break;
        case 0x5:
          channel.Waveforms = static_cast<std::uint8_t>((channel.Waveforms & 0xF3) | (y & 3) << 2);
          channel.It.PanbrelloPhase = 0;
          break;
        case 0x6: choices.TickDelay += y; break;
        case 0x7:
          if (y <= 2) {
            PastNotesAction(song, c, y);
          } else if (y <= 6) {
            channel.It.NewNoteAction = static_cast<std::uint8_t>(y - 3);
          } else if (y <= 0xC) {
            // S77, S79 and S7B hold an envelope where it is; S78, S7A and S7C let it go on (or
            // turn it on).
            const auto bit = static_cast<std::uint8_t>(1 << (y - 7) / 2);
            if ((y - 7) % 2 == 0) {
              channel.It.EnvelopesPaused |= bit;
            } else {
              channel.It.EnvelopesPaused &= static_cast<std::uint8_t>(~bit);
              channel.It.EnvelopesOn |= bit;
            }
          }
          break;
        case 0x8: SetPanning(channel, (y * 17 + 2) >> 2); break;
        case 0x9:
          if (y == 1) SetPanning(channel, kTopPanning / 2);  // surround plays as the centre
          break;
        case 0xA: channel.It.HighOffset = y; break;
        case 0xB:
          // A loop that has played its last time starts the next one after its end.
          if (row_read) PatternLoop(song, channel, y);
          if (row_read && y != 0 && channel.LoopCount == 0) channel.LoopRow = song.Row + 1;
          break;
        case 0xE:
          if (choices.RowDelay < 0) choices.RowDelay = y;
          break;
        case 0xF: channel.It.MacroSelect = y; break;
        default: break;
      }
      break;
    case kTempo:
      if (row_read && p >= kLowestTempo) SetTempo(song, p);
      break;
    case kGlobalVolume:  // on a delayed row's repeats too
      if (p <= kTopGlobalVolume) song.GlobalVolume = p;
      break;
    case kGlobalVolumeSlide: song.GlobalVolume = SlidVolume(song.GlobalVolume, p, true, kTopGlobalVolume); break;
    case kPanning: SetPanning(channel, (p + 2) >> 2); break;
    case kPanbrello:
      if (y != 0) channel.It.PanbrelloDepth = y;
      Panbrello(song, channel);
      break;
    case kMacro:
      // The default macros: Z00..Z7F set the cutoff (or with SF1 the resonance), Z80..Z8F the
      // resonance in steps of 8.
      if (p < 0x80) {
        if (channel.It.MacroSelect == 0) channel.It.FilterCutoff = p;
        if (channel.It.MacroSelect == 1) channel.It.FilterResonance = p;
      } else if (p < 0x90) {
        channel.It.FilterResonance = static_cast<std::uint8_t>((p & 15) * 8);
      }
      break;
    default: break;
  }
}

// The commands on a tick after a row's first (or a repeat's first).
void LaterTickCommand(Song& song, std::uint32_t c, Channel& channel, const Cell& cell, std::int32_t tick) {
  const std::uint8_t p = ParameterOf(song, channel, cell);
  const std::uint8_t x = p >> 4;
  const std::uint8_t y = p & 15;
  switch (cell.Effect) {
    case kVolumeSlide: channel.Volume = SlidVolume(channel.Volume, p, false, kTopVolume); break;
    case kSlideDown: PitchSlide(song, channel, p, false, -1); break;
    case kSlideUp: PitchSlide(song, channel, p, false, 1); break;
    case kTonePorta: TonePortamento(song, channel, p); break;
    case kVibrato:
    case kFineVibrato: Vibrato(song, channel, false); break;
    case kVibratoSlide:
      Vibrato(song, channel, false);
      channel.Volume = SlidVolume(channel.Volume, p, false, kTopVolume);
      break;
    case kPortaSlide:
      TonePortamento(song, channel, channel.It.Memory[MemorySlot(song, kTonePorta)]);
      channel.Volume = SlidVolume(channel.Volume, p, false, kTopVolume);
      break;
    case kTremor: Tremor(song, channel, p); break;
    case kArpeggio: Arpeggio(song, channel, p); break;
    case kChannelVolumeSlide:
      channel.It.ChannelVolume = static_cast<std::uint8_t>(SlidVolume(channel.It.ChannelVolume, p, false, kTopVolume));
      break;
    case kPanningSlide:
      if (x == 0 && y != 0) channel.Panning = std::min(channel.Panning + y, kTopPanning);
      if (y == 0 && x != 0) channel.Panning = std::max(channel.Panning - x, 0);
      break;
    case kRetrig: Retrigger(song, c, channel, p); break;
    case kTremolo: Tremolo(song, channel); break;
    case kSpecial:
      if (x == 0xC && tick == std::max<std::int32_t>(y, 1)) CutItNote(channel);  // SC0 cuts as SC1
      break;
    case kTempo: {
      const auto tempo = static_cast<std::int32_t>(song.Tempo);
      if (x == 0) SetTempo(song, static_cast<std::uint32_t>(std::max(tempo - y, kLowestTempo)));
      if (x == 1) SetTempo(song, static_cast<std::uint32_t>(std::min(tempo + y, kHighestTempo)));
      break;
    }
    case kGlobalVolumeSlide: song.GlobalVolume = SlidVolume(song.GlobalVolume, p, false, kTopGlobalVolume); break;
    case kPanbrello: Panbrello(song, channel); break;
    default: break;
  }
}

// A tick's offsets are its own: each tick starts from the channel's frequency and volume.
void StartTick(Channel& channel) {
  channel.PeriodDelta = 0;
  channel.VolumeDelta = 0;
  channel.Flags = 0;
}

// The note delay of a cell, in ticks; 0 when the cell has none.
std::int32_t NoteDelay(const Song& song, const Channel& channel, const Cell& cell) {
  if (cell.Effect != kSpecial) return 0;
  const std::uint8_t p = ParameterOf(song, channel, cell);
  return p >> 4 == 0xD ? std::max(p & 15, 1) : 0;
}

// A cell's first tick: its note, volume column and command.
void CellStart(Song& song, std::uint32_t c, Channel& channel, const Cell& cell, RowChoices& choices) {
  ApplyCell(song, c, channel, cell);
  VolumeColumnCommand(song, channel, cell, true);
  FirstTickCommand(song, c, channel, cell, true, choices);
}

}  // namespace

void ImpulseTrackerRow(Song& song, const Cell* cells) {
  RowChoices choices;
  for (std::uint32_t c = 0; c < song.Module->ChannelCount; ++c) {
    Channel& channel = song.Channels[c];
    const Cell& cell = cells != nullptr ? cells[c] : kEmptyItCell;
    StartTick(channel);
    channel.LastEffect = cell.Effect;
    RememberParameter(song, channel, cell);
    if (cell.Effect == kOffset && cell.Parameter != 0) channel.SampleOffsetMemory = cell.Parameter;
    // A delayed cell waits whole for its tick; its row-level choices are made now.
    if (NoteDelay(song, channel, cell) == 0) CellStart(song, c, channel, cell, choices);
  }
  const std::int32_t speed = std::max(song.Speed, 1);
  song.RowPlayTicks = speed + choices.TickDelay;
  song.PatternDelay = song.RowPlayTicks * (1 + std::max(choices.RowDelay, 0)) - speed;
  PlayItNotes(song);
}

void ImpulseTrackerTick(Song& song, const Cell* cells) {
  const std::int32_t tick = song.Tick % std::max(song.RowPlayTicks, 1);
  const bool row_repeat = song.Tick >= song.RowPlayTicks;
  for (std::uint32_t c = 0; c < song.Module->ChannelCount; ++c) {
    Channel& channel = song.Channels[c];
    const Cell& cell = cells != nullptr ? cells[c] : kEmptyItCell;
    StartTick(channel);
    const std::int32_t delay = NoteDelay(song, channel, cell);
    if (delay != 0) {
      // The delayed cell starts on its tick of each play of the row, and plays from there.
      if (tick == delay) {
        RowChoices choices;
        CellStart(song, c, channel, cell, choices);
      } else if (song.Tick > delay || row_repeat) {
        VolumeColumnCommand(song, channel, cell, false);
        LaterTickCommand(song, c, channel, cell, tick);
      }
      continue;
    }
    if (tick == 0) {
      RowChoices choices;
      VolumeColumnCommand(song, channel, cell, true, false);
      FirstTickCommand(song, c, channel, cell, false, choices);
    } else {
      VolumeColumnCommand(song, channel, cell, false);
      LaterTickCommand(song, c, channel, cell, tick);
    }
  }
  PlayItNotes(song);
}

void StartImpulseTrackerChannels(Song& song) {
  const Module& module = *song.Module;
  for (std::uint32_t c = 0; c < module.ChannelCount; ++c) {
    Channel& channel = song.Channels[c];
    channel.Panning = (module.ChannelPanning[c] + 2) / 4;
    channel.It.ChannelVolume = module.ChannelVolume[c];
    channel.It.FilterCutoff = 127;  // open: no filter until a cutoff or resonance is set
  }
  for (std::uint32_t b = 0; b < kBackgroundNotes; ++b) {
    song.Channels[kMaxChannels + b].Voice = &song.Voices[2 * kMaxChannels + b];
  }
}

void ImpulseTrackerPatternStart(Song&) {
  // A loop's start stays across patterns: an SBx without SB0 in the next pattern goes back to
  // the row the last loop left, even past the new pattern's end.
}

}  // namespace player
