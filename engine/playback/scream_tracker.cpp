// Scream Tracker 3's playback of a channel. Periods come from each sample's middle C rate;
// slides move them by 4 a unit (1 for the extra fine ones) and stop at 32767, and a period
// slid down to 0 silences the channel until its next note; what is heard is never above the
// rate of period 64. Most commands share one memory, the last parameter that was not 0 (any
// command's, even an empty command's); the tone portamento, the vibratos, the sample offset and
// the tempo keep their own. A sample offset stays with the channel for its later notes until
// the next instrument number. Tremor and retrigger count their ticks across rows. A row that a
// row delay repeats runs its first-tick commands again on each repeat's first tick.
#include "engine/playback/scream_tracker.h"

#include <algorithm>
#include <array>

#include "engine/model/s3m_format.h"
#include "engine/model/xm_format.h"
#include "engine/playback/pitch_tables.h"
#include "engine/playback/sequencer.h"
#include "engine/playback/voice_output.h"

namespace player {
namespace {

constexpr std::int32_t kTopVolume = 64;
constexpr std::int32_t kHighestPeriod = 32767;
constexpr std::int32_t kLowestHeardPeriod = 64;
// With the Amiga limits, periods stay within the Amiga's three octaves (four times over).
constexpr std::int32_t kAmigaLowestPeriod = 113 * 4;
constexpr std::int32_t kAmigaHighestPeriod = 856 * 4;
constexpr std::int32_t kSlideUnit = 4;
constexpr std::uint8_t kNoteCut = kLastNote + 1;
constexpr std::uint8_t kFineSlides = 0xF0;
constexpr std::uint8_t kExtraFineSlides = 0xE0;
constexpr std::int32_t kLowestTempo = 32;
// Tempo slides stop a step above the lowest tempo that Txx sets.
constexpr std::int32_t kLowestSlidTempo = 33;
constexpr std::int32_t kHighestTempo = 255;
constexpr std::uint8_t kSurround = 0xA4;
constexpr std::uint8_t kPanningStep = 17;

// The middle C rates of S2x's finetunes.
constexpr std::array<std::uint16_t, 16> kFinetuneRates = {
    7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280, 8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757,
};

bool HasNote(const Cell& cell) { return cell.Note >= 1 && cell.Note <= kLastNote; }

bool IsPortamento(const Cell& cell) { return cell.Effect == kS3mTonePorta || cell.Effect == kS3mPortaSlide; }

// The commands that take the shared memory for a parameter of 0.
bool TakesSharedMemory(std::uint8_t effect) {
  switch (effect) {
    case kS3mVolumeSlide:
    case kS3mSlideDown:
    case kS3mSlideUp:
    case kS3mTremor:
    case kS3mArpeggio:
    case kS3mVibratoSlide:
    case kS3mPortaSlide:
    case kS3mRetrig:
    case kS3mTremolo:
    case kS3mSpecial: return true;
    default: return false;
  }
}

// The parameter a cell's command runs with: Txx has a memory of its own.
std::uint8_t ParameterOf(const Channel& channel, const Cell& cell) {
  if (cell.Effect == kS3mTempo) return channel.TempoMemory;
  return TakesSharedMemory(cell.Effect) ? channel.ParameterMemory : cell.Parameter;
}

const Sample& ChannelSample(const Song& song, const Channel& channel) {
  return CurrentSample(song, channel, CurrentInstrument(song, channel));
}

// The sample of instrument number `number`, or null when it has none with frames.
const Sample* SampleOfNumber(const Song& song, std::uint8_t number) {
  if (number == 0 || number > song.Module->InstrumentCount) return nullptr;
  const Instrument& instrument = song.Module->Instruments[number - 1];
  if (instrument.SampleRefs.empty() || instrument.SampleRefs[0]->Length == 0) return nullptr;
  return instrument.SampleRefs[0];
}

std::int32_t LimitPeriod(const Song& song, std::int32_t period) {
  if ((song.Module->Rules & kAmigaLimits) != 0) return std::clamp(period, kAmigaLowestPeriod, kAmigaHighestPeriod);
  return std::min(period, kHighestPeriod);
}

// Slides the period by `delta` (up in pitch when negative); a period that reaches 0 silences
// the channel.
void SlidePeriod(const Song& song, Channel& channel, std::int32_t delta) {
  if (channel.Period == 0) return;
  channel.Period = LimitPeriod(song, channel.Period + delta);
  if (channel.Period <= 0) {
    channel.Period = 0;
    channel.Cut = 1;
  }
}

// Starts the channel's sample from `offset`: past the end of a looped sample the offset wraps
// within the loop; past the end of one without, nothing sounds.
void Trigger(const Song& song, Channel& channel, const Sample& sample, std::uint32_t offset) {
  if (sample.LoopType == kForwardLoop && offset >= sample.LoopStart + sample.LoopLength && sample.LoopLength != 0) {
    offset = sample.LoopStart + (offset - sample.LoopStart) % sample.LoopLength;
  }
  channel.Voice->StartOffset = offset;
  // The master volume scales every note, as an envelope would.
  channel.VolEnvValue = song.Module->MasterVolume;
  channel.PanEnvValue = kEnvelopeTop / 2;
  channel.FadeoutVolume = kFullFadeout;
  channel.Flags |= kStartNote | kPanningChanged;
}

// A row's note, instrument number and volume, on its first tick or on the tick a note delay
// names.
void ApplyCell(Song& song, Channel& channel, const Cell& cell) {
  const bool portamento = IsPortamento(cell) && HasNote(cell) && channel.Period != 0 && channel.Cut == 0;
  if (cell.InstrumentNumber != 0) {
    // With a portamento the playing sample stays, and the new one only lends its volume; an
    // instrument without frames is then no instrument at all.
    const Sample* named = SampleOfNumber(song, cell.InstrumentNumber);
    if (!portamento) channel.InstrumentIndex = static_cast<std::uint8_t>(cell.InstrumentNumber - 1);
    if (!portamento || named != nullptr) {
      channel.Volume = (portamento ? *named : ChannelSample(song, channel)).Volume;
      channel.PlayFrom = 0;
    }
  }
  // A sample offset with a note moves where the channel's notes start, until the next instrument
  // number.
  if (cell.Effect == kS3mOffset && HasNote(cell)) {
    channel.PlayFrom = static_cast<std::uint32_t>(channel.SampleOffsetMemory) * 256;
  }
  if (HasNote(cell)) {
    const Sample& sample = ChannelSample(song, channel);
    std::uint32_t rate = sample.MiddleCRate;
    if (cell.Effect == kS3mSpecial && (cell.Parameter >> 4) == 0x2) rate = kFinetuneRates[cell.Parameter & 15];
    const std::int32_t period = LimitPeriod(song, ScreamTrackerNotePeriod(cell.Note - 1, rate));
    if (portamento) {
      channel.PortaTarget = period;
    } else {
      channel.Note = static_cast<std::uint8_t>(cell.Note - 1);
      channel.Period = period;
      channel.PortaTarget = period;
      channel.Cut = period == 0 ? 1 : 0;
      channel.RetrigTicks = 0;
      channel.VibPhase = 0;
      channel.TremPhase = 0;
      Trigger(song, channel, sample, channel.PlayFrom);
    }
  } else if (cell.Note == kNoteCut) {
    channel.Cut = 1;
  }
  if (cell.VolumeColumn >= 0x10 && cell.VolumeColumn <= 0x10 + kTopVolume) channel.Volume = cell.VolumeColumn - 0x10;
}

// Dxy on a row's first tick: the fine slides DxF up and DFy down (DFF up); D0F and DF0 slide
// on the first tick as well as the others; with fast slides every slide does. On the other
// ticks: up by x when y is 0, else down by y, but for the fine slides.
void VolumeSlide(const Song& song, Channel& channel, std::uint8_t p, bool first_tick) {
  const std::int32_t x = p >> 4;
  const std::int32_t y = p & 15;
  const bool fine = (y == 15 && x != 0) || (x == 15 && y != 0);
  std::int32_t change = 0;
  if (first_tick) {
    if (y == 15 || x == 15) {
      change = y == 15 ? (x != 0 ? x : -15) : (y != 0 ? -y : 15);
    } else if ((song.Module->Rules & kFastVolumeSlides) != 0) {
      change = y == 0 ? x : -y;
    }
  } else if (!fine) {
    change = y == 0 ? x : -y;
  }
  channel.Volume = std::clamp(channel.Volume + change, 0, kTopVolume);
}

// Exx and Fxx: fine (xF) and extra fine (xE) slides on a row's first tick, the others on the
// ticks after it.
void PitchSlide(const Song& song, Channel& channel, std::uint8_t p, bool first_tick, std::int32_t sign) {
  std::int32_t amount = 0;
  if (p >= kFineSlides) {
    if (first_tick) amount = kSlideUnit * (p & 15);
  } else if (p >= kExtraFineSlides) {
    if (first_tick) amount = p & 15;
  } else if (!first_tick) {
    amount = kSlideUnit * p;
  }
  if (amount != 0) SlidePeriod(song, channel, sign * amount);
}

// The vibrato's and the tremolo's wave at `phase` (0..255): sine, ramp down (from the middle
// to the bottom, then from the top) or square (the fourth, random, plays as the sine),
// -255..255.
std::int32_t Wave(std::uint8_t phase, std::uint32_t waveform) {
  switch (waveform & 3) {
    case 1: return 255 - static_cast<std::int32_t>(((phase >> 2) + 32) & 63) * 8;
    case 2: return phase < 128 ? 255 : -255;
    default: {
      const std::int32_t value = VibratoHalfSine[(phase >> 2) & 31];
      return phase < 128 ? value : -value;
    }
  }
}

// Hxy and Uxy: the period heard swings about Period, a fine vibrato's a quarter as far. The
// wave moves on after each tick but a row's first.
void Vibrato(Channel& channel, bool fine, bool first_tick) {
  const std::int32_t wave = Wave(channel.VibPhase, channel.Waveforms & 15);
  channel.PeriodDelta = wave * channel.VibDepth >> (fine ? 7 : 5);
  if (!first_tick) channel.VibPhase = static_cast<std::uint8_t>(channel.VibPhase + 4 * channel.VibSpeed);
}

// Rxy: the volume heard swings about Volume, within 0..64, moving on as the vibrato does.
void Tremolo(Channel& channel, bool first_tick) {
  const std::int32_t wave = Wave(channel.TremPhase, channel.Waveforms >> 4);
  const std::int32_t heard = std::clamp(channel.Volume + (wave * channel.TremDepth >> 7), 0, kTopVolume);
  channel.VolumeDelta = heard - channel.Volume;
  if (!first_tick) channel.TremPhase = static_cast<std::uint8_t>(channel.TremPhase + 4 * channel.TremSpeed);
}

// Gxx after the first tick: slides to the target and stays there.
void TonePortamento(Channel& channel) {
  if (channel.Period == 0 || channel.PortaTarget == 0) return;
  const std::int32_t speed = kSlideUnit * channel.TonePortaSpeed;
  if (channel.Period > channel.PortaTarget) {
    channel.Period = std::max(channel.Period - speed, channel.PortaTarget);
  } else {
    channel.Period = std::min(channel.Period + speed, channel.PortaTarget);
  }
}

// Jxy: the note, x and y semitones above it, by turns, from the row's first tick on; the note
// itself as it was played, whatever slid its period since.
void Arpeggio(const Song& song, Channel& channel, std::int32_t tick, std::uint8_t p) {
  const std::int32_t turn = tick % 3;
  const std::int32_t semitones = turn == 0 ? 0 : turn == 1 ? p >> 4 : p & 15;
  const std::int32_t period =
      ScreamTrackerNotePeriod(channel.Note + semitones, ChannelSample(song, channel).MiddleCRate);
  channel.PeriodDelta = period - channel.Period;
}

// Ixy: the volume heard is on for x + 1 ticks, then off for y + 1, counting every tick.
void Tremor(Channel& channel, std::uint8_t p) {
  if (channel.TremorCount == 0) {
    channel.TremorOn ^= 1;
    channel.TremorCount = static_cast<std::uint8_t>((channel.TremorOn != 0 ? p >> 4 : p & 15) + 1);
  }
  channel.TremorCount -= 1;
  if (channel.TremorOn == 0) channel.VolumeDelta = -channel.Volume;
}

// Qxy: every y ticks the sample starts again from its beginning, its volume changed by x. The
// ticks are counted on every tick of the command, across rows, from the last note or
// retrigger.
void Retrigger(Song& song, Channel& channel, std::uint8_t p) {
  if (!RetriggerDue(channel, p & 15)) return;
  channel.Volume = RetriggeredVolume(channel.Volume, static_cast<std::uint8_t>(p >> 4));
  Trigger(song, channel, ChannelSample(song, channel), 0);
}

// What the commands of a row have chosen so far: a position jump and a pattern break, which
// together go to the break's row of the jump's position, whichever comes first.
struct RowChoices {
  bool JumpSeen = false;
  std::int32_t BreakRow = 0;   // the row a pattern break chose
  std::int32_t RowDelay = 0;   // the first row delay that is not 0
  std::int32_t TickDelay = 0;  // the tick delays added up
};

// The commands on the first tick of a row, and again on the first tick of each repeat of a
// delayed row (`row_read` false), which leaves out what only reading the row does.
void FirstTickCommand(Song& song, Channel& channel, const Cell& cell, bool row_read, RowChoices& choices) {
  const std::uint8_t p = ParameterOf(channel, cell);
  const std::uint8_t x = p >> 4;
  const std::uint8_t y = p & 15;
  const bool combined_slides_wait = (song.Module->Rules & kNoCombinedSlidesOnFirstTick) != 0;
  switch (cell.Effect) {
    case kS3mSpeed:
      if (row_read && p != 0) song.Speed = p;
      break;
    case kS3mJump:  // a break on the row, left or right of it, gives the row
      if (!row_read) break;
      SetPending(song, {song.Module->JumpTargets[p], choices.BreakRow});
      choices.JumpSeen = true;
      break;
    case kS3mBreak: {
      if (!row_read) break;
      choices.BreakRow = 10 * x + y;
      if (choices.BreakRow >= static_cast<std::int32_t>(kS3mRows)) choices.BreakRow = 0;
      if (choices.JumpSeen) {
        SetPendingRow(song, choices.BreakRow);
      } else {
        SetPending(song, {song.Order + 1 < song.Module->SongLength ? song.Order + 1 : 0, choices.BreakRow});
      }
      break;
    }
    case kS3mVolumeSlide: VolumeSlide(song, channel, p, true); break;
    case kS3mSlideDown: PitchSlide(song, channel, p, true, 1); break;
    case kS3mSlideUp: PitchSlide(song, channel, p, true, -1); break;
    case kS3mTonePorta:
      if (p != 0) channel.TonePortaSpeed = p;
      break;
    case kS3mVibrato:
    case kS3mFineVibrato:
      if (x != 0) channel.VibSpeed = x;
      if (y != 0) channel.VibDepth = y;
      Vibrato(channel, cell.Effect == kS3mFineVibrato, true);
      break;
    case kS3mVibratoSlide:
      Vibrato(channel, false, true);
      if (!combined_slides_wait) VolumeSlide(song, channel, p, true);
      break;
    case kS3mPortaSlide:
      if (!combined_slides_wait) VolumeSlide(song, channel, p, true);
      break;
    case kS3mTremor: Tremor(channel, p); break;
    case kS3mArpeggio: Arpeggio(song, channel, 0, p); break;
    case kS3mRetrig: Retrigger(song, channel, p); break;
    case kS3mTremolo:
      if (x != 0) channel.TremSpeed = x;
      if (y != 0) channel.TremDepth = y;
      Tremolo(channel, true);
      break;
    case kS3mSpecial:
      switch (x) {
        case 0x3: channel.Waveforms = static_cast<std::uint8_t>((channel.Waveforms & 0xF0) | (y & 3)); break;
        case 0x4: channel.Waveforms = static_cast<std::uint8_t>((channel.Waveforms & 0x0F) | (y & 3) << 4); break;
        case 0x8:
          channel.Panning = y * kPanningStep;
          channel.Flags |= kPanningChanged;
          break;
        case 0xB:  // pattern loop: y = 0 marks its start, y > 0 goes back there y times
          if (row_read) PatternLoop(song, channel, y);
          break;
        case 0x6:  // tick delay: each play of the row lasts y ticks longer
          choices.TickDelay += y;
          break;
        case 0xE:  // row delay: the row plays y more times
          if (choices.RowDelay == 0) choices.RowDelay = y;
          break;
        default: break;
      }
      break;
    case kS3mTempo:
      if (row_read && p >= kLowestTempo) SetTempo(song, p);
      break;
    case kS3mGlobalVolume:
      if (row_read && p <= kTopVolume) song.GlobalVolume = p;
      break;
    case kS3mPanning:
      if (p <= 0x80) {
        channel.Panning = std::min(p * 2, 255);
      } else if (p == kSurround) {
        channel.Panning = 128;
      }
      channel.Flags |= kPanningChanged;
      break;
    default: break;
  }
}

// The commands on a tick after a row's first (or a repeat's first).
void LaterTickCommand(Song& song, Channel& channel, const Cell& cell, std::int32_t tick) {
  const std::uint8_t p = ParameterOf(channel, cell);
  switch (cell.Effect) {
    case kS3mVolumeSlide: VolumeSlide(song, channel, p, false); break;
    case kS3mSlideDown: PitchSlide(song, channel, p, false, 1); break;
    case kS3mSlideUp: PitchSlide(song, channel, p, false, -1); break;
    case kS3mTonePorta: TonePortamento(channel); break;
    case kS3mVibrato: Vibrato(channel, false, false); break;
    case kS3mFineVibrato: Vibrato(channel, true, false); break;
    case kS3mTremor: Tremor(channel, p); break;
    case kS3mArpeggio: Arpeggio(song, channel, tick, p); break;
    case kS3mVibratoSlide:
      Vibrato(channel, false, false);
      VolumeSlide(song, channel, p, false);
      break;
    case kS3mPortaSlide:
      TonePortamento(channel);
      VolumeSlide(song, channel, p, false);
      break;
    case kS3mRetrig: Retrigger(song, channel, p); break;
    case kS3mTremolo: Tremolo(channel, false); break;
    case kS3mSpecial:
      if ((p >> 4) == 0xC && tick == (p & 15)) channel.Cut = 1;
      if ((p >> 4) == 0xD && tick == (p & 15)) ApplyCell(song, channel, cell);
      break;
    case kS3mTempo: {  // T0x slides the tempo down by x a tick, T1x up
      const auto tempo = static_cast<std::int32_t>(song.Tempo);
      if ((p >> 4) == 0) SetTempo(song, static_cast<std::uint32_t>(std::max(tempo - p, kLowestSlidTempo)));
      if ((p >> 4) == 1) SetTempo(song, static_cast<std::uint32_t>(std::min(tempo + (p & 15), kHighestTempo)));
      break;
    }
    default: break;
  }
}

// The end of a channel's tick: what it plays is heard at no period below 64, and not at all
// while cut; then the channel-output step.
void Finish(Song& song, Channel& channel) {
  if (channel.Cut != 0 || channel.Period == 0) {
    channel.VolumeDelta = -channel.Volume;
  } else if (channel.Period + channel.PeriodDelta < kLowestHeardPeriod) {
    channel.PeriodDelta = kLowestHeardPeriod - channel.Period;
  }
  channel.Flags |= kPitchChanged | kVolumeChanged;
  const Instrument& instrument = CurrentInstrument(song, channel);
  UpdateVoice(song, channel, CurrentSample(song, channel, instrument), instrument);
}

// A tick's offsets are its own: each tick starts from the channel's period and volume.
void StartTick(Channel& channel) {
  channel.PeriodDelta = 0;
  channel.VolumeDelta = 0;
  channel.Flags = 0;
}

// The first tick of one channel's cell on a row that is read.
void RowChannel(Song& song, Channel& channel, const Cell& cell, RowChoices& choices) {
  const std::int32_t heard_period = channel.Period + channel.PeriodDelta;
  const std::uint8_t previous_effect = channel.LastEffect;
  StartTick(channel);
  channel.LastEffect = cell.Effect;
  if (cell.Parameter != 0) channel.ParameterMemory = cell.Parameter;
  const std::uint8_t p = ParameterOf(channel, cell);
  // A pitch slide right after an arpeggio slides from the arpeggio's last note.
  if ((cell.Effect == kS3mSlideDown || cell.Effect == kS3mSlideUp) && previous_effect == kS3mArpeggio &&
      channel.Period != 0) {
    channel.Period = heard_period;
  }
  if (cell.Effect == kS3mOffset && cell.Parameter != 0) channel.SampleOffsetMemory = cell.Parameter;
  if (cell.Effect == kS3mTempo && cell.Parameter != 0) channel.TempoMemory = cell.Parameter;
  // A note delay of 0 ticks, as one past the row's last tick, leaves the row's note unplayed.
  const bool delayed = cell.Effect == kS3mSpecial && (p >> 4) == 0xD;
  if (!delayed) ApplyCell(song, channel, cell);
  FirstTickCommand(song, channel, cell, true, choices);
  Finish(song, channel);
}

}  // namespace

std::int32_t ScreamTrackerNotePeriod(std::int32_t note, std::uint32_t rate) {
  if (rate == 0 || note < 0) return 0;
  const std::int32_t octave = note / 12;
  const std::int64_t period = std::int64_t{kS3mStandardRate} *
                              (kS3mOctaveZeroPeriods[static_cast<std::size_t>(note % 12)] >> std::min(octave, 15)) /
                              rate;
  return static_cast<std::int32_t>(std::min<std::int64_t>(period, kHighestPeriod));
}

bool RetriggerDue(Channel& channel, std::uint8_t interval) {
  if (interval == 0) return false;
  if (channel.RetrigTicks == 0) {
    channel.RetrigTicks = interval;
    return false;
  }
  if (--channel.RetrigTicks != 0) return false;
  channel.RetrigTicks = interval;
  return true;
}

std::int32_t RetriggeredVolume(std::int32_t volume, std::uint8_t change) {
  switch (change) {
    case 0x1: volume -= 1; break;
    case 0x2: volume -= 2; break;
    case 0x3: volume -= 4; break;
    case 0x4: volume -= 8; break;
    case 0x5: volume -= 16; break;
    case 0x6: volume = volume * 2 / 3; break;
    case 0x7: volume /= 2; break;
    case 0x9: volume += 1; break;
    case 0xA: volume += 2; break;
    case 0xB: volume += 4; break;
    case 0xC: volume += 8; break;
    case 0xD: volume += 16; break;
    case 0xE: volume = volume * 3 / 2; break;
    case 0xF: volume *= 2; break;
    default: break;
  }
  return std::clamp(volume, 0, kTopVolume);
}

void ScreamTrackerRow(Song& song, const Cell* cells) {
  RowChoices choices;
  for (std::uint32_t c = 0; c < song.Module->ChannelCount; ++c) {
    RowChannel(song, song.Channels[c], ChannelCell(cells, c), choices);
  }
  const std::int32_t speed = std::max(song.Speed, 1);
  song.RowPlayTicks = speed + choices.TickDelay;
  song.PatternDelay = song.RowPlayTicks * (1 + choices.RowDelay) - speed;
}

void ScreamTrackerTickChannel(Song& song, Channel& channel, const Cell& cell) {
  const std::int32_t tick = song.Tick % std::max(song.RowPlayTicks, 1);
  StartTick(channel);
  if (tick == 0) {
    RowChoices choices;
    FirstTickCommand(song, channel, cell, false, choices);
  } else {
    LaterTickCommand(song, channel, cell, tick);
  }
  Finish(song, channel);
}

void ScreamTrackerPatternStart(Song& song) {
  for (std::uint32_t c = 0; c < song.Module->ChannelCount; ++c) song.Channels[c].LoopRow = 0;
}

}  // namespace player
