// The XM file as the title song's generator writes it: a module header, packed patterns, and
// instruments with one 8-bit sample each or none, in the layout the player's loader reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tools {

struct XmCell {
  std::uint8_t Note = 0;  // 1..96, 97 key off
  std::uint8_t Instrument = 0;
  std::uint8_t Volume = 0;  // the volume column byte
  std::uint8_t Effect = 0;
  std::uint8_t Parameter = 0;
};

inline constexpr std::uint8_t kKeyOff = 97;

struct XmPattern {
  XmPattern(int rows, int channels)
      : Rows(rows), Channels(channels), Cells(static_cast<std::size_t>(rows * channels)) {}
  XmCell& At(int row, int channel) { return Cells.at(static_cast<std::size_t>(row * Channels + channel)); }
  const XmCell& At(int row, int channel) const {
    return Cells.at(static_cast<std::size_t>(row * Channels + channel));
  }

  int Rows;
  int Channels;
  std::vector<XmCell> Cells;  // row by row
};

// Up to 12 points of (tick, value); the type byte's bits say on (1), sustain (2) and loop (4).
struct XmEnvelope {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> Points;
  int Sustain = -1;  // point index, -1 for none
  int LoopStart = -1;
  int LoopEnd = -1;
};

struct XmSample {
  std::string Name;
  std::vector<std::int8_t> Frames;
  bool Loop = false;  // forward loop over LoopStart .. LoopStart + LoopLength
  std::uint32_t LoopStart = 0;
  std::uint32_t LoopLength = 0;
  std::uint8_t Volume = 64;
  std::int8_t Finetune = 0;
  std::uint8_t Panning = 128;
  std::int8_t RelativeNote = 0;
};

struct XmInstrument {
  std::string Name;
  std::optional<XmSample> Sample;  // every note plays it
  XmEnvelope Volume;
  XmEnvelope Panning;
  std::uint8_t VibratoType = 0;
  std::uint8_t VibratoSweep = 0;
  std::uint8_t VibratoDepth = 0;
  std::uint8_t VibratoRate = 0;
  std::uint16_t Fadeout = 0;
};

struct XmModule {
  std::string Title;    // 20 bytes at most
  std::string Tracker;  // 20 bytes at most
  int Channels = 0;
  int Speed = 6;
  int Tempo = 125;
  int Restart = 0;
  std::vector<std::uint8_t> Orders;
  std::vector<XmPattern> Patterns;
  std::vector<XmInstrument> Instruments;
};

// The module as XM bytes: version 0x0104, header size 276, linear frequencies, patterns packed
// cell by cell, instrument headers of 263 bytes (29 without samples), 40-byte sample headers and
// 8-bit delta sample data.
std::vector<std::uint8_t> WriteXm(const XmModule& module);

// The bytes of one pattern's packed cells.
std::vector<std::uint8_t> PackCells(const XmPattern& pattern);

}  // namespace tools
