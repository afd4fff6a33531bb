// Drawing the live view into cells and sending the terminal only what changed.
#include "program/xmcue/play_view.h"

#include <algorithm>
#include <cmath>

namespace xmcue {
namespace {

// Console colours: bits 0-2 blue, green, red; bit 3 bright.
constexpr std::uint8_t kGrey = 0x07;
constexpr std::uint8_t kDarkGrey = 0x08;
constexpr std::uint8_t kGreen = 0x0A;
constexpr std::uint8_t kCyan = 0x0B;
constexpr std::uint8_t kRed = 0x0C;
constexpr std::uint8_t kYellow = 0x0E;
constexpr std::uint8_t kWhite = 0x0F;

// Code page 437 glyphs.
constexpr std::uint8_t kFullBlock = 0xDB;
constexpr std::uint8_t kLightShade = 0xB0;
constexpr std::uint8_t kLeftArrow = 0x1B;
constexpr std::uint8_t kRightArrow = 0x1A;

// The level meters span this many decibels below full scale.
constexpr double kMeterRange = 48.0;

// The ASCII stand-in of a glyph for a plain view.
std::uint8_t PlainGlyph(std::uint8_t glyph) {
  switch (glyph) {
    case kFullBlock: return '#';
    case kLightShade: return '-';
    case kLeftArrow: return '<';
    case kRightArrow: return '>';
    default: return glyph < 0x80 ? glyph : '?';
  }
}

class Canvas {
 public:
  Canvas(int width, int height, bool plain) : grid_(width, height, platform::CharCell{' ', kGrey}), plain_(plain) {}

  // Writes text from column x on, clipped to the grid; returns the column after it. Bytes of
  // UTF-8 text beyond ASCII show as one '?' per character.
  int Text(int x, int y, std::string_view text, std::uint8_t colour) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x80 && c < 0xC0) continue;  // continuation byte
      Glyph(x++, y, c >= 0x80 || c < 0x20 ? '?' : c, colour);
    }
    return x;
  }
  void Glyph(int x, int y, std::uint8_t glyph, std::uint8_t colour) {
    if (!grid_.Contains(x, y)) return;
    grid_.At(x, y) = plain_ ? platform::CharCell{PlainGlyph(glyph), kGrey} : platform::CharCell{glyph, colour};
  }
  // A bar of `width` cells, the first `part` (0..1) of it filled.
  void Bar(int x, int y, int width, double part, std::uint8_t colour) {
    const int filled = static_cast<int>(std::lround(std::clamp(part, 0.0, 1.0) * width));
    for (int i = 0; i < width; ++i) {
      Glyph(x + i, y, i < filled ? kFullBlock : kLightShade, i < filled ? colour : kDarkGrey);
    }
  }
  platform::CellGrid Take() { return std::move(grid_); }
  int Width() const { return grid_.Width(); }

 private:
  platform::CellGrid grid_;
  bool plain_;
};

double MeterPart(std::uint32_t level) {
  if (level == 0) return 0;
  const double decibels = 20 * std::log10(static_cast<double>(level) / 32767.0);
  return std::clamp((decibels + kMeterRange) / kMeterRange, 0.0, 1.0);
}

}  // namespace

std::string FormatMs(std::uint64_t ms) {
  const std::uint64_t seconds = ms / 1000;
  std::string text = std::to_string(seconds / 60) + ":";
  if (seconds % 60 < 10) text += '0';
  return text + std::to_string(seconds % 60);
}

