// Impulse Tracker's notes. A channel plays one note at a time in the foreground; when a new note
// comes, the old one is cut or, as the instrument's new-note action says, goes on in the
// background (continuing, released or fading) on a voice of its own, out of the channel's
// control, until it ends. The background notes are a fixed pool; when it runs out, the quietest
// background note gives way. Each tick every note steps its envelopes, fade-out and sample
// vibrato, and its voice plays the product of its volumes, its panning and its pitch.
#include "engine/playback/it_notes.h"

#include <algorithm>
#include <cstdlib>

#include "engine/model/resonant_filter.h"
#include "engine/playback/pitch_tables.h"
#include "engine/playback/sequencer.h"
#include "engine/playback/voice_output.h"

namespace player {
namespace {

constexpr std::int32_t kTopVolume = 64;
constexpr std::int32_t kTopPanning = 64;
constexpr std::int32_t kCentre = 32;
constexpr std::int32_t kEnvelopeUnit = 256;  // envelope values are kept x 256
constexpr std::int32_t kStepsPerOctave = 768;
constexpr std::uint32_t kFirstBackground = kMaxChannels;
constexpr std::uint8_t kAllEnvelopes = 7;
constexpr std::uint8_t kDuplicateCut = 0;
constexpr std::uint8_t kDuplicateOff = 1;

// The Impulse Tracker part of the instrument a note was played with.
const ItInstrumentPart* NotePart(const Channel& note) {
  return note.It.InstrumentRef != nullptr ? note.It.InstrumentRef->It : nullptr;
}

bool EnvelopeOn(const Channel& note, ItEnvelopeKind kind) {
  return (note.It.EnvelopesOn >> static_cast<int>(kind) & 1) != 0;
}

// The value of the envelope at the note's position, x 256: between two nodes it moves in a
// straight line; past the last it holds the last value.
std::int32_t EnvelopeValue(const ItEnvelope& envelope, ItEnvelopePosition& position) {
  if (envelope.Count == 0) return 0;
  const int last = envelope.Count - 1;
  while (position.Node < last && position.Tick >= envelope.Nodes[position.Node + 1].Tick) ++position.Node;
  const ItEnvelopeNode& from = envelope.Nodes[position.Node];
  if (position.Node >= last || position.Tick <= from.Tick) return from.Value * kEnvelopeUnit;
  const ItEnvelopeNode& to = envelope.Nodes[position.Node + 1];
  const std::int32_t span = to.Tick - from.Tick;
  if (span <= 0) return to.Value * kEnvelopeUnit;
  return from.Value * kEnvelopeUnit + (to.Value - from.Value) * kEnvelopeUnit * (position.Tick - from.Tick) / span;
}

// Moves the envelope on by a tick, before the tick's value is taken (a note starts before the
// first tick, at -1): round its sustain loop while the note is held, round its loop otherwise,
// else on to its last node, where it stops.
void AdvanceEnvelope(const ItEnvelope& envelope, ItEnvelopePosition& position, bool released) {
  if (envelope.Count == 0 || position.Done != 0) return;
  position.Tick += 1;
  const auto loop_back = [&](std::uint8_t start, std::uint8_t end) {
    if (position.Tick > envelope.Nodes[end].Tick) {
      position.Tick = envelope.Nodes[start].Tick;
      position.Node = start;
    }
  };
  if ((envelope.Flags & kItEnvelopeSustainLoop) != 0 && !released) {
    loop_back(envelope.SustainStart, envelope.SustainEnd);
  } else if ((envelope.Flags & kItEnvelopeLoop) != 0) {
    loop_back(envelope.LoopStart, envelope.LoopEnd);
  } else if (position.Tick > envelope.Nodes[envelope.Count - 1].Tick) {
    position.Tick = envelope.Nodes[envelope.Count - 1].Tick;
    position.Done = 1;
  }
}

// A note whose voice has fallen silent for good leaves its voice free.
bool Idle(const Channel& note) { return note.Voice == nullptr || note.Voice->SampleRef == nullptr; }

// The background note to take for a new one: a free one, else the quietest.
Channel* FreeBackgroundNote(Song& song) {
  Channel* quietest = nullptr;
  for (std::uint32_t b = kFirstBackground; b < kFirstBackground + kBackgroundNotes; ++b) {
    Channel& note = song.Channels[b];
    if (Idle(note)) return &note;
    if (quietest == nullptr || note.It.FinalVolume < quietest->It.FinalVolume) quietest = &note;
  }
  return quietest;
}

// Moves the channel's note to the background, its voice with it, and leaves the channel's
// voice idle. Null when it could not be moved (it is then cut).
Channel* MoveToBackground(Song& song, std::uint32_t c) {
  Channel& channel = song.Channels[c];
  Channel* slot = FreeBackgroundNote(song);
  if (slot == nullptr) return nullptr;
  Voice* voice = &song.Voices[2 * kMaxChannels + static_cast<std::size_t>(slot - &song.Channels[kFirstBackground])];
  *voice = *channel.Voice;
  *slot = channel;
  slot->Voice = voice;
  slot->VolumeDelta = 0;
  slot->PeriodDelta = 0;
  slot->Flags = 0;
  slot->It.PanbrelloValue = 0;
  slot->It.Flags |= kNoteBackground;
  slot->It.Host = static_cast<std::uint8_t>(c);
  Voice& old = *channel.Voice;
  old.SampleRef = nullptr;
  old.SwapSample = nullptr;
  old.Position = 0;
  old.PositionFrac = 0;
  old.CurrentLeft = 0;
  old.CurrentRight = 0;
  old.TargetLeft = 0;
  old.TargetRight = 0;
  old.RampFrames = 0;
  old.FinalVolume = 0;
  return slot;
}

// Applies a new-note or duplicate check action (0 cut, 1 continue, 2 note off, 3 fade) to a note.
void NoteAction(const Song& song, Channel& note, std::uint8_t action) {
  switch (action) {
    case kNoteCutAction: CutItNote(note); break;
    case kNoteOffAction: ReleaseItNote(song, note); break;
    case kNoteFadeAction: FadeItNote(note); break;
    default: break;
  }
}

// The notes of channel `c` (in the background and its own) that the new note duplicates, by their instrument's
// check: the same instrument and key, the same sample, or the same instrument.
void DuplicateCheck(Song& song, std::uint32_t c, const Sample& sample, std::uint8_t key) {
  const Channel& channel = song.Channels[c];
  for (std::uint32_t b = kFirstBackground; b <= kFirstBackground + kBackgroundNotes; ++b) {
    // The background notes, then the channel's own note.
    const bool own = b == kFirstBackground + kBackgroundNotes;
    Channel& note = own ? song.Channels[c] : song.Channels[b];
    if (Idle(note) || (!own && note.It.Host != c) || (note.It.Flags & kNoteDone) != 0) continue;
    const ItInstrumentPart* part = NotePart(note);
    if (part == nullptr) continue;
    const bool same_instrument = note.It.InstrumentRef == &CurrentInstrument(song, channel);
    bool duplicate = false;
    switch (part->DuplicateCheckType) {
      case kDuplicateCheckNote: duplicate = same_instrument && note.It.Key == key; break;
      case kDuplicateCheckSample: duplicate = note.It.SampleRef == &sample || note.It.SampleRef == sample.Released; break;
      case kDuplicateCheckInstrument: duplicate = same_instrument; break;
      default: break;
    }
    if (!duplicate) continue;
    switch (part->DuplicateCheckAction) {
      case kDuplicateCut: CutItNote(note); break;
      case kDuplicateOff: ReleaseItNote(song, note); break;
      default: FadeItNote(note); break;
    }
  }
}

// The note's volume 0..127 as its voice plays it: note, sample, instrument, channel and global
// volumes, envelope and fade-out multiplied, scaled by the mix volume.
std::uint32_t FinalVolumeOf(const Song& song, const Channel& note, const ItInstrumentPart* part) {
  if ((note.It.Flags & kNoteDone) != 0) return 0;
  const std::uint64_t volume = static_cast<std::uint64_t>(std::clamp(note.Volume + note.VolumeDelta, 0, kTopVolume));
  const std::uint64_t sample_volume = note.It.SampleRef != nullptr ? note.It.SampleRef->GlobalVolume : 0;
  const std::uint64_t instrument_volume = part != nullptr ? part->GlobalVolume : 128;
  const std::uint64_t channel_volume = note.It.ChannelVolume;
  const std::uint64_t global_volume = static_cast<std::uint64_t>(std::clamp(song.GlobalVolume, 0, 128));
  const std::uint64_t envelope = EnvelopeOn(note, ItEnvelopeKind::kVolume)
                                     ? static_cast<std::uint64_t>(std::clamp(note.It.EnvelopeValues[0], 0, 64 * 256))
                                     : 64 * 256;
  const std::uint64_t fade = static_cast<std::uint64_t>(std::clamp(note.FadeoutVolume, 0, kFullFadeout));
  // 6 + 6 + 7 + 6 + 7 bits, then 14 and 16: at most 2^62.
  const std::uint64_t product =
      (volume * sample_volume * instrument_volume * channel_volume * global_volume * envelope >> 14) * fade;
  // 2^(32 + 16) is full volume; the mix volume (0..128) scales it, 2^7 more.
  const std::uint64_t scaled = (product >> 16) * song.Module->MixVolume;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(scaled >> (32 + 7 - 8), 127));
}

// The note's panning 0..255: its channel's (0..64) with the panbrello, moved by the panning
// envelope by as far as the nearer side allows, narrowed by the song's separation.
std::uint32_t FinalPanOf(const Song& song, const Channel& note) {
  std::int32_t pan = std::clamp(note.Panning + note.It.PanbrelloValue, 0, kTopPanning);
  if (EnvelopeOn(note, ItEnvelopeKind::kPanning)) {
    const std::int32_t reach = kCentre - std::abs(pan - kCentre);
    pan += note.It.EnvelopeValues[1] * reach / (kCentre * kEnvelopeUnit);
  }
  pan = kCentre + (pan - kCentre) * song.Module->Separation / 128;
  return static_cast<std::uint32_t>(std::clamp(pan * 4, 0, 255));
}

// The sample vibrato: its depth grows by the rate each tick up to the sample's depth; the pitch
// moves by the wave times the depth, in 64ths of a semitone.
std::int32_t SampleVibrato(Song& song, Channel& note, const Sample& sample) {
  if (sample.VibratoDepth == 0) return 0;
  note.It.AutoVibratoDepth = std::min(note.It.AutoVibratoDepth + sample.VibratoRate, sample.VibratoDepth * 256);
  const std::int32_t wave = ItWave(song, sample.VibratoType, note.It.AutoVibratoPhase);
  note.It.AutoVibratoPhase = static_cast<std::uint8_t>(note.It.AutoVibratoPhase + sample.VibratoSpeed);
  return wave * (note.It.AutoVibratoDepth >> 8) >> 6;
}

// The note's filter for this tick: the cutoff, times the filter envelope where the instrument
// has one, and the resonance. A note starts unfiltered; the filter comes on once the cutoff is
// below full or there is resonance, and stays on for the note.
void SetNoteFilter(const Song& song, Channel& note, const ItInstrumentPart* part) {
  Voice& voice = *note.Voice;
  std::int32_t cutoff = note.It.FilterCutoff * 256;
  const bool envelope = part != nullptr && (part->Envelopes[2].Flags & kItEnvelopeFilter) != 0 &&
                        EnvelopeOn(note, ItEnvelopeKind::kPitch);
  if (envelope) cutoff = cutoff * (note.It.EnvelopeValues[2] + 32 * kEnvelopeUnit) / (64 * kEnvelopeUnit);
  if (voice.Filtered == 0 && cutoff >= kFullCutoff && note.It.FilterResonance == 0) return;
  SetFilter(voice, cutoff, note.It.FilterResonance, song.OutputRate);
}

// One tick of one note: envelopes, fade-out, then what its voice plays.
void PlayNote(Song& song, Channel& note) {
  if (Idle(note) && (note.Flags & kStartNote) == 0) return;
  const ItInstrumentPart* part = NotePart(note);
  const Sample& sample = note.It.SampleRef != nullptr ? *note.It.SampleRef : song.Module->EmptySample;
  const bool released = (note.It.Flags & kNoteReleased) != 0;
  if (part != nullptr) {
    for (int k = 0; k < 3; ++k) {
      const auto kind = static_cast<ItEnvelopeKind>(k);
      if (!EnvelopeOn(note, kind)) continue;
      const ItEnvelope& envelope = part->Envelopes[k];
      ItEnvelopePosition& position = note.It.Envelopes[k];
      if ((note.It.EnvelopesPaused >> k & 1) == 0) AdvanceEnvelope(envelope, position, released);
      note.It.EnvelopeValues[k] = EnvelopeValue(envelope, position);
      if (kind == ItEnvelopeKind::kVolume && position.Done != 0) {
        if (note.It.EnvelopeValues[0] == 0) {
          note.It.Flags |= kNoteDone;
        } else {
          note.It.Flags |= kNoteFading;
        }
      }
    }
  }
  if ((note.It.Flags & kNoteFading) != 0) {
    const std::int32_t fadeout = note.It.InstrumentRef != nullptr ? note.It.InstrumentRef->Fadeout : 0;
    note.FadeoutVolume = std::max(note.FadeoutVolume - fadeout, 0);
    if (note.FadeoutVolume == 0) note.It.Flags |= kNoteDone;
  }
  std::int32_t steps = note.PeriodDelta + SampleVibrato(song, note, sample);
  const bool pitch_envelope = part != nullptr && EnvelopeOn(note, ItEnvelopeKind::kPitch) &&
                              (part->Envelopes[2].Flags & kItEnvelopeFilter) == 0;
  if (pitch_envelope) steps += note.It.EnvelopeValues[2] / 8;  // half a semitone a unit
  note.It.OutputFrequency = ItSlideFrequency(note.It.Frequency, steps);
  note.It.FinalVolume = FinalVolumeOf(song, note, part);
  note.It.FinalPan = FinalPanOf(song, note);
  note.Flags |= kVolumeChanged | kPanningChanged | kPitchChanged;
  UpdateVoice(song, note, sample, note.It.InstrumentRef != nullptr ? *note.It.InstrumentRef : CurrentInstrument(song, note));
  SetNoteFilter(song, note, part);
  // A background note that has ended leaves its voice once the voice has ramped to silence.
  Voice& voice = *note.Voice;
  if ((note.It.Flags & (kNoteBackground | kNoteDone)) == (kNoteBackground | kNoteDone) && voice.RampFrames == 0 &&
      voice.CurrentLeft == 0 && voice.CurrentRight == 0) {
    voice.SampleRef = nullptr;
  }
}

}  // namespace

