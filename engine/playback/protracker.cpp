// ProTracker's playback of a channel. The Amiga's sound chip plays each channel from registers
// that the replay writes: a period, a volume, where the sample starts and where its loop is.
// What the replay does not write on a tick stays as it was, so the channel keeps the period and
// volume heard last (Period + PeriodDelta, Volume + VolumeDelta) until a command writes them: a
// row's first tick writes both, the later ticks what their commands write.
// An instrument number loads the sample's volume and finetune at once, but the sound chip takes
// a new sample only when it has played the old one (or its loop) to the end: a number without a
// note swaps samples there. Sample offsets move the start of the channel's sample for good,
// until the next instrument number. Commands have no memories but the tone portamento's speed,
// the vibrato's and tremolo's nibbles and the sample offset.
#include "engine/playback/protracker.h"

#include <algorithm>
#include <array>

#include "engine/model/mod_format.h"
#include "engine/model/xm_format.h"
#include "engine/playback/pitch_tables.h"
#include "engine/playback/sequencer.h"
#include "engine/playback/voice_output.h"

namespace player {
namespace {

// Periods here are four times ProTracker's, as the engine's Amiga periods are.
constexpr std::int32_t kPeriodScale = 4;
constexpr std::int32_t kLowestPeriod = kProTrackerLowestPeriod * kPeriodScale;
constexpr std::int32_t kHighestPeriod = kProTrackerHighestPeriod * kPeriodScale;
constexpr std::int32_t kTopVolume = 64;

// ProTracker's period table holds a zero after each finetune's 36 notes; an arpeggio that
// reaches past a row's last note reads that zero, then the next finetune's notes.
constexpr int kTableRow = kProTrackerNotes + 1;

// Entry `index` of the period table read as one run of rows: row (finetune & 15), its 36
// notes and its zero, then the next row; 0 past the last row.
std::int32_t TableEntry(std::int8_t finetune, int index) {
  const int flat = (finetune & 15) * kTableRow + index;
  if (flat >= 16 * kTableRow) return 0;
  const int row = flat / kTableRow;
  const int note = flat % kTableRow;
  return note < kProTrackerNotes ? kProTrackerPeriods[static_cast<std::size_t>(row)][static_cast<std::size_t>(note)]
                                 : 0;
}

// The first note of the channel's finetune row whose period is not above `period` (the
// table's zero when none is), as ProTracker looks a playing period up.
int TableIndex(std::int8_t finetune, std::int32_t period) {
  for (int index = 0; index < kProTrackerNotes; ++index) {
    if (period >= TableEntry(finetune, index)) return index;
  }
  return kProTrackerNotes;
}

std::int8_t SignedNibble(std::uint8_t nibble) { return static_cast<std::int8_t>(nibble >= 8 ? nibble - 16 : nibble); }

bool HasNote(const Cell& cell) { return cell.Note >= 1 && cell.Note <= kLastNote; }

bool Looped(const Sample& sample) { return sample.LoopType == kForwardLoop && sample.LoopLength != 0; }

// Where a sample's first play ends: its loop's end, or its end.
std::uint32_t PlayEnd(const Sample& sample) {
  return Looped(sample) ? sample.LoopStart + sample.LoopLength : sample.Length;
}

// The sample of the channel's instrument.
const Sample& ChannelSample(const Song& song, const Channel& channel) {
  return CurrentSample(song, channel, CurrentInstrument(song, channel));
}

// A Flags bit of this file's own, which the channel-output step ignores: the period register
// was written on this tick.
constexpr std::uint8_t kPeriodWritten = 16;

// Writes the period register: the channel is heard at its Period from now on.
void WritePeriod(Channel& channel) {
  channel.PeriodDelta = 0;
  channel.Flags |= kPeriodWritten;
}

// Writes the period register with Period moved by `delta`.
void WritePeriodOffset(Channel& channel, std::int32_t delta) {
  channel.PeriodDelta = delta;
  channel.Flags |= kPeriodWritten;
}

// At the end of a tick: a period register nobody wrote keeps the period heard before it.
void KeepUnwrittenPeriod(Channel& channel, std::int32_t heard_period) {
  if ((channel.Flags & kPeriodWritten) == 0) channel.PeriodDelta = heard_period - channel.Period;
}

// Writes the volume register with the channel's Volume.
void WriteVolume(Channel& channel) {
  channel.VolumeDelta = 0;
  channel.Flags |= kVolumeChanged;
}

// 9xx sample offset: the start moves on by xx x 256 bytes (00 the last offset), and the length
// left shrinks by as much; an offset that reaches the end leaves one word to play, which ends
// the first play at once.
void ApplySampleOffset(Channel& channel, const Sample& sample, std::uint8_t parameter) {
  if (parameter != 0) channel.SampleOffsetMemory = parameter;
  if (channel.PlayFromPastEnd != 0) return;
  const std::uint32_t offset = static_cast<std::uint32_t>(channel.SampleOffsetMemory) * 256;
  const std::uint32_t end = PlayEnd(sample);
  if (channel.PlayFrom < end && offset < end - channel.PlayFrom) {
    channel.PlayFrom += offset;
  } else {
    channel.PlayFromPastEnd = 1;
  }
}

// Restarts the channel's sample from its start, as a note or a retrigger does: at PlayFrom,
// or, when an offset passed the end, at its loop (not at all without one).
void Trigger(Channel& channel, const Sample& sample) {
  channel.Flags |= kStartNote;
  std::uint32_t from = channel.PlayFrom;
  if (channel.PlayFromPastEnd != 0) from = Looped(sample) ? sample.LoopStart : sample.Length;
  channel.Voice->StartOffset = from;
}

// An instrument number without a note: the playing sample plays to its end, or to its loop's
// end, and `sample` goes on from there with its loop. A channel whose sample has ended still
// plays its last silent word over and over, so `sample`'s loop starts at once.
void SwapSample(Channel& channel, const Sample& sample) {
  Voice& voice = *channel.Voice;
  if (voice.SampleRef != nullptr) {
    voice.SwapSample = &sample;
    return;
  }
  if (channel.Period == 0 || !Looped(sample)) return;
  voice.SampleRef = &sample;
  voice.SwapSample = nullptr;
  voice.Position = static_cast<std::int32_t>(sample.LoopStart);
  voice.PositionFrac = 0;
  voice.Backward = 0;
  voice.CurrentLeft = 0;
  voice.CurrentRight = 0;
  voice.RampFrames = 0;
  voice.PassFramesLeft = 0;
}

void VolumeSlide(Channel& channel, std::uint8_t parameter) {
  const std::int32_t up = parameter >> 4;
  channel.Volume = up != 0 ? std::min(channel.Volume + up, kTopVolume) : std::max(channel.Volume - (parameter & 15), 0);
  WriteVolume(channel);
}

// The vibrato's and the tremolo's wave at `phase` (0..255, the upper half negative): sine, ramp
// (which reads the sign of `ramp_phase`) or square, times `depth`, shifted down by `shift`.
std::int32_t Wave(std::uint8_t phase, std::uint32_t waveform, std::uint8_t ramp_phase, std::int32_t depth, int shift) {
  const std::uint32_t at = (phase >> 2) & 31;
  std::int32_t value = 255;
  if ((waveform & 3) == 0) {
    value = VibratoHalfSine[at];
  } else if ((waveform & 3) == 1) {
    value = static_cast<std::int32_t>(at) * 8;
    if (ramp_phase >= 128) value = 255 - value;
  }
  value = value * depth >> shift;
  return phase < 128 ? value : -value;
}

// 4xy vibrato on a tick after the first: the period heard swings about Period.
void Vibrato(Channel& channel) {
  WritePeriodOffset(channel,
                    kPeriodScale * Wave(channel.VibPhase, channel.Waveforms, channel.VibPhase, channel.VibDepth, 7));
  channel.VibPhase = static_cast<std::uint8_t>(channel.VibPhase + 4 * channel.VibSpeed);
}

// 7xy tremolo on a tick after the first: the volume heard swings about Volume, within 0..64.
// ProTracker's ramp takes its direction from the vibrato's phase.
void Tremolo(Channel& channel) {
  const std::int32_t heard = std::clamp(
      channel.Volume + Wave(channel.TremPhase, channel.Waveforms >> 4, channel.VibPhase, channel.TremDepth, 6), 0,
      kTopVolume);
  channel.VolumeDelta = heard - channel.Volume;
  channel.Flags |= kVolumeChanged;
  channel.TremPhase = static_cast<std::uint8_t>(channel.TremPhase + 4 * channel.TremSpeed);
}

// 3xx tone portamento on a tick after the first: slides to the target and forgets it there.
// Without a target, nothing is written. With glissando, the period heard is the note's.
void TonePortamento(Channel& channel) {
  if (channel.PortaTarget == 0) return;
  const std::int32_t speed = kPeriodScale * channel.TonePortaSpeed;
  if (channel.Period > channel.PortaTarget) {
    channel.Period -= speed;
    if (channel.Period <= channel.PortaTarget) channel.Period = channel.PortaTarget;
  } else {
    channel.Period += speed;
    if (channel.Period >= channel.PortaTarget) channel.Period = channel.PortaTarget;
  }
  if (channel.Period == channel.PortaTarget) channel.PortaTarget = 0;
  WritePeriod(channel);
  if (channel.Glissando != 0) {
    const std::int32_t note = TableEntry(channel.Finetune, TableIndex(channel.Finetune, channel.Period / kPeriodScale));
    WritePeriodOffset(channel, kPeriodScale * note - channel.Period);
  }
}

// 0xy arpeggio on a tick after the first: the note, x and y semitones above it, by turns, read
// from the period table from the note the period is.
void Arpeggio(Channel& channel, std::int32_t tick, std::uint8_t parameter) {
  const std::int32_t turn = tick % 3;
  if (turn == 0) {
    WritePeriod(channel);
    return;
  }
  const int semitones = turn == 1 ? parameter >> 4 : parameter & 15;
  const int index = TableIndex(channel.Finetune, channel.Period / kPeriodScale);
  WritePeriodOffset(channel, kPeriodScale * TableEntry(channel.Finetune, index + semitones) - channel.Period);
}

// E9y retrigger, E6y pattern loop and the rest of the extended commands on a tick: `tick` counts
// from the row's first (or a repeat's first), and `row_read` says whether it is the first tick
// of the row as read, not of a repeat.
void Extended(Song& song, Channel& channel, const Cell& cell, std::int32_t tick, bool row_read) {
  const std::uint8_t x = cell.Parameter >> 4;
  const std::uint8_t y = cell.Parameter & 15;
  const bool first = tick == 0;
  switch (x) {
    case 0x1:  // fine portamento up, not above B-3
      if (!first) return;
      channel.Period = std::max(channel.Period - kPeriodScale * y, kLowestPeriod);
      WritePeriod(channel);
      break;
    case 0x2:  // fine portamento down, not below C-1
      if (!first) return;
      channel.Period = std::min(channel.Period + kPeriodScale * y, kHighestPeriod);
      WritePeriod(channel);
      break;
    case 0x3: channel.Glissando = y; break;
    case 0x4: channel.Waveforms = static_cast<std::uint8_t>((channel.Waveforms & 0xF0) | y); break;
    case 0x5: channel.Finetune = SignedNibble(y); break;
    case 0x6:  // pattern loop: y = 0 marks its start, y > 0 goes back there y times
      if (row_read) PatternLoop(song, channel, y);
      break;
    case 0x7: channel.Waveforms = static_cast<std::uint8_t>((channel.Waveforms & 0x0F) | y << 4); break;
    case 0x9:  // retrigger every y ticks; a note on the row has started on its first
      if (y != 0 && tick % y == 0 && !(first && HasNote(cell))) Trigger(channel, ChannelSample(song, channel));
      break;
    case 0xA:  // fine volume slides
      if (!first) return;
      channel.Volume = std::min(channel.Volume + y, kTopVolume);
      WriteVolume(channel);
      break;
    case 0xB:
      if (!first) return;
      channel.Volume = std::max(channel.Volume - y, 0);
      WriteVolume(channel);
      break;
    case 0xC:  // note cut: the volume falls to 0 on tick y
      if (tick != y) return;
      channel.Volume = 0;
      WriteVolume(channel);
      break;
    case 0xD:  // note delay: the row's note starts on tick y
      if (tick == y && y != 0 && HasNote(cell)) {
        WritePeriod(channel);
        Trigger(channel, ChannelSample(song, channel));
      }
      break;
    case 0xE:  // row delay: the row plays y more times
      if (row_read) song.PatternDelay = y * std::max(song.Speed, 1);
      break;
    default: break;  // E0 filter, E8, EF invert loop: nothing to hear
  }
}

// What the commands of a row have chosen so far: a position jump (which a pattern break on the
// same row then takes the row of), and any new position at all.
struct RowChoices {
  bool JumpSeen = false;
  bool PositionChosen = false;
};

// The commands that run on the first tick of a row as read, after the note: the sample offset,
// jumps, extended commands, speed and volume.
void FirstTickCommand(Song& song, Channel& channel, const Cell& cell, RowChoices& choices) {
  const std::uint8_t p = cell.Parameter;
  switch (cell.Effect) {
    case kSampleOffset: ApplySampleOffset(channel, ChannelSample(song, channel), p); break;
    case kPositionJump:
      SetPending(song, {p < song.Module->SongLength ? p : 0, 0});
      choices.JumpSeen = true;
      choices.PositionChosen = true;
      break;
    case kPatternBreak: {
      std::int32_t row = 10 * (p >> 4) + (p & 15);
      if (row >= static_cast<std::int32_t>(kModRows)) row = 0;
      if (choices.JumpSeen) {
        SetPendingRow(song, row);
      } else {
        SetPending(song, {song.Order + 1 < song.Module->SongLength ? song.Order + 1 : 0, row});
      }
      choices.PositionChosen = true;
      break;
    }
    case kExtended: {
      // A pattern loop that goes back chooses its start row.
      const PendingPosition before = PendingOf(song);
      Extended(song, channel, cell, 0, true);
      if (PendingOf(song) != before) choices.PositionChosen = true;
      break;
    }
    case kSpeedTempo:
      // A new tempo takes effect from the next tick (see SequenceTick).
      if (p == 0) break;
      if (p < 32) {
        song.Speed = p;
      } else {
        SetTempo(song, p);
      }
      break;
    case kSetVolume:
      channel.Volume = std::min<std::int32_t>(p, kTopVolume);
      WriteVolume(channel);
      break;
    default: break;
  }
}

// The first tick of one channel's cell on a row that is read.
void RowChannel(Song& song, Channel& channel, const Cell& cell, RowChoices& choices) {
  const bool note = HasNote(cell);
  const bool portamento = cell.Effect == kTonePorta || cell.Effect == kTonePortaSlide;
  const std::uint8_t x = cell.Parameter >> 4;
  const bool delayed = cell.Effect == kExtended && x == 0xD && (cell.Parameter & 15) != 0;
  const std::int32_t heard_period = channel.Period + channel.PeriodDelta;
  channel.Flags = kPitchChanged;
  channel.LastEffect = cell.Effect;
  // A row's first tick writes the volume: a tremolo's offset lasts to the end of its row.
  WriteVolume(channel);

  if (cell.InstrumentNumber != 0) {
    channel.InstrumentIndex = static_cast<std::uint8_t>(cell.InstrumentNumber - 1);
    const Sample& sample = ChannelSample(song, channel);
    channel.Finetune = static_cast<std::int8_t>(sample.Finetune >> 4);
    channel.Volume = sample.Volume;
    channel.VolEnvValue = kEnvelopeTop;
    channel.PanEnvValue = 32;
    channel.FadeoutVolume = kFullFadeout;
    channel.PlayFrom = 0;
    channel.PlayFromPastEnd = 0;
    channel.Flags |= kPanningChanged;
    WriteVolume(channel);
    if (!note || portamento || delayed) SwapSample(channel, sample);
  }

  if (note) {
    channel.Note = static_cast<std::uint8_t>(cell.Note - 1);
    if (cell.Effect == kExtended && x == 0x5) channel.Finetune = SignedNibble(cell.Parameter & 15);
    const std::int32_t period = ProTrackerNotePeriod(channel.Note, channel.Finetune);
    if (portamento) {
      channel.PortaTarget = period == channel.Period ? 0 : period;
    } else {
      channel.Period = period;
      if (cell.Effect == kSampleOffset) ApplySampleOffset(channel, ChannelSample(song, channel), cell.Parameter);
      if (!delayed) {
        if ((channel.Waveforms & 0x04) == 0) channel.VibPhase = 0;
        if ((channel.Waveforms & 0x40) == 0) channel.TremPhase = 0;
        Trigger(channel, ChannelSample(song, channel));
      }
    }
  }
  FirstTickCommand(song, channel, cell, choices);
  // The row's first tick writes the period too, but for a note that waits for its delay.
  if (!(note && delayed)) WritePeriod(channel);
  KeepUnwrittenPeriod(channel, heard_period);

  const Instrument& instrument = CurrentInstrument(song, channel);
  UpdateVoice(song, channel, CurrentSample(song, channel, instrument), instrument);
}

}  // namespace

std::int32_t ProTrackerNotePeriod(std::int32_t note, std::int8_t finetune) {
  const int index = std::clamp(note - kProTrackerFirstNote, 0, kProTrackerNotes - 1);
  return kPeriodScale * ProTrackerPeriod(index, finetune);
}

void ProTrackerRow(Song& song, const Cell* cells) {
  RowChoices choices;
  for (std::uint32_t c = 0; c < song.Module->ChannelCount; ++c)
    RowChannel(song, song.Channels[c], ChannelCell(cells, c), choices);
  if (choices.PositionChosen && song.PatternDelay > 0) SetPendingRow(song, PendingOf(song).Row + 1);
}

void ProTrackerTickChannel(Song& song, Channel& channel, const Cell& cell) {
  const std::int32_t tick = song.Tick % std::max(song.Speed, 1);
  const std::uint8_t p = cell.Parameter;
  const std::int32_t heard_period = channel.Period + channel.PeriodDelta;
  channel.Flags = kPitchChanged;
  if (cell.Effect == 0 && p == 0) {
    WritePeriod(channel);
  } else {
    switch (cell.Effect) {
      case kArpeggio: Arpeggio(channel, tick, p); break;
      case kPortaUp:
        channel.Period = std::max(channel.Period - kPeriodScale * p, kLowestPeriod);
        WritePeriod(channel);
        break;
      case kPortaDown:
        channel.Period = std::min(channel.Period + kPeriodScale * p, kHighestPeriod);
        WritePeriod(channel);
        break;
      case kTonePorta:
        if (p != 0) channel.TonePortaSpeed = p;
        TonePortamento(channel);
        break;
      case kVibrato:
        if ((p & 15) != 0) channel.VibDepth = p & 15;
        if ((p >> 4) != 0) channel.VibSpeed = p >> 4;
        Vibrato(channel);
        break;
      case kTonePortaSlide:
        TonePortamento(channel);
        VolumeSlide(channel, p);
        break;
      case kVibratoSlide:
        Vibrato(channel);
        VolumeSlide(channel, p);
        break;
      case kExtended: Extended(song, channel, cell, tick, false); break;
      case kTremolo:
        if ((p & 15) != 0) channel.TremDepth = p & 15;
        if ((p >> 4) != 0) channel.TremSpeed = p >> 4;
        WritePeriod(channel);
        Tremolo(channel);
        break;
      case kVolumeSlide:
        WritePeriod(channel);
        VolumeSlide(channel, p);
        break;
      default: WritePeriod(channel); break;
    }
  }
  KeepUnwrittenPeriod(channel, heard_period);
  const Instrument& instrument = CurrentInstrument(song, channel);
  UpdateVoice(song, channel, CurrentSample(song, channel, instrument), instrument);
}

}  // namespace player
