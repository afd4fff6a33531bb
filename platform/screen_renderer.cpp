// Turns cell writes, rectangle scrolls and cursor moves into terminal escape sequences.
#include "platform/screen_renderer.h"

#include <algorithm>
#include <vector>

#include "platform/cp437.h"

namespace platform {
namespace {

// Console colour bits are 1 blue, 2 green, 4 red; ANSI colour numbers are 1 red, 2 green, 4 blue.
int AnsiColour(int console_colour) {
  return ((console_colour & 1) << 2) | (console_colour & 2) | ((console_colour & 4) >> 2);
}

constexpr std::uint8_t kStartAttributes = 0x07;

}  // namespace

std::string SgrForAttributes(std::uint8_t attributes) {
  const int fg = attributes & 0x0F;
  const int bg = attributes >> 4;
  std::string sgr = std::to_string(((fg & 8) != 0 ? 90 : 30) + AnsiColour(fg));
  sgr += ';';
  sgr += bg == 0 ? std::string("49") : std::to_string(((bg & 8) != 0 ? 100 : 40) + AnsiColour(bg));
  return sgr;
}

void ScreenRenderer::Reset(int width, int height, Coord cursor) {
  grid_.Resize(0, 0);
  grid_.Resize(width, height, CharCell{' ', kStartAttributes});
  view_width_ = width;
  view_height_ = height;
  cursor_ = cursor;
  term_x_ = cursor.X;
  term_y_ = cursor.Y;
  term_attributes_ = kUnknown;
}

void ScreenRenderer::ResizeShadow(int width, int height) {
  grid_.Resize(width, height, CharCell{' ', kStartAttributes});
  cursor_.X = static_cast<std::int16_t>(std::clamp<int>(cursor_.X, 0, width - 1));
  cursor_.Y = static_cast<std::int16_t>(std::clamp<int>(cursor_.Y, 0, height - 1));
}

std::string ScreenRenderer::TakeOutput() {
  std::string out;
  out.swap(out_);
  return out;
}

void ScreenRenderer::MoveTo(int x, int y) {
  if (x == term_x_ && y == term_y_) return;
  out_ += "\x1b[" + std::to_string(y + 1) + ';' + std::to_string(x + 1) + 'H';
  term_x_ = x;
  term_y_ = y;
}

void ScreenRenderer::SetAttributes(std::uint8_t attributes) {
  if (term_attributes_ == attributes) return;
  out_ += colours_ ? "\x1b[0;" + SgrForAttributes(attributes) + 'm' : std::string("\x1b[0m");
  term_attributes_ = attributes;
}

void ScreenRenderer::ResetColours() {
  out_ += "\x1b[0m";
  term_attributes_ = kUnknown;
}

// Draws cells that already stand in the shadow, as far as the terminal shows them.
void ScreenRenderer::Paint(int x, int y, const CharCell* cells, int count) {
  const int width = std::min(grid_.Width(), view_width_);
  if (y < 0 || y >= std::min(grid_.Height(), view_height_)) return;
  if (x < 0) {
    cells -= x;
    count += x;
    x = 0;
  }
  count = std::min(count, width - x);
  if (count <= 0) return;
  MoveTo(x, y);
  for (int i = 0; i < count; ++i) {
    SetAttributes(cells[i].Attributes);
    AppendCp437Glyph(out_, cells[i].Char);
  }
  // Past the last column the terminal's cursor waits to wrap; never rely on where it is.
  term_x_ = x + count < view_width_ ? x + count : kUnknown;
}

void ScreenRenderer::Write(int x, int y, const CharCell* cells, int count) {
  grid_.Write(x, y, cells, count);
  Paint(x, y, cells, count);
}

// A cursor beyond the terminal's edges is shown at the nearest place the terminal has.
void ScreenRenderer::SetCursor(Coord position) {
  cursor_ = position;
  MoveTo(std::min<int>(position.X, view_width_ - 1), std::min<int>(position.Y, view_height_ - 1));
}

// True for an upward scroll of whole screen rows, which the terminal can do itself when it shows
// the whole shadow.
bool ScreenRenderer::ScrollsFullRows(SmallRect scroll, SmallRect clip, Coord destination) const {
  const int last = grid_.Width() - 1;
  return !Clipped() && scroll.Left <= 0 && scroll.Right >= last && clip.Left <= 0 && clip.Right >= last &&
         clip.Top == scroll.Top && clip.Bottom == scroll.Bottom && destination.X == scroll.Left &&
         destination.Y < scroll.Top && scroll.Top >= 0 && scroll.Bottom < grid_.Height() && scroll.Top <= scroll.Bottom;
}

void ScreenRenderer::Scroll(SmallRect scroll, SmallRect clip, Coord destination, CharCell fill) {
  grid_.Scroll(scroll, clip, destination, fill);
  const int top = std::max<int>(clip.Top, 0);
  const int bottom = std::min<int>(clip.Bottom, grid_.Height() - 1);
  if (top > bottom) return;

  if (ScrollsFullRows(scroll, clip, destination)) {
    // Line feeds at the bottom of a scroll region move its rows up; lines leaving the top of
    // the screen go to the terminal's scrollback.
    const int rows = bottom - top + 1;
    const int lines = std::min(scroll.Top - destination.Y, rows);
    const bool whole_screen = top == 0 && bottom == grid_.Height() - 1;
    ResetColours();
    if (!whole_screen) {
      out_ += "\x1b[" + std::to_string(top + 1) + ';' + std::to_string(bottom + 1) + 'r';
      term_x_ = term_y_ = kUnknown;
    }
    MoveTo(0, bottom);
    out_.append(static_cast<std::size_t>(lines), '\n');
    if (!whole_screen) out_ += "\x1b[r";
    term_x_ = term_y_ = kUnknown;
    // The new rows are blank in the terminal's default colours; paint them only when the fill
    // looks different.
    if (fill.Char != ' ' || (fill.Attributes >> 4) != 0) {
      for (int y = bottom - lines + 1; y <= bottom; ++y) Paint(0, y, &grid_.At(0, y), grid_.Width());
    }
    return;
  }

  // Any other rectangle: redraw what changed from the shadow.
  const int left = std::max<int>(clip.Left, 0);
  const int right = std::min<int>(clip.Right, grid_.Width() - 1);
  if (left > right) return;
  for (int y = top; y <= bottom; ++y) Paint(left, y, &grid_.At(left, y), right - left + 1);
}

}  // namespace platform
