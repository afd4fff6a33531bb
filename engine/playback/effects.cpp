// The XM commands as this player carries them out: the volume column, the effect column with
// its parameter memories, the extended E commands, and the flow-control and note-timing
// commands that move the sequencer's own position and ticks.
#include "engine/playback/effects.h"

#include <algorithm>

#include "engine/playback/envelope.h"
#include "engine/playback/pitch.h"
#include "engine/playback/sequencer.h"

namespace player {
namespace {

constexpr std::uint8_t kAllButPitch = static_cast<std::uint8_t>(~kPitchChanged);
constexpr std::uint8_t kAllButStart = static_cast<std::uint8_t>(~kStartNote);
constexpr std::uint8_t kSpeedLimit = 32;  // F below it sets the speed, from it the tempo

bool LinearPeriods(const Song& song) { return (song.Module->FrequencyFlags & kLinearFrequencies) != 0; }

void AddVolume(Channel& channel, std::int64_t change) { channel.Volume = Wrap32(channel.Volume + change); }

void AddPanning(Channel& channel, std::int64_t change) { channel.Panning = Wrap32(channel.Panning + change); }

void AddPeriod(Channel& channel, std::int64_t change) { channel.Period = Wrap32(channel.Period + change); }

// A memory takes a new value only from a non-zero parameter; zero repeats the last one.
void Remember(std::uint8_t& memory, std::uint8_t value) {
  if (value != 0) memory = value;
}

// The volume slide of A, 5 and 6 on the ticks after the first: up by the memory's high nibble,
// else down by its low nibble.
void VolumeSlide(Channel& channel) {
  const std::uint8_t up = channel.VolSlideMemory >> 4;
  AddVolume(channel, up != 0 ? up : -(channel.VolSlideMemory & 0x0F));
  channel.Flags |= kVolumeChanged;
}

// Tone portamento's first tick: glide to the cell's note instead of starting it.
void AimTonePortamento(Channel& channel) {
  channel.PortaTarget = channel.NotePeriod;
  channel.Flags &= kAllButPitch & kAllButStart;
}

// ---- First-tick actions ----

// 1xx portamento up and 2xx portamento down: one speed memory for both.
void PortaMemoryFirst(EffectCall& c) { Remember(c.channel.PortaMemory, c.p); }
// 3xx tone portamento: speed memory; glide to the note.
void TonePortaFirst(EffectCall& c) {
  Remember(c.channel.TonePortaSpeed, c.p);
  AimTonePortamento(c.channel);
}
// 4xy vibrato: speed x and depth y, each kept when 0; steps on the first tick too.
void VibratoFirst(EffectCall& c) {
  Remember(c.channel.VibSpeed, c.x);
  Remember(c.channel.VibDepth, c.y);
  VibratoStep(c.channel);
}
// 5xy tone portamento with volume slide: the slide's memory; glide to the note.
void TonePortaSlideFirst(EffectCall& c) {
  Remember(c.channel.VolSlideMemory, c.p);
  AimTonePortamento(c.channel);
}
// 6xy vibrato with volume slide: the slide's memory; the vibrato steps on.
void VibratoSlideFirst(EffectCall& c) {
  Remember(c.channel.VolSlideMemory, c.p);
  VibratoStep(c.channel);
}
// 7xy tremolo: speed x and depth y, each kept when 0.
void TremoloFirst(EffectCall& c) {
  Remember(c.channel.TremSpeed, c.x);
  Remember(c.channel.TremDepth, c.y);
}
// 8xx set panning 0..255.
void SetPanningFirst(EffectCall& c) {
  c.channel.Panning = c.p;
  c.channel.Flags |= kPanningChanged;
}
// 9xx sample offset: start the row's note xx x 256 frames in (00 repeats the last offset). It
// acts only with a note that starts; an offset at or past the sample's loop end starts the
// note silent (see StartNote), as drum lines written with long offsets on short samples expect.
void SampleOffsetFirst(EffectCall& c) {
  if ((c.channel.Flags & kStartNote) == 0) return;
  if (c.p != 0) c.channel.SampleOffsetMemory = c.p * 256;
  c.channel.Voice->StartOffset = static_cast<std::uint32_t>(c.channel.SampleOffsetMemory);
}
// Axy volume slide: memory; the slide runs on the ticks after the first.
void VolumeSlideFirst(EffectCall& c) { Remember(c.channel.VolSlideMemory, c.p); }
// Bxx position jump: row 0 of order position xx (0 past the song's end).
void PositionJumpFirst(EffectCall& c) {
  SetPending(c.song, {c.p < c.song.Module->SongLength ? c.p : 0, 0});
  *c.jump_seen = true;
}
// Cxx set volume 0..255.
void SetVolumeFirst(EffectCall& c) { c.channel.Volume = c.p; }
// Dxy pattern break: row 10x + y of the next order position (0 past the song's end), or of
// the position that a jump on the same row chose.
void PatternBreakFirst(EffectCall& c) {
  const std::int32_t row = 10 * c.x + c.y;
  if (*c.jump_seen) {
    SetPendingRow(c.song, row);
  } else {
    SetPending(c.song, {c.song.Order + 1 < c.song.Module->SongLength ? c.song.Order + 1 : 0, row});
  }
}
// Exy extended commands by x.
void ExtendedFirst(EffectCall& c) {
  if (EffectAction action = kExtendedFirstTickActions[c.x]) action(c);
}
// Fxx speed below 32, tempo from 32.
void SpeedTempoFirst(EffectCall& c) {
  if (c.p < kSpeedLimit) {
    c.song.Speed = c.p;
  } else {
    SetTempo(c.song, c.p);
  }
}
// Gxx set global volume 0..255.
void SetGlobalVolumeFirst(EffectCall& c) { c.song.GlobalVolume = c.p; }
// Hxy global volume slide: one memory in the song for all channels.
void GlobalSlideFirst(EffectCall& c) { Remember(c.song.GlobalVolumeSlideMemory, c.p); }
// Lxx set the volume envelope's position; the panning envelope stays.
void EnvelopePositionFirst(EffectCall& c) { SeekVolumeEnvelope(c.channel, c.instrument, c.p); }
// Pxy panning slide: memory.
void PanSlideFirst(EffectCall& c) {
  Remember(c.channel.PanSlideMemory, c.p);
  c.channel.Flags |= kPanningChanged;
}
// Rxy multi retrigger: volume change x and interval y, both taken from a non-zero parameter.
void RetrigFirst(EffectCall& c) {
  if (c.p == 0) return;
  c.channel.RetrigVolumeOp = c.x;
  c.channel.RetrigInterval = c.y;
}
// Txy tremor: heard x + 1 ticks, silent y + 1, both taken from a non-zero parameter.
void TremorFirst(EffectCall& c) {
  if (c.p != 0) {
    c.channel.TremorOn = c.x;
    c.channel.TremorOff = c.y;
  }
  TremorStep(c.channel);
}
// X1y and X2y extra fine portamento up and down by y, without limit.
void ExtraFinePortaFirst(EffectCall& c) {
  if (c.x == 1) {
    Remember(c.channel.XFinePortaUpMemory, c.y);
    AddPeriod(c.channel, -std::int64_t{c.channel.XFinePortaUpMemory});
  } else if (c.x == 2) {
    Remember(c.channel.XFinePortaDownMemory, c.y);
    AddPeriod(c.channel, c.channel.XFinePortaDownMemory);
  }
}

// ---- Per-tick actions ----

// 0xy arpeggio: the note, x and y semitones above it, by turns; holds on through a pattern delay.
void ArpeggioTick(EffectCall& c) {
  if (c.p == 0) return;
  const std::int32_t remainder = c.song.Tick % 3;
  const std::int32_t semitones = remainder == 0 ? 0 : remainder == 1 ? c.x : c.y;
  if (semitones == 0) return;
  if (LinearPeriods(c.song)) {
    c.channel.PeriodDelta = 64 * semitones;
  } else {
    const std::int32_t note = c.channel.RealNote;
    c.channel.PeriodDelta =
        Wrap32(std::int64_t{PeriodForNote(c.song, note + semitones, c.sample)} - PeriodForNote(c.song, note, c.sample));
  }
  c.channel.Flags |= kPitchChanged;
}
// 1xx portamento up, not below period 1.
void PortaUpTick(EffectCall& c) {
  c.channel.Period = std::max(Wrap32(c.channel.Period - 4 * std::int64_t{c.channel.PortaMemory}), 1);
  c.channel.PeriodDelta = 0;
  c.channel.Flags |= kPitchChanged;
}
// 2xx portamento down, without upper limit.
void PortaDownTick(EffectCall& c) {
  c.channel.Period = std::max(Wrap32(c.channel.Period + 4 * std::int64_t{c.channel.PortaMemory}), 1);
  c.channel.PeriodDelta = 0;
  c.channel.Flags |= kPitchChanged;
}
// 3xx tone portamento.
void TonePortaTick(EffectCall& c) { TonePortaStep(c.channel); }
// 4xy vibrato.
void VibratoTick(EffectCall& c) { VibratoStep(c.channel); }
// 5xy tone portamento, then volume slide.
void TonePortaSlideTick(EffectCall& c) {
  TonePortaStep(c.channel);
  VolumeSlide(c.channel);
}
// 6xy vibrato, then volume slide.
void VibratoSlideTick(EffectCall& c) {
  VibratoStep(c.channel);
  VolumeSlide(c.channel);
}
// 7xy tremolo.
void TremoloTick(EffectCall& c) { TremoloStep(c.channel); }
// Axy volume slide.
void VolumeSlideTick(EffectCall& c) { VolumeSlide(c.channel); }
// Exy extended commands by x.
void ExtendedTick(EffectCall& c) {
  if (EffectAction action = kExtendedPerTickActions[c.x]) action(c);
}
// Hxy global volume slide, without limit, once for every channel that carries it.
void GlobalSlideTick(EffectCall& c) {
  const std::uint8_t memory = c.song.GlobalVolumeSlideMemory;
  const std::uint8_t up = memory >> 4;
  c.song.GlobalVolume = Wrap32(c.song.GlobalVolume + (up != 0 ? up : -std::int64_t{memory & 0x0F}));
}
// Pxy panning slide: right by x up to 255, else left by y down to 0.
void PanSlideTick(EffectCall& c) {
  const std::uint8_t right = c.channel.PanSlideMemory >> 4;
  if (right != 0) {
    c.channel.Panning = std::min(Wrap32(std::int64_t{c.channel.Panning} + right), 255);
  } else {
    c.channel.Panning = std::max(Wrap32(std::int64_t{c.channel.Panning} - (c.channel.PanSlideMemory & 0x0F)), 0);
  }
  c.channel.Flags |= kPanningChanged;
}
// Rxy multi retrigger: every y ticks the note starts again and its volume changes by x.
// The volume changes only on the ticks that restart the note.
void RetrigTick(EffectCall& c) {
  Channel& channel = c.channel;
  if (channel.RetrigInterval == 0 || c.song.Tick % channel.RetrigInterval != 0) return;
  channel.Flags |= kStartNote;
  const std::uint8_t op = channel.RetrigVolumeOp & 0x0F;
  if (op == 0) return;
  channel.Flags |= kVolumeChanged;
  channel.Volume = kRetrigVolumeTable[op](channel.Volume);
}
// Txy tremor.
void TremorTick(EffectCall& c) { TremorStep(c.channel); }

// ---- Extended commands, first tick ----

// E1y fine portamento up by 4y, without limit.
void FinePortaUpFirst(EffectCall& c) {
  Remember(c.channel.FinePortaUpMemory, c.y);
  AddPeriod(c.channel, -4 * std::int64_t{c.channel.FinePortaUpMemory});
}
// E2y fine portamento down by 4y.
void FinePortaDownFirst(EffectCall& c) {
  Remember(c.channel.FinePortaDownMemory, c.y);
  AddPeriod(c.channel, 4 * std::int64_t{c.channel.FinePortaDownMemory});
}
// E4y vibrato waveform control.
void VibratoControlFirst(EffectCall& c) {
  c.channel.Waveforms = static_cast<std::uint8_t>((c.channel.Waveforms & 0xF0) | c.y);
}
// E5y set the finetune of the playing sample, in this song for the rest of playback; the
// period already set on this row stays.
void SetFinetuneFirst(EffectCall& c) { c.song.Finetunes[c.sample.Number] = static_cast<std::int8_t>(c.y); }
// E6y pattern loop: y = 0 marks the loop's first row, y > 0 plays back to it y more times.
// Start and count belong to the channel and outlive the pattern. Each jump back also makes the
// start row the one the next pattern begins at, should the pattern end by itself: songs whose
// loop ends on a pattern's last row rely on that.
void PatternLoopFirst(EffectCall& c) {
  Channel& channel = c.channel;
  if (c.y == 0) {
    channel.LoopRow = c.song.Row;
    return;
  }
  if (channel.LoopCount == 0) {
    channel.LoopCount = c.y;
  } else if (--channel.LoopCount == 0) {
    return;
  }
  SetPendingRow(c.song, channel.LoopRow);
  c.song.LoopCarryRow = channel.LoopRow;
}
// E7y tremolo waveform control.
void TremoloControlFirst(EffectCall& c) {
  c.channel.Waveforms = static_cast<std::uint8_t>((c.channel.Waveforms & 0x0F) | c.y << 4);
}
// E8y set panning 16y.
void CoarsePanningFirst(EffectCall& c) {
  c.channel.Panning = 16 * c.y;
  c.channel.Flags |= kPanningChanged;
}
// EAy fine volume slide up and EBy down by y: one signed memory, subtracted from the volume.
void FineVolumeUpFirst(EffectCall& c) {
  if (c.y != 0) c.channel.FineVolSlideMemory = static_cast<std::int8_t>(-c.y);
  AddVolume(c.channel, -c.channel.FineVolSlideMemory);
}
void FineVolumeDownFirst(EffectCall& c) {
  if (c.y != 0) c.channel.FineVolSlideMemory = static_cast<std::int8_t>(c.y);
  AddVolume(c.channel, -c.channel.FineVolSlideMemory);
}
// EDy note delay: the cell was read as usual, but nothing new is heard before tick y.
void NoteDelayFirst(EffectCall& c) {
  c.channel.Period = c.row_start.Period;
  c.channel.Volume = c.row_start.Volume;
  c.channel.Panning = c.row_start.Panning;
  c.channel.Flags = 0;
}
// EEy pattern delay: the row lasts y more times the speed of this moment.
void PatternDelayFirst(EffectCall& c) { c.song.PatternDelay = c.y * c.song.Speed; }

// ---- Extended commands, per tick ----

// E9y retrigger the note every y ticks.
void RetrigNoteTick(EffectCall& c) {
  if (c.y != 0 && c.song.Tick % c.y == 0) c.channel.Flags |= kPitchChanged | kVolumeChanged | kStartNote;
}
// ECy note cut on tick y.
void NoteCutTick(EffectCall& c) {
  if (c.song.Tick != c.y) return;
  c.channel.Volume = 0;
  c.channel.Flags |= kVolumeChanged;
}
// EDy note delay: the note starts on tick y, with the sample's volume, the envelopes restarted
// and the volume column read again; the panning stays as it was before the row. Other ticks
// only refresh the pitch.
void NoteDelayTick(EffectCall& c) {
  Channel& channel = c.channel;
  if (c.song.Tick != c.y) {
    channel.Flags = 0;
    return;
  }
  channel.FadeoutVolume = kFullFadeout;
  channel.Volume = c.sample.Volume;
  channel.VolEnvValue = channel.VolEnvValue > 9 ? 64 : 0;
  RestartEnvelopes(channel);
  channel.Flags |= kPitchChanged | kVolumeChanged | kStartNote;
  channel.Period = channel.NotePeriod;
  ApplyVolumeColumn(channel, c.cell.VolumeColumn);
}

}  // namespace

// Effects 0..9 and A..Z (10..35); an empty entry does nothing on that tick.
const std::array<EffectAction, kFirstTickEffects> kFirstTickActions = {
    nullptr,                // 0 arpeggio: the base pitch
    PortaMemoryFirst,       // 1 portamento up
    PortaMemoryFirst,       // 2 portamento down
    TonePortaFirst,         // 3 tone portamento
    VibratoFirst,           // 4 vibrato
    TonePortaSlideFirst,    // 5 tone portamento and volume slide
    VibratoSlideFirst,      // 6 vibrato and volume slide
    TremoloFirst,           // 7 tremolo
    SetPanningFirst,        // 8 set panning
    SampleOffsetFirst,      // 9 sample offset
    VolumeSlideFirst,       // A volume slide
    PositionJumpFirst,      // B position jump
    SetVolumeFirst,         // C set volume
    PatternBreakFirst,      // D pattern break
    ExtendedFirst,          // E extended
    SpeedTempoFirst,        // F speed or tempo
    SetGlobalVolumeFirst,   // G set global volume
    GlobalSlideFirst,       // H global volume slide
    nullptr,                // I
    nullptr,                // J
    nullptr,                // K key off: the row sets KeyOff before the envelopes step
    EnvelopePositionFirst,  // L set envelope position
    nullptr,                // M
    nullptr,                // N
    nullptr,                // O
    PanSlideFirst,          // P panning slide
    nullptr,                // Q
    RetrigFirst,            // R multi retrigger
    nullptr,                // S
    TremorFirst,            // T tremor
    nullptr,                // U
    nullptr,                // V
    nullptr,                // W
    ExtraFinePortaFirst,    // X extra fine portamento
};

const std::array<EffectAction, kPerTickEffects> kPerTickActions = {
    ArpeggioTick,        // 0 arpeggio
    PortaUpTick,         // 1 portamento up
    PortaDownTick,       // 2 portamento down
    TonePortaTick,       // 3 tone portamento
    VibratoTick,         // 4 vibrato
    TonePortaSlideTick,  // 5 tone portamento and volume slide
    VibratoSlideTick,    // 6 vibrato and volume slide
    TremoloTick,         // 7 tremolo
    nullptr,             // 8 set panning
    nullptr,             // 9 sample offset
    VolumeSlideTick,     // A volume slide
    nullptr,             // B position jump
    nullptr,             // C set volume
    nullptr,             // D pattern break
    ExtendedTick,        // E extended
    nullptr,             // F speed or tempo
    nullptr,             // G set global volume
    GlobalSlideTick,     // H global volume slide
    nullptr,             // I
    nullptr,             // J
    nullptr,             // K key off
    nullptr,             // L set envelope position
    nullptr,             // M
    nullptr,             // N
    nullptr,             // O
    PanSlideTick,        // P panning slide
    nullptr,             // Q
    RetrigTick,          // R multi retrigger
    nullptr,             // S
    TremorTick,          // T tremor
};

// E0 and EF do nothing on any tick.
const std::array<EffectAction, 16> kExtendedFirstTickActions = {
    nullptr,              // E0
    FinePortaUpFirst,     // E1 fine portamento up
    FinePortaDownFirst,   // E2 fine portamento down
    nullptr,              // E3 glissando control: no glissando
    VibratoControlFirst,  // E4 vibrato control
    SetFinetuneFirst,     // E5 set finetune
    PatternLoopFirst,     // E6 pattern loop
    TremoloControlFirst,  // E7 tremolo control
    CoarsePanningFirst,   // E8 set panning
    nullptr,              // E9 retrigger note
    FineVolumeUpFirst,    // EA fine volume slide up
    FineVolumeDownFirst,  // EB fine volume slide down
    nullptr,              // EC note cut
    NoteDelayFirst,       // ED note delay
    PatternDelayFirst,    // EE pattern delay
    nullptr,              // EF
};

const std::array<EffectAction, 16> kExtendedPerTickActions = {
    nullptr,         // E0
    nullptr,         // E1 fine portamento up
    nullptr,         // E2 fine portamento down
    nullptr,         // E3 glissando control
    nullptr,         // E4 vibrato control
    nullptr,         // E5 set finetune
    nullptr,         // E6 pattern loop
    nullptr,         // E7 tremolo control
    nullptr,         // E8 set panning
    RetrigNoteTick,  // E9 retrigger note
    nullptr,         // EA fine volume slide up
    nullptr,         // EB fine volume slide down
    NoteCutTick,     // EC note cut
    NoteDelayTick,   // ED note delay
    nullptr,         // EE pattern delay
    nullptr,         // EF
};

void RunFirstTickEffect(EffectCall& call) {
  if (call.cell.Effect == 0 || call.cell.Effect >= kFirstTickEffects) return;
  if (EffectAction action = kFirstTickActions[call.cell.Effect]) action(call);
}

void RunPerTickEffect(EffectCall& call) {
  if (call.cell.Effect >= kPerTickEffects) return;
  if (EffectAction action = kPerTickActions[call.cell.Effect]) action(call);
}

// ---- Volume column ----

void ApplyVolumeColumn(Channel& channel, std::uint8_t volume_column) {
  const std::uint8_t y = volume_column & 0x0F;
  switch (volume_column >> 4) {
    case 0x1:
    case 0x2:
    case 0x3:
    case 0x4:
      channel.Volume = volume_column - 0x10;  // set volume 0..63
      break;
    case 0x5:
      if (volume_column == 0x50) channel.Volume = 64;  // 0x51..0x5F do nothing
      break;
    case 0x6:
    case 0x8:
      AddVolume(channel, -y);  // volume slide down; fine volume slide down
      break;
    case 0x7:
    case 0x9:
      AddVolume(channel, y);  // volume slide up; fine volume slide up
      break;
    case 0xA:
      channel.VibSpeed = y;  // set vibrato speed, also to 0
      break;
    case 0xB:
      channel.VibDepth = y;  // vibrato depth, also 0; steps on later ticks
      break;
    case 0xC:
      channel.Panning = 16 * y;  // set panning
      channel.Flags |= kPanningChanged;
      break;
    case 0xD:
      AddPanning(channel, -y);  // panning slide left, without limit
      channel.Flags |= kPanningChanged;
      break;
    case 0xE:
      AddPanning(channel, y);  // panning slide right, without limit
      channel.Flags |= kPanningChanged;
      break;
    case 0xF:
      // Tone portamento: speed 16y; the cell's note becomes the target instead of starting.
      // It does not make its cell a portamento cell: a note on it is still latched.
      if (y != 0) channel.TonePortaSpeed = static_cast<std::uint8_t>(16 * y);
      channel.Flags &= kAllButStart;
      channel.PortaTarget = channel.NotePeriod;
      break;
    default: break;  // 0x00..0x0F do nothing
  }
}

void VolumeColumnTick(Channel& channel, std::uint8_t volume_column) {
  const std::uint8_t y = volume_column & 0x0F;
  switch (volume_column >> 4) {
    case 0x6:
      AddVolume(channel, -y);  // volume slide down
      channel.Flags |= kVolumeChanged;
      break;
    case 0x7:
      AddVolume(channel, y);  // volume slide up
      channel.Flags |= kVolumeChanged;
      break;
    case 0xB:
      channel.VibDepth = y;  // vibrato
      VibratoStep(channel);
      break;
    case 0xD:
      AddPanning(channel, -y);  // panning slide left
      channel.Flags |= kPanningChanged;
      break;
    case 0xE:
      AddPanning(channel, y);  // panning slide right
      channel.Flags |= kPanningChanged;
      break;
    case 0xF:
      TonePortaStep(channel);  // tone portamento
      break;
    default: break;  // the other commands act on the first tick only
  }
}

// ---- Shared steps ----

std::int32_t WaveValue(std::uint8_t& phase, std::uint32_t waveform, std::uint32_t speed, std::uint32_t depth) {
  const std::uint32_t at = phase & 63;
  std::int32_t value = 0;
  switch (waveform & 3) {
    case 0: value = at < 32 ? kVibratoSine[at] : -kVibratoSine[at - 32]; break;
    case 1: value = RampWave(at); break;
    default: value = at < 32 ? 127 : -127; break;
  }
  phase = static_cast<std::uint8_t>((at + speed) & 63);
  return static_cast<std::int32_t>(depth) * value >> 5;  // depth x value / 32, rounded down
}

void TonePortaStep(Channel& channel) {
  channel.Flags |= kPitchChanged;
  const std::int32_t speed = 4 * channel.TonePortaSpeed;
  std::int32_t distance = Wrap32(std::int64_t{channel.Period} - channel.PortaTarget);
  if (distance > 0) {
    distance = Wrap32(std::int64_t{distance} - speed);
    channel.Period = distance < 0 ? channel.PortaTarget : Wrap32(std::int64_t{channel.PortaTarget} + distance);
  } else {
    distance = Wrap32(std::int64_t{distance} + speed);
    channel.Period = distance > 0 ? channel.PortaTarget : Wrap32(std::int64_t{channel.PortaTarget} + distance);
  }
}

void VibratoStep(Channel& channel) {
  // Half the wave value, rounded down.
  channel.PeriodDelta = WaveValue(channel.VibPhase, channel.Waveforms & 3, channel.VibSpeed, channel.VibDepth) >> 1;
  channel.Flags |= kPitchChanged;
}

void TremoloStep(Channel& channel) {
  channel.VolumeDelta =
      WaveValue(channel.TremPhase, (channel.Waveforms >> 4) & 3, channel.TremSpeed, channel.TremDepth);
  channel.Flags |= kVolumeChanged;
}

// Heard for TremorOn + 1 ticks, silent for TremorOff + 1, in a cycle that nothing resets.
void TremorStep(Channel& channel) {
  channel.Flags |= kVolumeChanged;
  std::int32_t count = channel.TremorCount;
  if (count > channel.TremorOn) channel.VolumeDelta = Wrap32(-std::int64_t{channel.Volume});
  if (count > channel.TremorOn + channel.TremorOff) count = -1;
  channel.TremorCount = static_cast<std::uint8_t>(count + 1);
}

}  // namespace player
