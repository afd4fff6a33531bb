// The title song as its generator composes it: each pattern a grid of cells, each instrument
// one 8-bit sample or none, envelopes as lists of points; and their translation into the XM
// writer's structures, which turn them into the module's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "xm_writer.h"

namespace tools {

struct SongPattern {
  SongPattern(int rows, int channels)
      : Rows(rows), Channels(channels), Cells(static_cast<std::size_t>(rows * channels)) {}
  XmCell& At(int row, int channel) { return Cells.at(static_cast<std::size_t>(row * Channels + channel)); }
  const XmCell& At(int row, int channel) const { return Cells.at(static_cast<std::size_t>(row * Channels + channel)); }

  int Rows;
  int Channels;
  std::vector<XmCell> Cells;  // row by row
};

// Up to 12 points of (tick, value); on with two points or more, with a sustain point and a loop
// where they are given.
struct SongEnvelope {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> Points;
  int Sustain = -1;  // point index, -1 for none
  int LoopStart = -1;
  int LoopEnd = -1;
};

struct SongInstrument {
  std::string Name;
  std::optional<XmSample> Sample;  // 8-bit; every note plays it
  SongEnvelope Volume;
  SongEnvelope Panning;
  std::uint8_t VibratoType = 0;
  std::uint8_t VibratoSweep = 0;
  std::uint8_t VibratoDepth = 0;
  std::uint8_t VibratoRate = 0;
  std::uint16_t Fadeout = 0;
};

// The pattern and the instrument as the XM writer takes them.
XmPattern ToXmPattern(const SongPattern& pattern);
XmInstrument ToXmInstrument(const SongInstrument& instrument);

}  // namespace tools
