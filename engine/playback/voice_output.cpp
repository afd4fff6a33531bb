// The channel-output step: auto-vibrato, note starts on the channel's voice pair, the voice's
// volume and panning with their target gains, and the resampling step of the pitch.
#include "engine/playback/voice_output.h"

#include <algorithm>
#include <cstdlib>

#include "engine/playback/pitch.h"

namespace player {
namespace {

constexpr std::int64_t kVolumeProductLimit = 1044480;  // 255 x 64 x 64
constexpr int kFinalVolumeShift = 35;
constexpr std::int64_t kPanRight = 255;
constexpr std::int32_t kPanEnvelopeCentre = 32;

// Auto-vibrato: the instrument's wave, faded in over VibratoSweep ticks, added to this tick's
// period offset.
void ApplyAutoVibrato(Channel& channel, const Instrument& instrument) {
  const std::uint32_t phase = static_cast<std::uint32_t>(channel.AutoVibPhase) & 255;
  std::int64_t m = std::int64_t{instrument.VibratoDepth} * AutoVibratoWave(instrument.VibratoType, phase);
  if (instrument.VibratoSweep != 0) m = m * channel.AutoVibSweep / instrument.VibratoSweep;
  channel.PeriodDelta = static_cast<std::int32_t>(channel.PeriodDelta + (m >> 6));
  if (channel.AutoVibSweep < instrument.VibratoSweep) ++channel.AutoVibSweep;
  channel.AutoVibPhase = static_cast<std::int32_t>((phase + instrument.VibratoRate) & 255);
  channel.Flags |= kPitchChanged;
}

// The fields that move with a note to the other voice of the pair (FinalVolume to RampStepLeft).
void HandOver(const Voice& from, Voice& to) {
  to.FinalVolume = from.FinalVolume;
  to.FinalPan = from.FinalPan;
  to.StartOffset = from.StartOffset;
  to.TargetRight = from.TargetRight;
  to.TargetLeft = from.TargetLeft;
  to.Position = from.Position;
  to.StepFrac = from.StepFrac;
  to.StepInt = from.StepInt;
  to.RampKey = from.RampKey;
  to.RampStepRight = from.RampStepRight;
  to.RampStepLeft = from.RampStepLeft;
}

Voice& OtherVoiceOfPair(Song& song, const Voice& voice) {
  const std::ptrdiff_t index = &voice - song.Voices.data();
  return song.Voices[index ^ 1];
}

// Starts the sample on the channel's voice; a voice still sounding keeps its sound and fades
// it out, and the note moves to the other voice of the pair.
void StartNote(Song& song, Channel& channel, const Sample& sample) {
  Voice* voice = channel.Voice;
  if (voice->SampleRef != nullptr) {
    Voice& other = OtherVoiceOfPair(song, *voice);
    HandOver(*voice, other);
    voice->FinalVolume = 0;
    voice->TargetRight = 0;
    voice->TargetLeft = 0;
    channel.Voice = &other;
    voice = &other;
  }
  voice->SampleRef = &sample;
  voice->SwapSample = nullptr;
  voice->PositionFrac = 0;
  voice->CurrentRight = 0;
  voice->CurrentLeft = 0;
  voice->RampFrames = 0;
  voice->Backward = 0;
  voice->Filtered = 0;
  voice->FilterY1 = 0;
  voice->FilterY2 = 0;
  voice->Position = static_cast<std::int32_t>(voice->StartOffset);
  // An offset at or past the end of what the sample plays leaves the new voice idle: the note
  // has started, but nothing sounds until the next one.
  if (voice->StartOffset > 0 && voice->StartOffset >= std::uint64_t{sample.LoopStart} + sample.LoopLength) {
    voice->SampleRef = nullptr;
    voice->Position = 0;
  }
  voice->StartOffset = 0;
}

// (Volume + VolumeDelta) x 255 x GlobalVolume, limited to 0..1044480 without overflowing.
std::int64_t VolumeProduct(std::int32_t volume, std::int32_t volume_delta, std::int32_t global_volume) {
  const std::int64_t channel_part = (std::int64_t{volume} + volume_delta) * 255;
  if (channel_part == 0 || global_volume == 0) return 0;
  if (channel_part > kVolumeProductLimit || channel_part < -kVolumeProductLimit) {
    return (channel_part > 0) == (global_volume > 0) ? kVolumeProductLimit : 0;
  }
  return std::clamp<std::int64_t>(channel_part * global_volume, 0, kVolumeProductLimit);
}

// The voice volume 0..127: the volume product times envelope and fade-out, over 2^35.
std::uint32_t FinalVolumeOf(const Song& song, const Channel& channel) {
  const std::int64_t product = VolumeProduct(channel.Volume, channel.VolumeDelta, song.GlobalVolume);
  const std::int64_t envelope = std::clamp(channel.VolEnvValue, 0, kEnvelopeTop);
  const std::int64_t fadeout = std::clamp(channel.FadeoutVolume, 0, kFullFadeout);
  return static_cast<std::uint32_t>(product * envelope * fadeout >> kFinalVolumeShift);
}

// The voice panning 0..255: the channel's panning moved by the panning envelope, by up to 4
// steps per envelope unit at the centre and none at the extremes.
std::uint32_t FinalPanOf(const Channel& channel) {
  const std::int64_t panning = channel.Panning;
  const std::int64_t reach = 128 - std::abs(panning - 128);
  const std::int64_t scale = reach >= 0 ? reach / 32 : -((-reach + 31) / 32);
  const std::int64_t pan = panning + (std::int64_t{channel.PanEnvValue} - kPanEnvelopeCentre) * scale;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(pan, 0, kPanRight));
}

void SetStep(const Song& song, const Channel& channel, Voice& voice) {
  const Module& module = *song.Module;
  const std::uint32_t rate = song.OutputRate;
  ResamplingStep step;
  if ((module.Rules & kImpulseTrackerRules) != 0) {
    step = StepForFrequency(static_cast<std::uint32_t>(std::max(channel.It.OutputFrequency, 0)), rate);
  } else if ((module.Rules & kProTrackerRules) != 0) {
    step = PaulaStep(channel.Period + channel.PeriodDelta, rate);
  } else if ((module.FrequencyFlags & kLinearFrequencies) != 0) {
    step = StepForFrequency(LinearFrequency(channel.Period, channel.PeriodDelta), rate);
  } else {
    step = StepForFrequency(AmigaFrequency(channel.Period, channel.PeriodDelta), rate);
  }
  voice.StepInt = step.Int;
  voice.StepFrac = step.Frac;
}

}  // namespace

