// The row and tick sequencer: row advance and song end, the first tick of a row with its note
// and instrument latching, and the other ticks of the row.
#include "engine/playback/sequencer.h"

#include <algorithm>
#include <new>
#include <utility>

#include "engine/playback/effects.h"
#include "engine/playback/envelope.h"
#include "engine/playback/impulse_tracker.h"
#include "engine/playback/pitch.h"
#include "engine/playback/protracker.h"
#include "engine/playback/scream_tracker.h"
#include "engine/playback/voice_output.h"
#include "engine/model/xm_format.h"

namespace player {
namespace {

// A tick at tempo 1 lasts five half seconds.
constexpr std::uint32_t kHalfSecondsPerTickAtTempoOne = 5;

// What a row plays where the pattern has no cell: no note, no instrument, no command.
constexpr Cell kEmptyCell{};

// The song has no instrument record for a channel: it plays this all-zero one, whose keymap
// names no sample, so every note plays EmptySample.
const Instrument kNoInstrument{};

// The cells of row `row`, or null where the pattern has none: a pattern without cells, a row
// at or past its Rows (a break or loop target), and every row of a song ringing out play as
// rows of empty cells.
const Cell* RowCells(const Song& song, const Pattern& pattern, std::int32_t row) {
  if (pattern.Cells == nullptr || row < 0 || row >= pattern.Rows || song.EmptyRows != 0) return nullptr;
  return pattern.Cells + static_cast<std::size_t>(row) * song.Module->ChannelCount;
}

const Pattern& CurrentPattern(const Song& song) { return song.Module->Patterns[song.Module->OrderTable[song.Order]]; }

// Only effects 3 and 5 make a portamento cell; a volume-column tone portamento does not.
bool IsPortamentoCell(const Cell& cell) { return cell.Effect == kTonePorta || cell.Effect == kTonePortaSlide; }

void FadeOut(Channel& channel, const Instrument& instrument) {
  channel.FadeoutVolume = std::max(channel.FadeoutVolume - std::int32_t{instrument.Fadeout}, 0);
}

// Row advance after a row's first tick: the next row of the pattern, else the next order
// position (at the row a pattern loop carries over, else its first), else the end of the order
// list. False when the song ends there.
bool AdvanceRow(Song& song, const Pattern& pattern, bool no_loop) {
  // Decided on the pending position as it stands, and stored only if it still stands: an order
  // jump stored meanwhile chose the next position.
  std::uint32_t word = song.Pending.load();
  PendingPosition next;
  bool restarted;
  do {
    restarted = false;
    next = UnpackPosition(word);
    if (next.Row != -1) return true;  // a jump, break or loop chose the next position
    if (static_cast<std::int16_t>(song.Row + 1) < PlayedRows(pattern)) {
      next.Row = song.Row + 1;
    } else {
      // A pattern loop that jumped back lets the next pattern begin at its start row.
      next.Row = song.LoopCarryRow;
      const Module& module = *song.Module;
      if (song.Order + 1 < module.SongLength) {
        next.Order = song.Order + 1;
      } else if (no_loop) {
        return false;
      } else {
        next.Order = module.RestartPosition < module.SongLength ? module.RestartPosition : 0;
        restarted = true;
      }
    }
  } while (!song.Pending.compare_exchange_weak(word, PackPosition(next)));
  if (restarted) song.OrderListEnds += 1;
  return true;
}

// The first tick of one channel's cell.
void ProcessRowChannel(Song& song, Channel& channel, const Cell& cell, bool& jump_seen) {
  const bool portamento = IsPortamentoCell(cell);
  if (!portamento) {
    if (cell.InstrumentNumber >= 1 && cell.InstrumentNumber <= 128) {
      channel.InstrumentIndex = static_cast<std::uint8_t>(cell.InstrumentNumber - 1);
    }
    if (cell.Note >= 1 && cell.Note <= kLastNote) channel.Note = static_cast<std::uint8_t>(cell.Note - 1);
  }
  const Instrument& instrument = CurrentInstrument(song, channel);
  const Sample& sample = CurrentSample(song, channel, instrument);
  const RowStartValues row_start{channel.Period, channel.Volume, channel.Panning};

  // The tremolo offset of a tremolo's last tick stays in the volume when the tremolo ends.
  if (cell.Effect != kTremolo && channel.LastEffect == kTremolo) {
    channel.Volume = Wrap32(std::int64_t{channel.Volume} + channel.VolumeDelta);
  }
  channel.LastEffect = cell.Effect;
  channel.VolumeDelta = 0;
  channel.PeriodDelta = 0;
  channel.Flags = kPitchChanged | kVolumeChanged;

  if (cell.Note >= 1 && cell.Note <= kLastNote) {
    const std::int32_t real_note = cell.Note - 1 + sample.RelativeNote;
    channel.RealNote = static_cast<std::uint8_t>(real_note);
    channel.NotePeriod = PeriodForNote(song, real_note, sample);
    if (!portamento) channel.Period = channel.NotePeriod;
    channel.Flags |= kStartNote;  // a portamento's first-tick action takes it back
  }

  // An instrument number, whatever its value, restarts the sample's defaults and the envelopes.
  if (cell.InstrumentNumber != 0) {
    channel.Volume = sample.Volume;
    if ((song.Module->Rules & kChannelPanning) == 0) channel.Panning = sample.Panning;
    channel.VolEnvValue = 64;
    channel.PanEnvValue = 32;
    channel.FadeoutVolume = kFullFadeout;
    RestartEnvelopes(channel);
    channel.Flags |= kVolumeChanged | kPanningChanged;
  }

  ApplyVolumeColumn(channel, cell.VolumeColumn);

  if (cell.Note > kLastNote || cell.Effect == kKeyOff) channel.KeyOff = 1;
  if ((instrument.VolumeType & kEnvelopeOn) != 0) {
    StepEnvelope(channel, instrument, EnvelopeKind::kVolume);
  } else if (channel.KeyOff != 0) {
    channel.VolEnvValue = 0;  // a released note without volume envelope falls silent
  }
  if ((instrument.PanningType & kEnvelopeOn) != 0) StepEnvelope(channel, instrument, EnvelopeKind::kPanning);
  if (channel.KeyOff != 0) FadeOut(channel, instrument);

  if (cell.Effect >= 1 && cell.Effect < kFirstTickEffects) {
    EffectCall call{song,
                    channel,
                    cell,
                    sample,
                    instrument,
                    cell.Parameter,
                    static_cast<std::uint8_t>(cell.Parameter >> 4),
                    static_cast<std::uint8_t>(cell.Parameter & 0x0F),
                    &jump_seen,
                    row_start};
    RunFirstTickEffect(call);
  }
  UpdateVoice(song, channel, sample, instrument);
}

// A later tick of one channel's cell.
void ProcessTickChannel(Song& song, Channel& channel, const Cell& cell) {
  const Instrument& instrument = CurrentInstrument(song, channel);
  const Sample& sample = CurrentSample(song, channel, instrument);
  channel.VolumeDelta = 0;
  channel.PeriodDelta = 0;
  channel.Flags = 0;
  if ((instrument.VolumeType & kEnvelopeOn) != 0) StepEnvelope(channel, instrument, EnvelopeKind::kVolume);
  if ((instrument.PanningType & kEnvelopeOn) != 0) StepEnvelope(channel, instrument, EnvelopeKind::kPanning);
  if (channel.KeyOff != 0) {
    FadeOut(channel, instrument);
    channel.Flags |= kVolumeChanged;
  }
  VolumeColumnTick(channel, cell.VolumeColumn);
  if (cell.Effect < kPerTickEffects) {
    EffectCall call{song,
                    channel,
                    cell,
                    sample,
                    instrument,
                    cell.Parameter,
                    static_cast<std::uint8_t>(cell.Parameter >> 4),
                    static_cast<std::uint8_t>(cell.Parameter & 0x0F)};
    RunPerTickEffect(call);
  }
  UpdateVoice(song, channel, sample, instrument);
}

}  // namespace

bool StartSong(Song& song, const Module& module) {
  song.Module = &module;
  song.Finetunes.reset(new (std::nothrow) std::int8_t[module.SampleCount + 1]);
  if (song.Finetunes == nullptr) return false;
  ResetSong(song);
  return true;
}

void ResetSong(Song& song) {
  const Module& module = *song.Module;
  song.TickFramesLeft = 0;
  song.GlobalVolume = module.GlobalVolume;
  song.Tick = 0;
  song.Speed = module.DefaultSpeed;
  song.Order = 0;
  song.Row = 0;
  song.PatternDelay = 0;
  song.RowPlayTicks = 0;
  song.LoopCarryRow = 0;
  song.EmptyRows = 0;
  song.OrderListEnds = 0;
  song.RandomState = 0;
  song.TickCarry = 0;
  SetPending(song, {0, 0});
  SetTempo(song, module.DefaultTempo);
  song.GlobalVolumeSlideMemory = module.GlobalVolumeSlideMemory;
  song.Voices.fill(Voice{});
  song.Channels.fill(Channel{});
  for (std::uint32_t c = 0; c < module.ChannelCount; ++c) {
    song.Voices[2 * c].StepInt = 1;
    song.Channels[c].Voice = &song.Voices[2 * c];
    if ((module.Rules & kChannelPanning) != 0) song.Channels[c].Panning = module.ChannelPanning[c];
  }
  if ((module.Rules & kImpulseTrackerRules) != 0) StartImpulseTrackerChannels(song);
  song.Finetunes[0] = module.EmptySample.Finetune;
  for (std::uint32_t i = 0; i < module.InstrumentCount; ++i) {
    for (const Sample* sample : module.Instruments[i].SampleRefs) song.Finetunes[sample->Number] = sample->Finetune;
  }
}

TickResult SequenceTick(Song& song, bool no_loop) {
  // ProTracker's tempo changes last from the next tick: this one is as long as the tempo before.
  const bool tempo_after_tick = (song.Module->Rules & kProTrackerRules) != 0;
  const std::uint32_t tick_frames = song.TickFrames;
  const std::uint32_t tick_fraction = song.TickFraction;
  if (song.Tick == 0) {
    // Taken whole: an order jump may store a new one at any moment.
    const PendingPosition next = TakePending(song);
    // A position past the song's end plays order 0, as a jump there does: an order jump checked
    // against the song that played before this one may land here.
    if (next.Order >= 0) {
      song.Order = next.Order < song.Module->SongLength ? next.Order : 0;
      song.LoopCarryRow = 0;
      if ((song.Module->Rules & kScreamTrackerRules) != 0) ScreamTrackerPatternStart(song);
      if ((song.Module->Rules & kImpulseTrackerRules) != 0) ImpulseTrackerPatternStart(song);
    }
    if (next.Row >= 0) song.Row = next.Row;
    const Pattern& pattern = ProcessRow(song);
    // With no_loop the end is found on the first tick of the last row; the rest of that row
    // is not played.
    if (!AdvanceRow(song, pattern, no_loop)) return TickResult::kSongEnded;
  } else {
    ProcessTick(song);
  }
  // Read after the tick's work, so that a tempo command already sets the length of its tick.
  if (tempo_after_tick) {
    const std::uint32_t new_frames = std::exchange(song.TickFrames, tick_frames);
    const std::uint32_t new_fraction = std::exchange(song.TickFraction, tick_fraction);
    song.TickFramesLeft = NextTickFrames(song);
    song.TickFrames = new_frames;
    song.TickFraction = new_fraction;
  } else {
    song.TickFramesLeft = NextTickFrames(song);
  }
  // Counted after the increment: a Speed of 0 plays like a Speed of 1.
  song.Tick += 1;
  if (song.Tick >= song.Speed + song.PatternDelay) {
    song.Tick = 0;
    song.PatternDelay = 0;
  }
  return TickResult::kPlayed;
}

const Pattern& ProcessRow(Song& song) {
  const Pattern& pattern = CurrentPattern(song);
  const Cell* cells = RowCells(song, pattern, song.Row);
  if ((song.Module->Rules & kProTrackerRules) != 0) {
    ProTrackerRow(song, cells);
    return pattern;
  }
  if ((song.Module->Rules & kScreamTrackerRules) != 0) {
    ScreamTrackerRow(song, cells);
    return pattern;
  }
  if ((song.Module->Rules & kImpulseTrackerRules) != 0) {
    ImpulseTrackerRow(song, cells);
    return pattern;
  }
  bool jump_seen = false;
  for (std::uint32_t c = 0; c < song.Module->ChannelCount; ++c) {
    ProcessRowChannel(song, song.Channels[c], ChannelCell(cells, c), jump_seen);
  }
  return pattern;
}

void ProcessTick(Song& song) {
  const Cell* cells = RowCells(song, CurrentPattern(song), song.Row);
  const bool protracker = (song.Module->Rules & kProTrackerRules) != 0;
  const bool scream_tracker = (song.Module->Rules & kScreamTrackerRules) != 0;
  if ((song.Module->Rules & kImpulseTrackerRules) != 0) {
    ImpulseTrackerTick(song, cells);
    return;
  }
  for (std::uint32_t c = 0; c < song.Module->ChannelCount; ++c) {
    if (protracker) {
      ProTrackerTickChannel(song, song.Channels[c], ChannelCell(cells, c));
    } else if (scream_tracker) {
      ScreamTrackerTickChannel(song, song.Channels[c], ChannelCell(cells, c));
    } else {
      ProcessTickChannel(song, song.Channels[c], ChannelCell(cells, c));
    }
  }
}

void SetTempo(Song& song, std::uint32_t tempo) {
  song.Tempo = tempo;
  constexpr std::uint64_t kFramesAtTempoOne = std::uint64_t{kOutputRate} * kHalfSecondsPerTickAtTempoOne / 2;
  const std::uint64_t frames = tempo == 0 ? kFramesAtTempoOne : kFramesAtTempoOne / tempo;
  // frames x rate / 48000 as a 32.32 number, its fraction rounded up, so that the ticks that
  // make whole frames at 48000 Hz make them here too.
  const std::uint64_t scaled = frames * song.OutputRate;
  song.TickFrames = static_cast<std::uint32_t>(scaled / kOutputRate);
  song.TickFraction = static_cast<std::uint32_t>(((scaled % kOutputRate << 32) + kOutputRate - 1) / kOutputRate);
}

std::uint64_t NextTicksFrames(Song& song, std::uint32_t ticks) {
  const std::uint64_t carry = std::uint64_t{song.TickCarry} + std::uint64_t{song.TickFraction} * ticks;
  song.TickCarry = static_cast<std::uint32_t>(carry);
  return std::uint64_t{song.TickFrames} * ticks + (carry >> 32);
}

std::uint32_t NextTickFrames(Song& song) {
  const std::uint64_t carry = std::uint64_t{song.TickCarry} + song.TickFraction;
  song.TickCarry = static_cast<std::uint32_t>(carry);
  return song.TickFrames + static_cast<std::uint32_t>(carry >> 32);
}

bool SetOutputRate(Song& song, std::uint32_t rate) {
  if (rate < kLowestOutputRate || rate > kHighestOutputRate) return false;
  song.OutputRate = rate;
  SetTempo(song, song.Module->DefaultTempo);
  return true;
}

const Cell& ChannelCell(const Cell* cells, std::uint32_t channel) {
  return cells == nullptr ? kEmptyCell : cells[channel];
}

std::int32_t PlayedRows(const Pattern& pattern) {
  return std::max<std::int32_t>(static_cast<std::int16_t>(pattern.Rows), 1);
}

const Instrument& CurrentInstrument(const Song& song, const Channel& channel) {
  if (channel.InstrumentIndex >= song.Module->InstrumentCount) return kNoInstrument;
  return song.Module->Instruments[channel.InstrumentIndex];
}

const Sample& CurrentSample(const Song& song, const Channel& channel, const Instrument& instrument) {
  const Sample& empty = song.Module->EmptySample;
  if (channel.Note > kLastNote - 1) return empty;
  // A keymap entry at or past the instrument's sample count names no sample.
  const std::uint8_t slot = instrument.Keymap[channel.Note];
  if (slot >= instrument.SampleRefs.size() || instrument.SampleRefs[slot] == nullptr) return empty;
  return *instrument.SampleRefs[slot];
}

void PatternLoop(Song& song, Channel& channel, std::uint8_t count) {
  if (count == 0) {
    channel.LoopRow = song.Row;
  } else if (channel.LoopCount == 0 || --channel.LoopCount != 0) {
    if (channel.LoopCount == 0) channel.LoopCount = count;
    SetPendingRow(song, channel.LoopRow);
  }
}

void RestartEnvelopes(Channel& channel) {
  channel.VolEnvTick = 0;
  channel.VolEnvPoint = 0;
  channel.VolEnvSlope = 0;
  channel.PanEnvTick = 0;
  channel.PanEnvPoint = 0;
  channel.PanEnvSlope = 0;
  channel.AutoVibSweep = 0;
  channel.AutoVibPhase = 0;
  channel.KeyOff = 0;
  channel.VolEnvDone = 0;
  channel.PanEnvDone = 0;
  // A waveform control of 4..15 keeps its oscillator's phase.
  if ((channel.Waveforms & 0xC0) == 0) channel.TremPhase = 0;
  if ((channel.Waveforms & 0x0C) == 0) channel.VibPhase = 0;
}

}  // namespace player
