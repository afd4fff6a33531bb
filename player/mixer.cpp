// The mixer: every sounding voice resampled with linear interpolation, its gains gliding to
// their targets over 128 frames, added into 32-bit stereo sums. Each voice is mixed in passes
// that end at its next event (loop or sample end, ramp end, span end), so the per-frame loop
// holds no tests; the pass logic below picks one of its four variants and handles the events.
#include "player/mixer.h"

#include <algorithm>

namespace player {
namespace {

constexpr int kReducedShift = 5;                     // steps and distances cut to 27 fractional bits
constexpr std::uint32_t kWideStepInt = 32;           // from here the 27-bit step loses its top bits
constexpr std::uint32_t kLowestReducedStep = 111848; // the 40 Hz step, 27 fractional bits
constexpr std::uint32_t kLowestStepFrac = 3579136;   // the same, 32 fractional bits
constexpr std::uint16_t kRampFrames = 128;
constexpr int kRampShift = 7;
constexpr std::int64_t kGainScale = 128;             // gains are the target scale x 128

// Positions and steps are 32.32 numbers of frames. Positions are held as 64-bit two's
// complement whose high half is the signed Position; arithmetic on them wraps.
std::int64_t WrapAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t WrapSub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

std::int64_t Frames(std::uint64_t frames) { return static_cast<std::int64_t>(frames << 32); }

std::int64_t PositionOf(const Voice& voice) {
  return Frames(static_cast<std::uint32_t>(voice.Position)) | voice.PositionFrac;
}

void SetPosition(Voice& voice, std::int64_t position) {
  voice.Position = static_cast<std::int32_t>(position >> 32);
  voice.PositionFrac = static_cast<std::uint32_t>(position);
}

std::uint64_t StepOf(const Voice& voice) {
  return std::uint64_t{voice.StepInt} << 32 | voice.StepFrac;
}

std::uint64_t CeilDiv(std::uint64_t dividend, std::uint64_t divisor) {
  return dividend / divisor + (dividend % divisor != 0 ? 1 : 0);
}

std::int32_t WrapAdd32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The sample at a 32.32 position with 6 fractional bits, interpolated between the frame at
// the position and the next one.
inline std::int32_t Interpolate(const std::int16_t* data, std::uint64_t position) {
  const std::int64_t whole = static_cast<std::int32_t>(position >> 32);
  const std::int32_t s0 = data[whole];
  const std::int32_t s1 = data[whole + 1];
  const std::uint32_t half_frac = static_cast<std::uint32_t>(position) >> 1;
  return s0 * 64 + static_cast<std::int32_t>((std::int64_t{s1 - s0} * half_frac) >> 25);
}

// An interpolated sample times a gain, in the unit of the sums: shifted down by 6 with a
// negative product moved one up, then halved.
inline std::int32_t Scale(std::int64_t product) {
  const auto reduced = static_cast<std::int32_t>((product >> 6) - (product >> 63));
  return reduced >> 1;
}

// What one pass works on: the position and gains it starts from and leaves behind.
struct PassState {
  std::uint64_t Position;
  std::uint64_t Step;
  std::int32_t Left;
  std::int32_t Right;
  std::int32_t LeftStep;
  std::int32_t RightStep;
};

// The per-frame loop, one variant per direction and with or without a running gain ramp.
template <bool kBackward, bool kRamp>
void MixPass(const std::int16_t* data, std::int32_t* out, std::uint32_t frames, PassState& pass) {
  std::uint64_t position = pass.Position;
  const std::uint64_t step = pass.Step;
  std::int32_t left = pass.Left;
  std::int32_t right = pass.Right;
  const std::int32_t left_step = pass.LeftStep;
  const std::int32_t right_step = pass.RightStep;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const std::int64_t value = Interpolate(data, position);
    out[2 * i] = WrapAdd32(out[2 * i], Scale(value * left));
    out[2 * i + 1] = WrapAdd32(out[2 * i + 1], Scale(value * right));
    if constexpr (kRamp) {
      left = WrapAdd32(left, left_step);
      right = WrapAdd32(right, right_step);
    }
    if constexpr (kBackward) {
      position -= step;
    } else {
      position += step;
    }
  }
  pass.Position = position;
  pass.Left = left;
  pass.Right = right;
}

using PassVariant = void (*)(const std::int16_t*, std::int32_t*, std::uint32_t, PassState&);
constexpr PassVariant kPassVariants[2][2] = {
    {MixPass<false, false>, MixPass<false, true>},
    {MixPass<true, false>, MixPass<true, true>},
};

void MixFrames(Voice& voice, const std::int16_t* data, std::int32_t* out, std::uint32_t frames) {
  PassState pass{static_cast<std::uint64_t>(PositionOf(voice)), StepOf(voice), voice.CurrentLeft,
                 voice.CurrentRight, voice.RampStepLeft, voice.RampStepRight};
  kPassVariants[voice.Backward != 0][voice.RampFrames != 0](data, out, frames, pass);
  SetPosition(voice, static_cast<std::int64_t>(pass.Position));
  voice.CurrentLeft = pass.Left;
  voice.CurrentRight = pass.Right;
}

// The 32.32 distance to the point the voice plays towards: backwards the loop start; forwards
// the loop end, or the sample end once the position has passed the loop end.
std::int64_t DistanceToEndPoint(const Voice& voice, const Sample& sample) {
  if (voice.Backward) return WrapSub(PositionOf(voice), Frames(sample.LoopStart));
  const std::uint32_t loop_end = sample.LoopStart + sample.LoopLength;
  const std::uint32_t end = loop_end > static_cast<std::uint32_t>(voice.Position) ? loop_end : sample.Length;
  return WrapSub(Frames(end), PositionOf(voice));
}

// Output frames until the voice reaches its end point, rounded up. Steps below 32 frames work
// with 27 fractional bits, and one too small for them is raised to the 40 Hz step; larger
// steps divide the full distance by the full step.
std::uint64_t FramesToEndPoint(Voice& voice, std::uint64_t distance) {
  if (voice.StepInt >= kWideStepInt) return CeilDiv(distance, StepOf(voice));
  std::uint32_t reduced = static_cast<std::uint32_t>(StepOf(voice) >> kReducedShift);
  if (reduced == 0) {
    reduced = kLowestReducedStep;
    voice.StepFrac = kLowestStepFrac;
  }
  return CeilDiv(distance >> kReducedShift, reduced);
}

std::int32_t RampStep(std::uint32_t target, std::int32_t current) {
  return static_cast<std::int32_t>((std::int64_t{target} * kGainScale - current) >> kRampShift);
}

// Starts a 128-frame ramp towards the targets unless one towards them is running.
void FollowTargets(Voice& voice) {
  const std::uint32_t key = (voice.TargetLeft << 16) + voice.TargetRight;
  if (voice.RampFrames != 0 && key == voice.RampKey) return;
  voice.RampKey = key;
  voice.RampStepRight = RampStep(voice.TargetRight, voice.CurrentRight);
  voice.RampStepLeft = RampStep(voice.TargetLeft, voice.CurrentLeft);
  voice.RampFrames = (voice.RampStepRight != 0 || voice.RampStepLeft != 0) ? kRampFrames : 0;
}

// Forward loop: back by one loop length, or into the loop by the distance past its end.
void WrapForwardLoop(Voice& voice, const Sample& sample) {
  const std::int64_t start = sample.LoopStart;
  const std::int64_t length = sample.LoopLength;
  const std::int64_t end = start + length;
  const std::int64_t position = voice.Position;
  voice.Position = static_cast<std::int32_t>(
      position <= end ? std::max<std::int64_t>(position - length, 0) : start + (position - end) % length);
}

// Ping-pong loop: mirrors the position at the boundary it has passed, and again at the other
// one while it still lies outside the loop. Whole round trips (two loop lengths) are skipped
// at once; position and direction come out as by mirroring step by step.
void MirrorPingPongLoop(Voice& voice, const Sample& sample) {
  const std::int64_t start = Frames(sample.LoopStart);
  const std::int64_t length = Frames(sample.LoopLength);
  const std::int64_t end = start + length;
  std::int64_t past_end;  // how far the position lies beyond the loop end
  if (voice.Backward) {
    const std::int64_t before_start = WrapSub(start, PositionOf(voice));
    if (before_start < length) {
      SetPosition(voice, WrapAdd(start, before_start));
      voice.Backward = 0;
      return;
    }
    past_end = before_start - length;
  } else {
    past_end = WrapSub(PositionOf(voice), end);
  }
  if (past_end > length) {
    const std::int64_t left_over = past_end % (2 * length);
    if (left_over > length) {
      SetPosition(voice, start + (left_over - length));
      voice.Backward = 0;
      return;
    }
    past_end = left_over;
  }
  SetPosition(voice, WrapSub(end, past_end));
  voice.Backward = 1;
}

// The voice has reached its end point: loops go on, anything else ends the sample, as does a
// loop of no length (which loaded samples never have). Returns whether the voice still plays.
bool PassEndPoint(Voice& voice, const Sample& sample) {
  if (sample.LoopLength != 0 && sample.LoopType == kForwardLoop) {
    WrapForwardLoop(voice, sample);
    return true;
  }
  if (sample.LoopLength != 0 && sample.LoopType == kPingPongLoop) {
    MirrorPingPongLoop(voice, sample);
    return true;
  }
  voice.SampleRef = nullptr;
  voice.Position = 0;
  voice.PositionFrac = 0;
  return false;
}

void MixVoice(Voice& voice, std::int32_t* out, std::uint32_t remaining) {
  for (;;) {
    const Sample& sample = *voice.SampleRef;
    const std::int64_t distance = DistanceToEndPoint(voice, sample);
    if (distance < 0) return;
    const std::uint64_t frames_to_end = FramesToEndPoint(voice, static_cast<std::uint64_t>(distance));
    bool at_end_point = frames_to_end <= remaining;
    if (frames_to_end != 0) {
      std::uint32_t frames = at_end_point ? static_cast<std::uint32_t>(frames_to_end) : remaining;
      FollowTargets(voice);
      const bool ramp_cuts = voice.RampFrames != 0 && voice.RampFrames < frames;
      if (ramp_cuts) {
        frames = voice.RampFrames;
        at_end_point = false;
      }
      MixFrames(voice, sample.Data, out, frames);
      out += 2 * std::size_t{frames};
      remaining -= frames;
      if (voice.RampFrames != 0) {
        voice.RampFrames = static_cast<std::uint16_t>(voice.RampFrames - frames);
        if (voice.RampFrames == 0) {
          voice.RampStepLeft = 0;
          voice.RampStepRight = 0;
        }
      }
      if (ramp_cuts) {
        if (remaining != 0) continue;
        return;
      }
    }
    if (!at_end_point || !PassEndPoint(voice, sample) || remaining == 0) return;
  }
}

}  // namespace

void MixVoices(Song& song, std::span<std::int32_t, 2 * kMixFrames> mix, std::uint32_t first,
               std::uint32_t count) {
  std::int32_t* out = mix.data() + 2 * std::size_t{first};
  const std::uint32_t voices = 2 * song.ChannelCount;
  for (std::uint32_t v = 0; v < voices; ++v) {
    Voice& voice = song.Voices[v];
    if (voice.SampleRef != nullptr) MixVoice(voice, out, count);
  }
}

}  // namespace player