std::int32_t ItNoteFrequency(std::int32_t note, std::uint32_t rate) {
  if (note < 0) note = 0;
  const std::int64_t scaled = std::int64_t{rate} * SemitoneRatios[static_cast<std::size_t>(note % 12)];
  const std::int32_t octave = note / 12;
  const std::int64_t frequency = octave >= 5 ? scaled << (octave - 5) >> 16 : scaled >> (16 + 5 - octave);
  return static_cast<std::int32_t>(std::min<std::int64_t>(frequency, INT32_MAX));
}

std::int32_t ItSlideFrequency(std::int32_t frequency, std::int32_t steps) {
  if (frequency <= 0 || steps == 0) return frequency;
  std::int64_t result = frequency;
  std::int32_t octaves = steps >= 0 ? steps / kStepsPerOctave : -((-steps + kStepsPerOctave - 1) / kStepsPerOctave);
  const std::int32_t within = steps - octaves * kStepsPerOctave;  // 0..767
  result = result * SemitoneRatios[static_cast<std::size_t>(within / 64)] >> 16;
  result = result * SemitoneStepRatios[static_cast<std::size_t>(within % 64)] >> 16;
  octaves = std::clamp(octaves, -31, 31);
  result = octaves >= 0 ? std::min<std::int64_t>(result << octaves, INT32_MAX) : result >> -octaves;
  return static_cast<std::int32_t>(std::max<std::int64_t>(result, 1));
}

