// The mixer: every sounding voice resampled with linear interpolation, through its resonant
// filter where it has one, its gains gliding to their targets over 128 frames, added into 32-bit
// stereo sums. Each voice is mixed in passes that end at its next event (loop or sample end,
// ramp end, span end), so the per-frame loop (mix_pass.cpp) holds no tests; the pass logic here
// finds the events and handles them. A filtered voice's filter runs on every frame it plays,
// heard or not, so that muting, seeking and mixing in pieces leave its history as hearing it
// would.
#include "engine/mix/mixer.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/model/fixed_point.h"
#include "engine/mix/mix_pass.h"

namespace player {
namespace {

constexpr int kReducedShift = 5;            // steps and distances cut to 27 fractional bits
constexpr std::uint32_t kWideStepInt = 32;  // from here the 27-bit step loses its top bits
constexpr std::uint16_t kRampFrames = 128;
constexpr int kRampShift = 7;
constexpr std::int64_t kGainScale = 128;  // gains are the target scale x 128
constexpr std::uint32_t kMostTurns = 64;  // loop turns inside one pass, at most

// Positions and steps are 32.32 numbers of frames. Positions are held as 64-bit two's
// complement whose high half is the signed Position; arithmetic on them wraps.
std::int64_t Frames(std::uint64_t frames) { return static_cast<std::int64_t>(frames << 32); }

std::int64_t PositionOf(const Voice& voice) {
  return Frames(static_cast<std::uint32_t>(voice.Position)) | voice.PositionFrac;
}

void SetPosition(Voice& voice, std::int64_t position) {
  voice.Position = static_cast<std::int32_t>(position >> 32);
  voice.PositionFrac = static_cast<std::uint32_t>(position);
}

std::uint64_t StepOf(const Voice& voice) { return std::uint64_t{voice.StepInt} << 32 | voice.StepFrac; }

// The step of the lowest frequency at `rate` output frames a second, with 27 fractional bits.
std::uint32_t LowestReducedStep(std::uint32_t rate) {
  return static_cast<std::uint32_t>((std::uint64_t{kLowestFrequency} << (32 - kReducedShift)) / rate);
}

std::uint64_t CeilDiv(std::uint64_t dividend, std::uint64_t divisor) {
  return dividend / divisor + (dividend % divisor != 0 ? 1 : 0);
}

// Mixes a pass of a voice that plays through its filter, which runs whether the pass is heard
// or not: the history must come out alike for a voice muted, seeked over or heard.
void MixFilteredFrames(Voice& voice, const Sample& sample, std::int32_t* out, std::uint32_t frames, bool ramp,
                       PassState& pass, LoopTurns turns = {}) {
  FilterState filter{voice.FilterA0, voice.FilterB0, voice.FilterB1, voice.FilterY1, voice.FilterY2};
  const bool silent = !ramp && pass.Left == 0 && pass.Right == 0;
  MixFilteredPass(sample.Data, silent ? nullptr : out, frames, ramp, pass, filter, turns);
  voice.FilterY1 = filter.Y1;
  voice.FilterY2 = filter.Y2;
}

// Mixes one pass of the voice's current variant: forwards or backwards, with or without a
// running ramp, filtered or not. At zero gains without a ramp the pass adds nothing, and only
// the position (and the filter) moves, by the same wrapping sum of steps; without `out` nothing
// is added either, and the gains move on by the same wrapping sums as the frames would move them.
void MixFrames(Voice& voice, const Sample& sample, std::int32_t* out, std::uint32_t frames) {
  const bool ramp = voice.RampFrames != 0;
  const std::uint64_t step = voice.Backward != 0 ? 0 - StepOf(voice) : StepOf(voice);
  PassState pass{static_cast<std::uint64_t>(PositionOf(voice)),
                 step,
                 voice.CurrentLeft,
                 voice.CurrentRight,
                 ramp ? voice.RampStepLeft : 0,
                 ramp ? voice.RampStepRight : 0};
  if (voice.Filtered != 0) {
    MixFilteredFrames(voice, sample, out, frames, ramp, pass);
  } else if (out == nullptr || (!ramp && pass.Left == 0 && pass.Right == 0)) {
    pass.Position += frames * step;
    pass.Left = static_cast<std::int32_t>(static_cast<std::uint32_t>(pass.Left) +
                                          frames * static_cast<std::uint32_t>(pass.LeftStep));
    pass.Right = static_cast<std::int32_t>(static_cast<std::uint32_t>(pass.Right) +
                                           frames * static_cast<std::uint32_t>(pass.RightStep));
  } else {
    MixPass(sample.Data, static_cast<std::int32_t>(sample.Length + kFrameSlotsPastLength - 1), out, frames, ramp, pass);
  }
  SetPosition(voice, static_cast<std::int64_t>(pass.Position));
  voice.CurrentLeft = pass.Left;
  voice.CurrentRight = pass.Right;
}

// The 32.32 distance from a position to the point a voice playing forwards plays towards: the
// loop end, or the sample end once the position has passed the loop end.
std::int64_t DistanceForwards(std::int64_t position, const Sample& sample) {
  const std::uint32_t loop_end = sample.LoopStart + sample.LoopLength;
  const std::uint32_t end = loop_end > static_cast<std::uint32_t>(position >> 32) ? loop_end : sample.Length;
  return WrapSub64(Frames(end), position);
}

// The 32.32 distance to the point the voice plays towards: backwards the loop start, forwards
// as above.
std::int64_t DistanceToEndPoint(const Voice& voice, const Sample& sample) {
  if (voice.Backward) return WrapSub64(PositionOf(voice), Frames(sample.LoopStart));
  return DistanceForwards(PositionOf(voice), sample);
}

// How the frames to the end point are counted: the 32.32 distance shifted down by `Shift`,
// divided by `Divisor` and rounded up. Steps below 32 frames work with 27 fractional bits, and
// one too small for them is raised to the 40 Hz step at `rate`; larger steps divide the full
// distance by the full step.
struct EndPointDivision {
  int Shift;
  std::uint64_t Divisor;
};

// Raises a step too small for 27 fractional bits (below 32 / 2^32 frames) to the 40 Hz step at
// `rate`, which the counting of frames then divides by.
void RaiseTinyStep(Voice& voice, std::uint32_t rate) {
  if (voice.StepInt == 0 && voice.StepFrac >> kReducedShift == 0) {
    voice.StepFrac = LowestReducedStep(rate) << kReducedShift;
  }
}

// For a voice whose step RaiseTinyStep has seen to.
EndPointDivision DivisionOf(const Voice& voice) {
  if (voice.StepInt >= kWideStepInt) return {0, StepOf(voice)};
  return {kReducedShift, static_cast<std::uint32_t>(StepOf(voice) >> kReducedShift)};
}

// Output frames until the voice reaches its end point, rounded up; a tiny step raised first.
std::uint64_t FramesToEndPoint(Voice& voice, std::uint64_t distance, std::uint32_t rate) {
  RaiseTinyStep(voice, rate);
  const EndPointDivision division = DivisionOf(voice);
  return CeilDiv(distance >> division.Shift, division.Divisor);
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

// Forward loop: a whole position back by one loop length, or into the loop by the distance
// past its end.
std::int32_t TurnedBack(std::int64_t position, const Sample& sample) {
  const std::int64_t start = sample.LoopStart;
  const std::int64_t length = sample.LoopLength;
  const std::int64_t end = start + length;
  return static_cast<std::int32_t>(position <= end ? std::max<std::int64_t>(position - length, 0)
                                                   : start + (position - end) % length);
}

void WrapForwardLoop(Voice& voice, const Sample& sample) { voice.Position = TurnedBack(voice.Position, sample); }

// Ping-pong loop: mirrors the position at the boundary it has passed, and again at the other
// one while it still lies outside the loop. Whole round trips (two loop lengths) are skipped
// at once; position and direction come out as by mirroring step by step.
void MirrorPingPongLoop(Voice& voice, const Sample& sample) {
  const std::int64_t start = Frames(sample.LoopStart);
  const std::int64_t length = Frames(sample.LoopLength);
  const std::int64_t end = start + length;
  std::int64_t past_end;  // how far the position lies beyond the loop end
  if (voice.Backward) {
    const std::int64_t before_start = WrapSub64(start, PositionOf(voice));
    if (before_start < length) {
      SetPosition(voice, WrapAdd64(start, before_start));
      voice.Backward = 0;
      return;
    }
    past_end = before_start - length;
  } else {
    past_end = WrapSub64(PositionOf(voice), end);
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
  SetPosition(voice, WrapSub64(end, past_end));
  voice.Backward = 1;
}

// A sample waiting to swap in takes over at the end point, at its loop's start and as far into
// it as the voice went past the end point; without a loop it plays nothing. Returns whether the
// voice still plays.
bool SwapAtEndPoint(Voice& voice, const Sample& sample) {
  const Sample& next = *std::exchange(voice.SwapSample, nullptr);
  if (next.LoopLength == 0 || next.LoopType != kForwardLoop) return false;
  voice.SampleRef = &next;
  const std::int64_t past =
      std::max<std::int64_t>(std::int64_t{voice.Position} - (std::int64_t{sample.LoopStart} + sample.LoopLength), 0);
  voice.Position = static_cast<std::int32_t>(next.LoopStart + past % next.LoopLength);
  return true;
}

// The voice has reached its end point: loops go on, anything else ends the sample, as does a
// loop of no length (which loaded samples never have). Returns whether the voice still plays.
bool PassEndPoint(Voice& voice, const Sample& sample) {
  if (voice.SwapSample != nullptr) {
    if (SwapAtEndPoint(voice, sample)) return true;
  } else if (sample.LoopLength != 0 && sample.LoopType == kForwardLoop) {
    WrapForwardLoop(voice, sample);
    return true;
  } else if (sample.LoopLength != 0 && sample.LoopType == kPingPongLoop) {
    MirrorPingPongLoop(voice, sample);
    return true;
  }
  voice.SampleRef = nullptr;
  voice.Position = 0;
  voice.PositionFrac = 0;
  return false;
}

// Mixes a forward-looping voice that runs no ramp from where it stands, `first` frames to its
// loop's end (within `remaining`), then on through the loop as passes one by one would, turn
// after turn, in one pass with the turns inside it, while the frames and kMostTurns last. Leaves
// the voice as those passes would, turned back if the last one reached the loop's end, with
// PassFramesLeft set when the span ended before the next turn, and returns how many frames it
// mixed.
std::uint32_t MixLoopTurns(Voice& voice, const Sample& sample, std::int32_t* out, std::uint32_t remaining,
                           std::uint32_t first, std::uint32_t rate) {
  std::array<LoopTurn, kMostTurns> turns;
  std::uint32_t count = 0;
  PassState pass{
      static_cast<std::uint64_t>(PositionOf(voice)), StepOf(voice), voice.CurrentLeft, voice.CurrentRight, 0, 0};
  std::uint64_t position = pass.Position + first * pass.Step;
  std::uint32_t frames = first;
  RaiseTinyStep(voice, rate);
  const EndPointDivision division = DivisionOf(voice);
  const CeilDivider frames_to_end(division.Divisor);
  for (;;) {
    // At the loop's end: the turn, which keeps the fraction.
    const auto whole = static_cast<std::int32_t>(position >> 32);
    const std::uint32_t back =
        static_cast<std::uint32_t>(whole) - static_cast<std::uint32_t>(TurnedBack(whole, sample));
    position -= std::uint64_t{back} << 32;
    if (frames == remaining || count == kMostTurns) break;
    const std::int64_t distance = DistanceForwards(static_cast<std::int64_t>(position), sample);
    if (distance < 0) break;
    const std::uint64_t next = frames_to_end(static_cast<std::uint64_t>(distance) >> division.Shift);
    if (next == 0) break;  // it turns again at once, as the passes one by one see to
    turns[count++] = {frames, back};
    if (next > remaining - frames) {
      // The span ends before the loop's end comes again.
      position += (remaining - frames) * pass.Step;
      voice.PassFramesLeft = next - (remaining - frames);
      frames = remaining;
      break;
    }
    frames += static_cast<std::uint32_t>(next);
    position += next * pass.Step;
  }
  SetPosition(voice, static_cast<std::int64_t>(position));
  if (voice.Filtered != 0) {
    MixFilteredFrames(voice, sample, out, frames, false, pass, {turns.data(), count});
  } else if (out != nullptr && (pass.Left != 0 || pass.Right != 0)) {
    MixPass(sample.Data, static_cast<std::int32_t>(sample.Length + kFrameSlotsPastLength - 1), out, frames, false, pass,
            {turns.data(), count});
  }
  return frames;
}

// The sums `frames` frames on from `out`; none without sums.
std::int32_t* Past(std::int32_t* out, std::uint32_t frames) {
  return out != nullptr ? out + 2 * std::size_t{frames} : nullptr;
}

// Mixes `remaining` frames of the voice in passes, into `out`, or moves it on as mixing would
// without `out`. With `resume`, the first pass goes on with
// the frames the last one had left to its end point, if it was cut short by its span's end.
void MixVoice(Voice& voice, std::int32_t* out, std::uint32_t remaining, std::uint32_t rate, bool resume) {
  for (;;) {
    const Sample& sample = *voice.SampleRef;
    std::uint64_t frames_to_end = std::exchange(voice.PassFramesLeft, 0);
    if (!resume || frames_to_end == 0) {
      const std::int64_t distance = DistanceToEndPoint(voice, sample);
      if (distance < 0) return;
      frames_to_end = FramesToEndPoint(voice, static_cast<std::uint64_t>(distance), rate);
    }
    resume = false;
    bool at_end_point = frames_to_end <= remaining;
    if (frames_to_end != 0) {
      std::uint32_t frames = at_end_point ? static_cast<std::uint32_t>(frames_to_end) : remaining;
      FollowTargets(voice);
      if (at_end_point && voice.RampFrames == 0 && sample.LoopLength != 0 && sample.LoopType == kForwardLoop &&
          voice.SwapSample == nullptr) {
        const std::uint32_t mixed = MixLoopTurns(voice, sample, out, remaining, frames, rate);
        out = Past(out, mixed);
        remaining -= mixed;
        if (remaining == 0) return;
        continue;
      }
      const bool ramp_cuts = voice.RampFrames != 0 && voice.RampFrames < frames;
      if (ramp_cuts) {
        frames = voice.RampFrames;
        at_end_point = false;
      }
      MixFrames(voice, sample, out, frames);
      out = Past(out, frames);
      remaining -= frames;
      if (!at_end_point && !ramp_cuts) voice.PassFramesLeft = frames_to_end - frames;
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

// A voice that a new note left behind, its fade-out done: gains and targets of 0, no ramp, and
// its channel plays the other voice of the pair. Nothing can make it heard again, since only
// the channel's own voice takes new targets and a note that comes back to it starts it
// afresh; played on, it would only turn its loop unheard. (Without a voice set on the channel,
// as in the mixer's own tests, no voice counts as left behind.)
bool FadedOutBehind(const Song& song, std::uint32_t v) {
  if (v >= 2 * kMaxChannels) return false;  // a background note's voice, which has no pair
  const Voice& voice = song.Voices[v];
  const Voice* playing = song.Channels[v / 2].Voice;
  return playing != nullptr && playing != &voice && voice.RampFrames == 0 && voice.CurrentLeft == 0 &&
         voice.CurrentRight == 0 && voice.TargetLeft == 0 && voice.TargetRight == 0;
}

}  // namespace

namespace {

void MixVoicesInto(Song& song, std::int32_t* out, std::uint32_t count, bool resume) {
  const std::uint32_t voices = SongVoiceCount(*song.Module);
  for (std::uint32_t v = 0; v < voices; ++v) {
    Voice& voice = song.Voices[v];
    if (voice.SampleRef == nullptr) continue;
    // (A span that goes on leaves them to the next tick, as the span mixed whole would.)
    if (!resume && FadedOutBehind(song, v)) {
      // It ends as a sample does at its end.
      voice.SampleRef = nullptr;
      voice.Position = 0;
      voice.PositionFrac = 0;
      continue;
    }
    MixVoice(voice, out, count, song.OutputRate, resume);
  }
}

}  // namespace

void MixVoices(Song& song, std::span<std::int32_t, 2 * kBlockFrames> mix, std::uint32_t first, std::uint32_t count,
               bool resume) {
  MixVoicesInto(song, mix.data() + 2 * std::size_t{first}, count, resume);
}

void AdvanceVoices(Song& song, std::uint32_t count, bool resume) { MixVoicesInto(song, nullptr, count, resume); }

}  // namespace player
