// A small XM module built while compiling, so that the embedding example needs no file: two
// channels, one 32-row pattern, one instrument made of a single cycle of a triangle wave. A
// program of your own embeds its .xm file's bytes instead (as written by `xxd -i song.xm`).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tune {

constexpr int kRows = 32;
constexpr int kChannels = 2;
// One note per row and channel, 0 for none. Note 49 (C-4) plays the wave's 32 frames at 8363 Hz,
// which is about middle C; 12 notes make an octave.
constexpr std::uint8_t kNotes[kRows][kChannels] = {{61, 37}, {0, 0}, {65, 0}, {0, 0}, {68, 0}, {0, 0}, {65, 0}, {0, 0},
                                                   {66, 42}, {0, 0}, {70, 0}, {0, 0}, {68, 0}, {0, 0}, {0, 0},  {0, 0},
                                                   {65, 34}, {0, 0}, {68, 0}, {0, 0}, {73, 0}, {0, 0}, {68, 0}, {0, 0},
                                                   {66, 32}, {0, 0}, {63, 0}, {0, 0}, {61, 0}, {0, 0}, {0, 0},  {0, 0}};
constexpr std::uint32_t kWaveFrames = 32;

// A cell with a note is stored as a mask byte, the note and instrument 1; an empty cell as the
// mask byte alone.
constexpr std::size_t PatternBytes() {
  std::size_t bytes = 0;
  for (const auto& row : kNotes) {
    for (std::uint8_t note : row) bytes += note != 0 ? 3 : 1;
  }
  return bytes;
}

constexpr std::size_t kModuleHeaderBytes = 336;
constexpr std::size_t kPatternHeaderBytes = 9;
constexpr std::size_t kInstrumentHeaderBytes = 263;
constexpr std::size_t kSampleHeaderBytes = 40;
constexpr std::size_t kSize = kModuleHeaderBytes + kPatternHeaderBytes + PatternBytes() + kInstrumentHeaderBytes +
                              kSampleHeaderBytes + kWaveFrames;

// The module's bytes, written front to back; all numbers are little-endian.
struct Image {
  std::array<std::uint8_t, kSize> Bytes{};
  std::size_t At = 0;

  constexpr void Byte(unsigned value) { Bytes[At++] = static_cast<std::uint8_t>(value); }
  constexpr void Word(unsigned value) { Byte(value & 0xFF), Byte(value >> 8); }
  constexpr void Long(unsigned value) { Word(value & 0xFFFF), Word(value >> 16); }
  constexpr void Text(std::string_view text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) Byte(i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
  }
};

constexpr std::array<std::uint8_t, kSize> Build() {
  Image m;
  // Module header; the header size counts from its own field to the end of the order table.
  m.Text("Extended Module: ", 17);
  m.Text("xmcue example tune", 20);
  m.Byte(0x1A);
  m.Text("xmcue examples", 20);
  m.Word(0x0104);  // format version 1.04
  m.Long(276);     // header size
  m.Word(1);       // song length: one order position
  m.Word(0);       // restart position
  m.Word(kChannels);
  m.Word(1);    // patterns
  m.Word(1);    // instruments
  m.Word(1);    // linear frequency table
  m.Word(6);    // ticks per row
  m.Word(125);  // beats per minute
  m.At += 256;  // order table: pattern 0 at position 0

  m.Long(kPatternHeaderBytes);
  m.Byte(0);  // packing type
  m.Word(kRows);
  m.Word(PatternBytes());
  for (const auto& row : kNotes) {
    for (std::uint8_t note : row) {
      if (note == 0) {
        m.Byte(0x80);
      } else {
        m.Byte(0x83), m.Byte(note), m.Byte(1);
      }
    }
  }

  // The instrument: its one sample for every note, and a volume envelope that plucks each note
  // and lets it die away over 48 ticks.
  const std::size_t instrument = m.At;
  m.Long(kInstrumentHeaderBytes);
  m.Text("triangle", 22);
  m.Byte(0);  // type
  m.Word(1);  // samples
  m.Long(kSampleHeaderBytes);
  m.At += 96;                                                       // keymap: sample 0 for every note
  constexpr unsigned kEnvelope[][2] = {{0, 64}, {6, 40}, {48, 0}};  // tick, volume
  for (const auto& point : kEnvelope) m.Word(point[0]), m.Word(point[1]);
  m.At = instrument + 225;
  m.Byte(3);  // volume envelope points
  m.At = instrument + 233;
  m.Byte(1);  // volume envelope on
  m.At = instrument + kInstrumentHeaderBytes;

  // The sample: 8-bit frames looped forward, volume 48 of 64, panned to the centre.
  m.Long(kWaveFrames);  // length
  m.Long(0);            // loop start
  m.Long(kWaveFrames);  // loop length
  m.Byte(48);           // volume
  m.Byte(0);            // finetune
  m.Byte(1);            // forward loop, 8-bit
  m.Byte(128);          // panning
  m.Byte(0);            // relative note
  m.Byte(0);            // reserved
  m.Text("triangle", 22);
  // One cycle of the wave, stored as the difference of each frame from the one before.
  int previous = 0;
  for (int i = 0; i < static_cast<int>(kWaveFrames); ++i) {
    const int value = i < 16 ? -120 + 15 * i : 120 - 15 * (i - 16);
    m.Byte(static_cast<std::uint8_t>(value - previous));
    previous = value;
  }
  return m.Bytes;
}

inline constexpr std::array<std::uint8_t, kSize> kBytes = Build();

}  // namespace tune