const ItInstrumentPart* ItPartOf(const Song& song, const Channel& channel) {
  if (channel.InstrumentIndex >= song.Module->InstrumentCount) return nullptr;
  return song.Module->Instruments[channel.InstrumentIndex].It;
}


bool ItNoteSounds(const Channel& channel) { return !Idle(channel) && (channel.It.Flags & kNoteDone) == 0; }

void MakeRoomForItNote(Song& song, std::uint32_t c, const Sample& sample, std::uint8_t key) {
  Channel& channel = song.Channels[c];
  if ((song.Module->Rules & kInstrumentMode) == 0) return;
  DuplicateCheck(song, c, sample, key);
  if (ItNoteSounds(channel) && channel.It.NewNoteAction != kNoteCutAction) {
    const std::uint8_t action = channel.It.NewNoteAction;
    if (Channel* moved = MoveToBackground(song, c)) NoteAction(song, *moved, action);
  }
}

void StartItNote(Song& song, std::uint32_t c, const Sample& sample, std::uint8_t key, std::uint8_t note) {
  Channel& channel = song.Channels[c];
  const ItInstrumentPart* part = ItPartOf(song, channel);
  channel.Note = note;
  channel.It.InstrumentRef = &CurrentInstrument(song, channel);
  channel.It.Key = key;
  channel.It.SampleRef = &sample;
  channel.It.Frequency = ItNoteFrequency(note, sample.MiddleCRate);
  channel.PortaTarget = channel.It.Frequency;
  channel.It.Flags = 0;
  channel.It.NewNoteAction = part != nullptr ? part->NewNoteAction : kNoteCutAction;
  channel.It.AutoVibratoDepth = 0;
  channel.It.AutoVibratoPhase = 0;
  channel.FadeoutVolume = kFullFadeout;
  std::uint8_t envelopes_on = 0;
  for (int k = 0; k < 3; ++k) {
    if (part == nullptr) break;
    const ItEnvelope& envelope = part->Envelopes[k];
    if ((envelope.Flags & kItEnvelopeOn) != 0) envelopes_on |= static_cast<std::uint8_t>(1 << k);
    // An envelope with carry goes on from where the channel's last note left it.
    if ((envelope.Flags & kItEnvelopeCarry) == 0) {
      RestartItEnvelope(channel, k);
    } else {
      channel.It.Envelopes[k].Done = 0;
    }
  }
  channel.It.EnvelopesOn = envelopes_on & kAllEnvelopes;
  channel.It.EnvelopesPaused = 0;
  if (part != nullptr) {
    if (part->FilterCutoff != kNoFilterSetting) channel.It.FilterCutoff = part->FilterCutoff;
    if (part->FilterResonance != kNoFilterSetting) channel.It.FilterResonance = part->FilterResonance;
  }
  channel.Flags |= kStartNote;
}

