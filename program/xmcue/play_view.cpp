// Drawing the live view into cells at any size, and sending the terminal only what changed.
#include "program/xmcue/play_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "platform/cp437.h"
#include "program/xmcue/play_keys.h"

namespace xmcue {
namespace {

// Console colours: bits 0-2 blue, green, red; bit 3 bright; the high nibble the background.
constexpr std::uint8_t kGrey = 0x07;
constexpr std::uint8_t kDarkGrey = 0x08;
constexpr std::uint8_t kGreen = 0x0A;
constexpr std::uint8_t kCyan = 0x0B;
constexpr std::uint8_t kRed = 0x0C;
constexpr std::uint8_t kYellow = 0x0E;
constexpr std::uint8_t kWhite = 0x0F;
constexpr std::uint8_t kOnBlue = 0x10;  // added to a colour: the row playing now

// Code page 437 glyphs, and the ASCII a plain view shows for each.
constexpr std::uint8_t kFullBlock = 0xDB;
constexpr std::uint8_t kLightShade = 0xB0;
constexpr std::uint8_t kVerticalLine = 0xB3;
constexpr std::uint8_t kRightPointer = 0x10;
constexpr std::uint8_t kMiddleDot = 0xFA;

std::uint8_t PlainGlyph(std::uint8_t glyph) {
  switch (glyph) {
    case kFullBlock: return '#';
    case kLightShade: return '-';
    case kVerticalLine: return '|';
    case kRightPointer: return '>';
    case kMiddleDot: return '.';
    default: return glyph < 0x20 || glyph >= 0x80 ? '?' : glyph;
  }
}

// The level meters span this many decibels below full scale.
constexpr double kMeterRange = 48.0;

// Below these sizes the view shrinks to its compact form.
constexpr int kFullViewWidth = 30;
constexpr int kFullViewHeight = 12;

class Canvas {
 public:
  Canvas(int width, int height, bool plain) : grid_(width, height, platform::CharCell{' ', kGrey}), plain_(plain) {}

  // Writes UTF-8 text from column x on, clipped to the grid; returns the column after it.
  // Characters beyond ASCII show as one '?' each.
  int Text(int x, int y, std::string_view text, std::uint8_t colour) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x80 && c < 0xC0) continue;  // continuation byte
      Glyph(x++, y, c >= 0x80 || c < 0x20 ? '?' : c, colour);
    }
    return x;
  }
  // Writes a stored name or title: its bytes are code page 437 glyphs.
  int Name(int x, int y, std::string_view stored, std::uint8_t colour) {
    for (const char c : stored) Glyph(x++, y, static_cast<std::uint8_t>(c), colour);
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
  int Height() const { return grid_.Height(); }
  bool Plain() const { return plain_; }

 private:
  platform::CellGrid grid_;
  bool plain_;
};

double MeterPart(std::uint32_t level) {
  if (level == 0) return 0;
  const double decibels = 20 * std::log10(static_cast<double>(level) / 32767.0);
  return std::clamp((decibels + kMeterRange) / kMeterRange, 0.0, 1.0);
}

// A stored name up to its first zero, trailing spaces left out.
std::string_view StoredName(std::string_view stored) {
  stored = stored.substr(0, std::min(stored.find('\0'), stored.size()));
  const std::size_t end = stored.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : stored.substr(0, end + 1);
}

const char* StatusWord(PlayStatus status) {
  return status == PlayStatus::kPaused ? "Paused" : status == PlayStatus::kEnding ? "Ending" : "Playing";
}

std::uint8_t StatusColour(PlayStatus status) { return status == PlayStatus::kPaused ? kRed : kGreen; }

bool Muted(const PlayViewModel& m, std::uint32_t channel) {
  return channel < 64 && (m.MutedChannels >> channel & 1) != 0;
}