platform::CellGrid DrawPlayView(const PlayViewModel& m, int width, int height) {
  Canvas c(width, height, m.Plain);
  const int bar_width = std::max(10, std::min(width, 80) - 12);

  int x = c.Text(1, 0, "xmcue", kCyan);
  x = c.Text(x + 2, 0, m.FileName, kWhite);
  if (m.FileCount > 1) c.Text(x + 2, 0, "(" + std::to_string(m.FileNumber) + " of " + std::to_string(m.FileCount) + ")", kGrey);
  c.Text(1, 1, m.Title.empty() ? "(no title)" : m.Title, m.Title.empty() ? kDarkGrey : kYellow);

  x = c.Text(1, 3, "Channels ", kGrey);
  x = c.Text(x, 3, std::to_string(m.Channels), kWhite);
  x = c.Text(x + 3, 3, "Order ", kGrey);
  x = c.Text(x, 3, std::to_string(m.Order) + "/" + std::to_string(m.SongLength), kWhite);
  x = c.Text(x + 3, 3, "Row ", kGrey);
  c.Text(x, 3, std::to_string(m.Row) + "/" + std::to_string(m.PatternRows), kWhite);

  x = c.Text(1, 4, "Time ", kGrey);
  x = c.Text(x, 4, FormatMs(m.ElapsedMs), kWhite);
  c.Text(x, 4, " / " + FormatMs(m.PassMs) + (m.Looping ? "  (repeating)" : ""), kGrey);
  c.Bar(1, 5, bar_width, m.Progress, kCyan);
  c.Text(2 + bar_width, 5, std::to_string(static_cast<int>(std::clamp(m.Progress, 0.0, 1.0) * 100)) + "%", kGrey);

  c.Text(1, 7, "L", kGrey);
  c.Bar(3, 7, bar_width - 2, MeterPart(m.LevelLeft), kGreen);
  c.Text(1, 8, "R", kGrey);
  c.Bar(3, 8, bar_width - 2, MeterPart(m.LevelRight), kGreen);

  x = c.Text(1, 10, "Volume ", kGrey);
  x = c.Text(x, 10, std::to_string(m.Volume) + "/25", kWhite);
  const char* status = m.Status == PlayStatus::kPaused ? "Paused" : m.Status == PlayStatus::kEnding ? "Ending" : "Playing";
  c.Text(x + 4, 10, status, m.Status == PlayStatus::kPaused ? kRed : kGreen);

  x = c.Text(1, 12, "space", kWhite);
  x = c.Text(x, 12, " pause  ", kDarkGrey);
  x = c.Text(x, 12, "+ -", kWhite);
  x = c.Text(x, 12, " volume  ", kDarkGrey);
  c.Glyph(x++, 12, kLeftArrow, kWhite);
  c.Glyph(x++, 12, kRightArrow, kWhite);
  x = c.Text(x, 12, " order  ", kDarkGrey);
  x = c.Text(x, 12, "n", kWhite);
  x = c.Text(x, 12, " next  ", kDarkGrey);
  x = c.Text(x, 12, "q", kWhite);
  c.Text(x, 12, " quit", kDarkGrey);
  return c.Take();
}

PlayScreen::PlayScreen(bool plain) { renderer_.SetColours(!plain); }

std::string PlayScreen::Update(const platform::CellGrid& frame) {
  std::string out;
  const platform::CellGrid& shown = renderer_.Grid();
  if (!started_ || shown.Width() != frame.Width() || shown.Height() != frame.Height()) {
    // A new or resized screen: clear it and start from a blank shadow.
    out = "\x1b[0m\x1b[H\x1b[2J";
    renderer_.Reset(frame.Width(), frame.Height(), platform::Coord{0, 0});
    started_ = true;
  }
  for (int y = 0; y < frame.Height(); ++y) {
    for (int x = 0; x < frame.Width();) {
      if (frame.At(x, y) == renderer_.Grid().At(x, y)) {
        ++x;
        continue;
      }
      int end = x + 1;
      while (end < frame.Width() && !(frame.At(end, y) == renderer_.Grid().At(end, y))) ++end;
      renderer_.Write(x, y, &frame.At(x, y), end - x);
      x = end;
    }
  }
  return out + renderer_.TakeOutput();
}

}  // namespace xmcue
