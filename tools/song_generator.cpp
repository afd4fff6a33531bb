// song_generator: composes the title screen's song and writes it as an XM module and as a C++
// source that holds its bytes. The same bytes every run: nothing depends on time or chance.
//
//   song_generator OUT.xm OUT.cpp
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "composition.h"
#include "score.h"
#include "title_instruments.h"
#include "title_score.h"
#include "xm_writer.h"

namespace tools {
namespace {

// The module's figures, which the program and its tests rely on.
constexpr std::size_t kSongBytes = 28262;
// The crash cymbal length for the trial build. main measures how far that build's size lands from
// kSongBytes and rebuilds with a corrected length.
constexpr int kFirstCrashFrames = 3000;

// The song as XM bytes: version 0x0104 with linear frequencies, the writer's defaults.
std::vector<std::uint8_t> TitleSong(int crash_frames) {
  // Every field except the crash sample's length is fixed, so two calls with different
  // crash_frames differ only in that instrument's sample.
  XmModule module;
  module.Name = "Press Enter Softly";
  module.Tracker = "xmcue song_generator";
  module.Channels = kTitleChannels;
  module.Speed = 6;
  module.Tempo = 125;
  module.Restart = 0;
  module.Orders = kTitleOrders;
  for (const SongPattern& pattern : TitlePatterns()) module.Patterns.push_back(ToXmPattern(pattern));
  for (const SongInstrument& instrument : TitleInstruments(crash_frames)) {
    module.Instruments.push_back(ToXmInstrument(instrument));
  }
  return WriteXm(module).Bytes;
}

// Reads `size` little-endian bytes from `at`, starting with the highest byte so each shift makes
// room for the next. For example, bytes 0x04 0x01 at offset 58 give 0x0104. bytes.at throws
// std::out_of_range rather than reading past the end.
std::uint32_t Le(const std::vector<std::uint8_t>& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes.at(at + static_cast<std::size_t>(i));
  return value;
}

// Fail does not return, so the first figure that does not hold ends the generator.
void Expect(bool holds, const std::string& what) {
  if (!holds) Fail("the module is off: " + what);
}

// Reads the bytes back the way the player's loader walks them and checks every figure.
void CheckFigures(const std::vector<std::uint8_t>& bytes) {
  // The nine entries the song length promises; the other 247 of the 256 must be zero.
  static const std::vector<std::uint8_t> kOrders = {1, 0, 0, 2, 3, 0, 0, 4, 5};
  Expect(bytes.size() == kSongBytes, "size " + std::to_string(bytes.size()) + ", not " + std::to_string(kSongBytes));
  Expect(std::string(bytes.begin(), bytes.begin() + 17) == "Extended Module: ", "signature");
  Expect(bytes[37] == 0x1A, "byte 37");
  Expect(Le(bytes, 58, 2) == 0x0104, "version");
  // The header size counts from offset 60, so the first pattern header starts at 60 + 276 = 336.
  Expect(Le(bytes, 60, 4) == 276, "header size");
  Expect(Le(bytes, 64, 2) == 9, "song length");
  Expect(Le(bytes, 66, 2) == 0, "restart position");
  Expect(Le(bytes, 68, 2) == 18, "channels");
  Expect(Le(bytes, 70, 2) == 6, "patterns");
  Expect(Le(bytes, 72, 2) == 20, "instruments");
  Expect(Le(bytes, 74, 2) == 1, "flags");
  Expect(Le(bytes, 76, 2) == 6, "speed");
  Expect(Le(bytes, 78, 2) == 125, "tempo");
  for (std::size_t i = 0; i < 256; ++i) {
    Expect(bytes[80 + i] == (i < kOrders.size() ? kOrders[i] : 0), "order table entry " + std::to_string(i));
  }
  // The 20 title bytes from offset 17 must be printable ASCII or zero padding.
  for (std::size_t i = 17; i < 37; ++i) Expect(bytes[i] == 0 || (bytes[i] >= 0x20 && bytes[i] < 0x7F), "title text");

  std::size_t at = 336;
  for (int p = 0; p < 6; ++p) {
    // The header is 9 bytes long. The packing byte at +4 is not checked, the row count is at +5
    // and the packed data size is at +7.
    Expect(Le(bytes, at, 4) == 9 && Le(bytes, at + 5, 2) == 64, "pattern " + std::to_string(p) + " header");
    const std::size_t packed = Le(bytes, at + 7, 2);
    at += 9;
    // The packed size must be exactly what 64 x 18 cells take.
    std::size_t cursor = at;
    // 64 rows × 18 channels = 1152 cells. A byte with its high bit set is a mask: its low five
    // bits say which of note, instrument, volume, effect and parameter follow, one byte each. For
    // example, 0x83 means two bytes follow. Any other byte is the note itself, followed by the
    // four other bytes.
    for (int cell = 0; cell < 64 * 18; ++cell) {
      const std::uint8_t b = bytes.at(cursor++);
      if (b & 0x80) {
        for (int f = 0; f < 5; ++f) cursor += (b >> f) & 1;
      } else {
        cursor += 4;
      }
    }
    Expect(cursor - at == packed, "pattern " + std::to_string(p) + " packed size");
    // The next pattern header must begin right after this pattern's packed data.
    at = cursor;
  }
  int with_sample = 0;
  for (int i = 0; i < 20; ++i) {
    const std::size_t header = Le(bytes, at, 4);
    // The header size sits at +0 and the sample count at +27. An instrument without a sample is
    // just its 29-byte header. One with a sample has 263 bytes of header and declares a 40-byte
    // sample header at +29.
    const std::uint32_t samples = Le(bytes, at + 27, 2);
    Expect(samples <= 1, "instrument " + std::to_string(i + 1) + " sample count");
    if (samples == 0) {
      Expect(header == 29, "empty instrument header size");
      at += header;
      continue;
    }
    ++with_sample;
    Expect(header == 263 && Le(bytes, at + 29, 4) == 40, "instrument " + std::to_string(i + 1) + " header");
    at += header;
    const std::uint32_t length = Le(bytes, at, 4);
    const std::uint32_t loop_start = Le(bytes, at + 4, 4);
    const std::uint32_t loop_length = Le(bytes, at + 8, 4);
    const std::uint8_t type = bytes.at(at + 14);
    // Type bit 0x10 marks 16-bit data. Because only 8-bit data passes, a sample's length in bytes
    // equals its frame count.
    Expect((type & 0x10) == 0 && bytes.at(at + 17) == 0, "instrument " + std::to_string(i + 1) + " 8-bit data");
    Expect(length > 0 && loop_start + loop_length <= length, "instrument " + std::to_string(i + 1) + " loop");
    at += 40 + length;
  }
  Expect(with_sample == 18, "18 instruments with a sample");
  // No byte may follow the last sample's data.
  Expect(at == bytes.size(), "the module ends at its last sample");
}

bool WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Failures stick on the stream, so flush reports a failed open or write as false.
  return static_cast<bool>(out.flush());
}

std::string SourceText(const std::vector<std::uint8_t>& bytes) {
  std::string text =
      "// The title screen's song, written by tools/song_generator at build time; not for editing.\n"
      "#include \"program/title_song.h\"\n\n"
      "namespace program {\n\n"
      "const unsigned char TitleSong[kTitleSongBytes] = {\n";
  // The longest item, "    255,", takes 9 bytes with its terminator, which fits in 16.
  char number[16];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Twenty bytes per line: each line's first value is indented four spaces, and a newline
    // follows every 20th byte and the last one.
    std::snprintf(number, sizeof number, "%s%u,", i % 20 == 0 ? "    " : " ", bytes[i]);
    text += number;
    if (i % 20 == 19 || i + 1 == bytes.size()) text += '\n';
  }
  text += "};\n\n}  // namespace program\n";
  return text;
}

}  // namespace
}  // namespace tools

int main(int argc, char** argv) {
  using namespace tools;
  if (argc != 3) Fail("usage: song_generator OUT.xm OUT.cpp");

  // The crash cymbal's loop takes up whatever the rest leaves of the module's size.
  const std::size_t first = TitleSong(kFirstCrashFrames).size();
  // One more crash frame adds one byte to the module, so this length makes the second build
  // exactly kSongBytes. For example, a 28000-byte trial gives 3000 + 262 = 3262 frames.
  const long crash_frames = kFirstCrashFrames + static_cast<long>(kSongBytes) - static_cast<long>(first);
  if (crash_frames < 1024 || crash_frames > 8192) {
    Fail("no room for the crash cymbal: " + std::to_string(crash_frames) + " frames");
  }
  const std::vector<std::uint8_t> bytes = TitleSong(static_cast<int>(crash_frames));
  // Checked before anything is written, so a wrong module leaves no output files.
  CheckFigures(bytes);

  const std::string source = SourceText(bytes);
  // If the .xm file cannot be written, the .cpp file is not attempted.
  if (!WriteFile(argv[1], bytes.data(), bytes.size()) || !WriteFile(argv[2], source.data(), source.size())) {
    Fail("cannot write the song");
  }
  return 0;
}
