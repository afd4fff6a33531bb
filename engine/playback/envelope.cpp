// The instruments' volume and panning envelopes: one step per tick through their points, with
// sustain and loop, and the volume envelope's jump to a given tick.
#include <algorithm>
#include <cstdint>

#include "engine/playback/envelope.h"
#include "engine/model/fixed_point.h"

namespace player {
namespace {

constexpr int kAccShift = 16;  // the accumulators are 16.16 fixed point

// One envelope of an instrument. Counts above 12 count as 12, and every point index of 12 or
// more reads the last stored point, so nothing is read outside the instrument.
struct EnvelopeShape {
  const EnvelopePoint (&Points)[kEnvelopePoints];
  std::uint32_t Count;
  std::uint32_t Sustain;
  std::uint32_t LoopStart;
  std::uint32_t LoopEnd;
  std::uint8_t Type;

  const EnvelopePoint& At(std::int64_t index) const {
    return Points[std::clamp<std::int64_t>(index, 0, kEnvelopePoints - 1)];
  }
  std::int32_t Tick(std::int64_t index) const { return At(index).Tick; }
  // Values above 64 are not valid XM and read as 64.
  std::int32_t Value(std::int64_t index) const { return std::min<std::int32_t>(At(index).Value, kEnvelopeTop); }
};

// A channel's running state of one envelope.
struct EnvelopeState {
  std::int32_t& Tick;
  std::int32_t& Point;
  std::int32_t& Slope;
  std::int32_t& Acc;
  std::int32_t& Value;
  std::uint8_t& Done;
};

EnvelopeShape VolumeShape(const Instrument& instrument) {
  return {instrument.VolumeEnvelope, std::min<std::uint32_t>(instrument.VolumePoints, kEnvelopePoints),
          instrument.VolumeSustain,  instrument.VolumeLoopStart,
          instrument.VolumeLoopEnd,  instrument.VolumeType};
}

EnvelopeShape PanningShape(const Instrument& instrument) {
  return {instrument.PanningEnvelope, std::min<std::uint32_t>(instrument.PanningPoints, kEnvelopePoints),
          instrument.PanningSustain,  instrument.PanningLoopStart,
          instrument.PanningLoopEnd,  instrument.PanningType};
}

EnvelopeState VolumeState(Channel& channel) {
  return {channel.VolEnvTick, channel.VolEnvPoint, channel.VolEnvSlope,
          channel.VolEnvAcc,  channel.VolEnvValue, channel.VolEnvDone};
}

EnvelopeState PanningState(Channel& channel) {
  return {channel.PanEnvTick, channel.PanEnvPoint, channel.PanEnvSlope,
          channel.PanEnvAcc,  channel.PanEnvValue, channel.PanEnvDone};
}

// Change per tick, 16.16, along the segment from point `index` to the next; 0 when both lie on
// the same tick.
std::int32_t SegmentSlope(const EnvelopeShape& shape, std::int64_t index) {
  const std::int32_t ticks = shape.Tick(index + 1) - shape.Tick(index);
  if (ticks == 0) return 0;
  return (shape.Value(index + 1) - shape.Value(index)) * (1 << kAccShift) / ticks;
}

// The integer value of an accumulator, kept within 0..64 whatever the accumulator holds.
std::int32_t ValueOf(std::int32_t acc) { return std::clamp(acc >> kAccShift, 0, kEnvelopeTop); }

void Step(const EnvelopeShape& shape, const EnvelopeState& state, bool key_off) {
  if (state.Done) return;
  const std::int64_t point = state.Point;
  if (point >= 0 && point < shape.Count) {
    if (state.Tick != shape.Tick(point)) {
      state.Acc = Wrap32(std::int64_t{state.Acc} + state.Slope);
    } else {
      // Standing on a point: the loop jump comes before the sustain test.
      if ((shape.Type & kEnvelopeLoop) && point == shape.LoopEnd) {
        state.Point = static_cast<std::int32_t>(shape.LoopStart);
        state.Tick = shape.Tick(shape.LoopStart);
      }
      const std::int64_t c = state.Point;
      state.Value = shape.Value(c);
      if (c == std::int64_t{shape.Count} - 1) {
        state.Done = 1;
        return;
      }
      if ((shape.Type & kEnvelopeSustain) && c == shape.Sustain && !key_off) return;
      state.Point = Wrap32(c + 1);
      state.Acc = shape.Value(c) << kAccShift;
      state.Slope = SegmentSlope(shape, c);
    }
  }
  state.Value = ValueOf(state.Acc);
  state.Tick = Wrap32(std::int64_t{state.Tick} + 1);
}

}  // namespace

void StepEnvelope(Channel& channel, const Instrument& instrument, EnvelopeKind which) {
  if (which == EnvelopeKind::kVolume) {
    channel.Flags |= kVolumeChanged;
    Step(VolumeShape(instrument), VolumeState(channel), channel.KeyOff != 0);
  } else {
    channel.Flags |= kPanningChanged;
    Step(PanningShape(instrument), PanningState(channel), channel.KeyOff != 0);
  }
}

void SeekVolumeEnvelope(Channel& channel, const Instrument& instrument, std::uint32_t position) {
  if (!(instrument.VolumeType & kEnvelopeOn)) return;
  const EnvelopeShape shape = VolumeShape(instrument);
  if (shape.Count == 0) return;
  const std::int64_t last = std::int64_t{shape.Count} - 1;
  std::int64_t k = 0;
  while (k < last && position > static_cast<std::uint32_t>(shape.Tick(k + 1))) ++k;
  if (k == last) {
    channel.VolEnvDone = 1;
    channel.VolEnvValue = shape.Value(last);
    return;
  }
  channel.VolEnvDone = 0;
  channel.VolEnvTick = static_cast<std::int32_t>(position);
  channel.VolEnvSlope = SegmentSlope(shape, k);
  channel.VolEnvAcc = Wrap32((std::int64_t{position} - shape.Tick(k)) * channel.VolEnvSlope +
                             (std::int64_t{shape.Value(k)} << kAccShift));
  channel.VolEnvValue = ValueOf(channel.VolEnvAcc);
  channel.VolEnvPoint = static_cast<std::int32_t>(k + 1);
}

}  // namespace player