void RestartItEnvelope(Channel& note, int kind) {
  note.It.Envelopes[kind] = {.Tick = -1, .Node = 0, .Done = 0};
  note.It.EnvelopeValues[kind] = 0;
}

void ReleaseItNote(const Song& song, Channel& note) {
  if ((note.It.Flags & kNoteReleased) != 0) return;
  note.It.Flags |= kNoteReleased;
  if (note.It.SampleRef != nullptr && note.It.SampleRef->Released != nullptr) {
    const Sample* released = note.It.SampleRef->Released;
    if (note.Voice != nullptr && note.Voice->SampleRef == note.It.SampleRef) note.Voice->SampleRef = released;
    note.It.SampleRef = released;
  }
  if ((song.Module->Rules & kInstrumentMode) == 0) return;
  const ItInstrumentPart* part = NotePart(note);
  // Without a volume envelope, or with one that loops for ever, the note fades at once.
  if (part == nullptr || !EnvelopeOn(note, ItEnvelopeKind::kVolume) ||
      (part->Envelopes[0].Flags & kItEnvelopeLoop) != 0) {
    note.It.Flags |= kNoteFading;
  }
}

void FadeItNote(Channel& note) { note.It.Flags |= kNoteFading; }

void CutItNote(Channel& note) { note.It.Flags |= kNoteDone; }