// The rows around the one playing, one column of cells per channel under its meter, from row
// `top` to `bottom` (exclusive).
void DrawPattern(Canvas& c, const PlayViewModel& m, int top, int bottom) {
  if (m.Song == nullptr || bottom - top < 2 || m.Channels == 0) return;
  constexpr int kRowLabel = 5;  // the pointer, three digits and a space
  const int room = c.Width() - kRowLabel;
  int cell = FullCellWidth(m.Format);
  for (const int width : {cell, 6, 3}) {
    cell = width;
    if (static_cast<int>(m.Channels) * (width + 1) <= room) break;
  }
  const int shown = std::clamp(room / (cell + 1), 0, static_cast<int>(m.Channels));

  // The channel meters, or "muted".
  for (int ch = 0; ch < shown; ++ch) {
    const int x = kRowLabel + 1 + ch * (cell + 1);
    const std::string number = std::to_string(ch + 1);
    const int after = c.Text(x, top, number, Muted(m, ch) ? kRed : kWhite);
    const int meter = cell - static_cast<int>(number.size()) - 1;
    if (Muted(m, ch)) {
      c.Text(after + 1, top, std::string_view("muted").substr(0, std::max(meter, 1)), kRed);
    } else if (meter > 0) {
      const std::uint32_t level = ch < static_cast<int>(m.ChannelLevels.size()) ? m.ChannelLevels[ch] : 0;
      c.Bar(after + 1, top, meter, level / 127.0, kGreen);
    }
  }
  if (shown < static_cast<int>(m.Channels)) c.Text(0, top, "+" + std::to_string(m.Channels - shown), kDarkGrey);

  const std::int32_t pattern = XmcueOrderPattern(m.Song, m.Order);
  const std::int32_t pattern_rows = pattern >= 0 ? XmcuePatternRows(m.Song, static_cast<std::uint32_t>(pattern)) : 0;
  const int rows = bottom - top - 1;
  const int middle = top + 1 + rows / 2;
  for (int y = top + 1; y < bottom; ++y) {
    const long row = static_cast<long>(m.Row) + (y - middle);
    if (row < 0 || row >= pattern_rows) continue;
    const bool now = y == middle;
    const std::uint8_t tint = now ? kOnBlue : 0;
    if (now) {
      for (int x = 0; x < kRowLabel + shown * (cell + 1); ++x) c.Glyph(x, y, ' ', kGrey + kOnBlue);
      c.Glyph(0, y, kRightPointer, kYellow + kOnBlue);
    }
    char label[24];
    std::snprintf(label, sizeof label, "%3ld", row);
    c.Text(1, y, label, static_cast<std::uint8_t>((row % 4 == 0 ? kCyan : kDarkGrey) + tint));
    for (int ch = 0; ch < shown; ++ch) {
      const int x = kRowLabel + ch * (cell + 1);
      c.Glyph(x, y, kVerticalLine, static_cast<std::uint8_t>(kDarkGrey + tint));
      XmcueCell stored{};
      XmcueGetCell(m.Song, static_cast<std::uint32_t>(pattern), static_cast<std::uint32_t>(row),
                   static_cast<std::uint32_t>(ch), &stored);
      const std::uint8_t colour = Muted(m, ch) ? kDarkGrey : now ? kWhite : kGrey;
      c.Text(x + 1, y, FormatCell(stored, cell, m.Format), static_cast<std::uint8_t>(colour + tint));
    }
  }
}