void SetTargets(Voice& voice) {
  const std::uint64_t volume = voice.FinalVolume;
  const std::uint64_t pan = std::min<std::uint64_t>(voice.FinalPan, kPanRight);
  voice.TargetRight = static_cast<std::uint32_t>(volume * pan / kPanRight);
  voice.TargetLeft = static_cast<std::uint32_t>(volume * (kPanRight - pan) / kPanRight);
}

void UpdateVoice(Song& song, Channel& channel, const Sample& sample, const Instrument& instrument) {
  ApplyAutoVibrato(channel, instrument);
  if (channel.Flags & kStartNote) StartNote(song, channel, sample);
  Voice& voice = *channel.Voice;
  // Impulse Tracker's notes work out their volume and panning themselves.
  const bool own_mix = (song.Module->Rules & kImpulseTrackerRules) != 0;
  if (channel.Flags & kVolumeChanged) {
    voice.FinalVolume = own_mix ? channel.It.FinalVolume : FinalVolumeOf(song, channel);
    SetTargets(voice);
  }
  if (channel.Flags & kPanningChanged) {
    // A pan of 255 puts the whole volume on the right, as the target formula gives.
    voice.FinalPan = own_mix ? channel.It.FinalPan : FinalPanOf(channel);
    SetTargets(voice);
  }
  SetStep(song, channel, voice);
}

}  // namespace player
