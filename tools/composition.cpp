// Translates the title song's patterns and instruments into the XM writer's structures.
#include "composition.h"

#include <algorithm>
#include <array>

namespace tools {
namespace {

// The points (the first 12), their count, and the type byte's bits: on (1), sustain (2) and
// loop (4); point indexes of -1 are written as 0.
void SetEnvelope(const SongEnvelope& envelope, std::array<XmEnvelopePoint, 12>& points, std::uint8_t& count,
                 std::uint8_t& sustain, std::uint8_t& loop_start, std::uint8_t& loop_end, std::uint8_t& type) {
  for (std::size_t p = 0; p < points.size() && p < envelope.Points.size(); ++p) {
    points[p] = {envelope.Points[p].first, envelope.Points[p].second};
  }
  const auto index = [](int i) { return static_cast<std::uint8_t>(std::max(i, 0)); };
  count = static_cast<std::uint8_t>(envelope.Points.size());
  sustain = index(envelope.Sustain);
  loop_start = index(envelope.LoopStart);
  loop_end = index(envelope.LoopEnd);
  type = envelope.Points.size() < 2
             ? 0
             : static_cast<std::uint8_t>(1 | (envelope.Sustain >= 0 ? 2 : 0) | (envelope.LoopStart >= 0 ? 4 : 0));
}

}  // namespace

XmPattern ToXmPattern(const SongPattern& pattern) {
  XmPattern out;
  out.Rows = static_cast<std::uint16_t>(pattern.Rows);
  out.Cells = pattern.Cells;
  return out;
}

// Every note plays sample 0: the key map stays all zeros.
XmInstrument ToXmInstrument(const SongInstrument& instrument) {
  XmInstrument out;
  out.Name = instrument.Name;
  if (instrument.Sample) out.Samples.push_back(*instrument.Sample);
  SetEnvelope(instrument.Volume, out.VolumeEnvelope, out.VolumePoints, out.VolumeSustain, out.VolumeLoopStart,
              out.VolumeLoopEnd, out.VolumeType);
  SetEnvelope(instrument.Panning, out.PanningEnvelope, out.PanningPoints, out.PanningSustain, out.PanningLoopStart,
              out.PanningLoopEnd, out.PanningType);
  out.VibratoType = instrument.VibratoType;
  out.VibratoSweep = instrument.VibratoSweep;
  out.VibratoDepth = instrument.VibratoDepth;
  out.VibratoRate = instrument.VibratoRate;
  out.Fadeout = instrument.Fadeout;
  return out;
}

}  // namespace tools