// The instruments with their samples' names, in as many columns as fit; an IT's instruments
// share the song's samples, which follow them with their numbers.
void DrawNames(Canvas& c, const PlayViewModel& m, int top, int bottom) {
  if (m.Song == nullptr || bottom <= top) return;
  XmcueInfo info{};
  XmcueGetInfo(m.Song, &info);
  constexpr int kColumn = 28;
  int x = 1;
  int y = top;
  const auto line = [&](std::string_view number, std::string_view name, std::uint8_t colour) {
    if (y >= bottom) {
      y = top;
      x += kColumn;
    }
    c.Text(x, y, number, kDarkGrey);
    c.Name(x + 4, y, name, colour);
    ++y;
  };
  // Numbered as the cells show them: in decimal for an S3M or an IT.
  const bool decimal = m.Format == XmcueFormatS3m || m.Format == XmcueFormatIt;
  const bool shared = m.Format == XmcueFormatIt;
  const auto number = [&](std::uint32_t n) {
    char text[12];
    std::snprintf(text, sizeof text, decimal ? "%02u" : "%02X", static_cast<unsigned>(n));
    return std::string(text);
  };
  c.Text(1, top, info.Instruments == 0 ? "(no instruments)" : "", kDarkGrey);
  for (std::uint32_t i = 1; i <= info.Instruments && x < c.Width(); ++i) {
    line(number(i), StoredName(XmcueInstrumentName(m.Song, i)), kWhite);
    if (shared) continue;
    for (std::uint32_t k = 1; k <= XmcueSampleCount(m.Song, i); ++k) {
      const std::string_view name = StoredName(XmcueSampleName(m.Song, i, k));
      if (!name.empty()) line("", name, kGrey);
    }
  }
  for (std::uint32_t k = 1; shared && info.Instruments > 0 && k <= XmcueSampleCount(m.Song, 1) && x < c.Width(); ++k) {
    const std::string_view name = StoredName(XmcueSampleName(m.Song, 1, k));
    if (!name.empty()) line(number(k), name, kGrey);
  }
}

void DrawHelp(Canvas& c, int top, int bottom) {
  int y = top;
  for (const PlayKey& key : PlayKeys()) {
    if (y >= bottom) break;
    c.Text(c.Text(1, y, key.Keys, kWhite), y,
           std::string(std::max<int>(1, 13 - static_cast<int>(key.Keys.size())), ' '), kGrey);
    c.Text(14, y++, key.Does, kGrey);
  }
}

void DrawPanel(Canvas& c, const PlayViewModel& m, int top, int bottom) {
  switch (m.Panel) {
    case PlayPanel::kPattern: DrawPattern(c, m, top, bottom); break;
    case PlayPanel::kNames: DrawNames(c, m, top, bottom); break;
    case PlayPanel::kHelp: DrawHelp(c, top, bottom); break;
  }
}

std::string Fraction(std::uint32_t a, std::uint32_t b) { return std::to_string(a) + "/" + std::to_string(b); }

// The one-line status of a small window: state, time, position, volume, then the title.
void DrawStatusLine(Canvas& c, const PlayViewModel& m, int y) {
  int x = c.Text(0, y, StatusWord(m.Status), StatusColour(m.Status));
  x = c.Text(x + 1, y, FormatMs(m.ElapsedMs) + "/" + FormatMs(m.PassMs), kWhite);
  x = c.Text(x + 1, y, Fraction(m.Order, m.SongLength) + ":" + std::to_string(m.Row), kGrey);
  x = c.Text(x + 1, y, "V" + std::to_string(m.Volume), kGrey);
  if (m.Looping) x = c.Text(x + 1, y, "L", kCyan);
  c.Name(x + 2, y, StoredName(m.Title), kYellow);
}

void DrawCompact(Canvas& c, const PlayViewModel& m) {
  DrawStatusLine(c, m, 0);
  if (c.Height() < 2) return;
  int x = c.Text(0, 1, m.FileName, kWhite);
  if (m.FileCount > 1) c.Text(x + 1, 1, "(" + Fraction(m.FileNumber, m.FileCount) + ")", kGrey);
  if (c.Height() < 3) return;
  c.Bar(0, 2, c.Width(), m.Progress, kCyan);
  if (c.Height() < 5) return;
  DrawPanel(c, m, 3, c.Height());
}