void PastNotesAction(Song& song, std::uint32_t c, std::uint8_t action) {
  for (std::uint32_t b = kFirstBackground; b < kFirstBackground + kBackgroundNotes; ++b) {
    Channel& note = song.Channels[b];
    if (Idle(note) || note.It.Host != c) continue;
    switch (action) {
      case 0: CutItNote(note); break;
      case 1: ReleaseItNote(song, note); break;
      default: FadeItNote(note); break;
    }
  }
}

void PlayItNotes(Song& song) {
  for (std::uint32_t c = 0; c < song.Module->ChannelCount; ++c) PlayNote(song, song.Channels[c]);
  for (std::uint32_t b = kFirstBackground; b < kFirstBackground + kBackgroundNotes; ++b) {
    PlayNote(song, song.Channels[b]);
  }
}

std::int32_t ItWave(Song& song, std::uint8_t waveform, std::uint8_t phase) {
  switch (waveform & 3) {
    case 1: return 64 - ((phase + 1) >> 1);
    case 2: return phase < 128 ? 64 : 0;
    case 3: return static_cast<std::int32_t>(ItRandom(song) & 127) - 64;
    default: {
      const std::int32_t quarter = phase & 127;
      const std::int32_t value = AutoVibratoSine[static_cast<std::size_t>(quarter <= 64 ? quarter : 128 - quarter)];
      return phase < 128 ? value : -value;
    }
  }
}

std::uint32_t ItRandom(Song& song) {
  song.RandomState = song.RandomState * 1103515245u + 12345u;
  return song.RandomState >> 16 & 255;
}

}  // namespace player