void DrawFull(Canvas& c, const PlayViewModel& m) {
  const int bar_width = std::max(10, std::min(c.Width(), 80) - 12);

  int x = c.Text(1, 0, "xmcue", kCyan);
  x = c.Text(x + 2, 0, m.FileName, kWhite);
  if (m.FileCount > 1)
    c.Text(x + 2, 0, "(" + std::to_string(m.FileNumber) + " of " + std::to_string(m.FileCount) + ")", kGrey);
  const std::string_view title = StoredName(m.Title);
  x = title.empty() ? c.Text(1, 1, "(no title)", kDarkGrey) : c.Name(1, 1, title, kYellow);
  if (const std::string_view tracker = StoredName(m.TrackerName); !tracker.empty()) {
    c.Text(c.Name(c.Text(x + 3, 1, "(", kDarkGrey), 1, tracker, kDarkGrey), 1, ")", kDarkGrey);
  }

  x = c.Text(1, 2, "Channels ", kGrey);
  x = c.Text(x, 2, std::to_string(m.Channels), kWhite);
  x = c.Text(x + 3, 2, "Order ", kGrey);
  x = c.Text(x, 2, Fraction(m.Order, m.SongLength), kWhite);
  x = c.Text(x + 3, 2, "Row ", kGrey);
  x = c.Text(x, 2, Fraction(m.Row, m.PatternRows), kWhite);
  x = c.Text(x + 3, 2, "Pattern ", kGrey);
  x = c.Text(x, 2, std::to_string(m.Pattern), kWhite);
  x = c.Text(x + 3, 2, "Speed ", kGrey);
  x = c.Text(x, 2, std::to_string(m.Speed), kWhite);
  x = c.Text(x + 3, 2, "Tempo ", kGrey);
  c.Text(x, 2, std::to_string(m.Tempo), kWhite);

  x = c.Text(1, 3, "Time ", kGrey);
  x = c.Text(x, 3, FormatMs(m.ElapsedMs), kWhite);
  c.Text(x, 3, " / " + FormatMs(m.PassMs) + (m.Looping ? "  (repeating)" : ""), kGrey);
  c.Bar(1, 4, bar_width, m.Progress, kCyan);
  c.Text(2 + bar_width, 4, std::to_string(static_cast<int>(std::clamp(m.Progress, 0.0, 1.0) * 100)) + "%", kGrey);

  x = c.Text(1, 5, "Volume ", kGrey);
  x = c.Text(x, 5, std::to_string(m.Volume) + "/25", kWhite);
  x = c.Text(x + 4, 5, StatusWord(m.Status), StatusColour(m.Status));
  const auto active =
      std::count_if(m.ChannelLevels.begin(), m.ChannelLevels.end(), [](std::uint8_t l) { return l > 0; });
  x = c.Text(std::max(x + 4, 26), 5, "Active ", kGrey);
  x = c.Text(x, 5, std::to_string(active), kWhite);
  const int meter = std::min(12, (c.Width() - x - 10) / 2);
  if (meter >= 4) {
    c.Text(x + 3, 5, "L", kGrey);
    c.Bar(x + 5, 5, meter, MeterPart(m.LevelLeft), kGreen);
    c.Text(x + 6 + meter, 5, "R", kGrey);
    c.Bar(x + 8 + meter, 5, meter, MeterPart(m.LevelRight), kGreen);
  }

  DrawPanel(c, m, 7, c.Height() - 1);

  const int hint = c.Height() - 1;
  x = c.Text(1, hint, "space", kWhite);
  x = c.Text(x, hint, " pause  ", kDarkGrey);
  x = c.Text(x, hint, "i", kWhite);
  x = c.Text(x, hint, " names  ", kDarkGrey);
  x = c.Text(x, hint, "?", kWhite);
  x = c.Text(x, hint, " keys  ", kDarkGrey);
  x = c.Text(x, hint, "q", kWhite);
  c.Text(x, hint, " quit", kDarkGrey);
}

// Two decimal digits, "00".."99".
std::string Decimal(int value) { return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)}; }

// An IT's volume column as Impulse Tracker shows it, three characters wide: a volume " 64", a
// panning "P32", a command's letter and its value " A5" (A..F from 65, G and H from 193),
// "..." when empty.
std::string ItVolumeColumn(std::uint8_t volume) {
  if (volume <= 64) return " " + Decimal(volume);
  if (volume >= 128 && volume <= 192) return "P" + Decimal(volume - 128);
  if (volume >= 65 && volume <= 124) {
    return {' ', static_cast<char>('A' + (volume - 65) / 10), static_cast<char>('0' + (volume - 65) % 10)};
  }
  if (volume >= 193 && volume <= 212) {
    return {' ', static_cast<char>('G' + (volume - 193) / 10), static_cast<char>('0' + (volume - 193) % 10)};
  }
  return "...";
}

}  // namespace

std::string FormatMs(std::uint64_t ms) {
  const std::uint64_t seconds = ms / 1000;
  std::string text = std::to_string(seconds / 60) + ":";
  if (seconds % 60 < 10) text += '0';
  return text + std::to_string(seconds % 60);
}

int FullCellWidth(std::uint32_t format) { return format == XmcueFormatIt ? 14 : 13; }

std::string FormatCell(const XmcueCell& cell, int width, std::uint32_t format) {
  static constexpr std::array<const char*, 12> kNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                         "F#", "G-", "G#", "A-", "A#", "B-"};
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Scream Tracker and Impulse Tracker count instruments in decimal and name commands by letters.
  const bool lettered = format == XmcueFormatS3m || format == XmcueFormatIt;
  std::string text;
  if (cell.Note == 0)
    text = "...";
  else if (format == XmcueFormatIt && cell.Note > 120)
    text = cell.Note == XmcueItNoteOff ? "===" : cell.Note == XmcueItNoteCut ? "^^^" : "~~~";
  else if (format != XmcueFormatIt && cell.Note >= XmcueKeyOffNote)
    text = format == XmcueFormatS3m ? "^^^" : "===";
  else
    text = std::string(kNames[(cell.Note - 1) % 12]) + static_cast<char>('0' + (cell.Note - 1) / 12);
  if (width < 6) return text;

  text += ' ';
  if (cell.Instrument == 0)
    text += "..";
  else if (lettered && cell.Instrument < 100)
    text += Decimal(cell.Instrument);
  else
    text += {kHex[cell.Instrument >> 4], kHex[cell.Instrument & 15]};
  if (width < 13) return text;

  // The volume column: a volume 00..40, or a command's symbol and its value.
  static constexpr char kVolumeCommands[] = "-+DUSVPLRM";  // 6x..Fx
  const std::uint8_t volume = cell.Volume;
  text += ' ';
  if (format == XmcueFormatIt)
    text += ItVolumeColumn(volume);
  else if (volume >= 0x10 && volume <= 0x50 && format == XmcueFormatS3m)  // in decimal, as Scream Tracker shows it
    text += Decimal(volume - 0x10);
  else if (volume >= 0x10 && volume <= 0x50)
    text += {kHex[(volume - 0x10) >> 4], kHex[(volume - 0x10) & 15]};
  else if (volume >= 0x60)
    text += {kVolumeCommands[(volume >> 4) - 6], kHex[volume & 15]};
  else
    text += "..";

  text += ' ';
  if (cell.Effect == 0 && cell.Parameter == 0) return text + "...";
  // Scream Tracker and Impulse Tracker name their commands by letters from A; the others by a
  // hex digit, then G on.
  const char command = lettered
                           ? (cell.Effect >= 1 && cell.Effect <= 26 ? static_cast<char>('A' + cell.Effect - 1) : '.')
                       : cell.Effect < 16                ? kHex[cell.Effect]
                       : cell.Effect <= 16 + ('Z' - 'G') ? static_cast<char>('G' + cell.Effect - 16)
                                                         : '?';
  return text + command + kHex[cell.Parameter >> 4] + kHex[cell.Parameter & 15];
}

std::string Cp437Text(std::string_view stored) {
  std::string text;
  for (const char c : StoredName(stored)) platform::AppendCp437Glyph(text, static_cast<std::uint8_t>(c));
  return text;
}

platform::CellGrid DrawPlayView(const PlayViewModel& m, int width, int height) {
  Canvas c(width, height, m.Plain);
  if (width >= kFullViewWidth && height >= kFullViewHeight)
    DrawFull(c, m);
  else
    DrawCompact(c, m);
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
