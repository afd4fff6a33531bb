// Turns cell writes, rectangle scrolls and cursor moves into terminal escape sequences, keeping
// a shadow of every cell so that any rectangle can be scrolled on any terminal. A shadow larger
// than the terminal is shown by its top-left part, clipped at the terminal's edges.
#pragma once

#include <string>

#include "platform/cell_grid.h"

namespace platform {

class ScreenRenderer {
 public:
  // Starts over on a screen of this size whose cursor stands at `cursor`; the shadow is blank.
  void Reset(int width, int height, Coord cursor);
  // Makes the shadow `width` x `height` while the terminal keeps its size: the cells that still
  // fit stay, new ones are blank, the cursor stays inside; the terminal shows what fits of it.
  void ResizeShadow(int width, int height);

  const CellGrid& Grid() const { return grid_; }
  Coord Cursor() const { return cursor_; }

  void Write(int x, int y, const CharCell* cells, int count);
  void Scroll(SmallRect scroll, SmallRect clip, Coord destination, CharCell fill);
  void SetCursor(Coord position);
  void Bell() { out_.push_back('\a'); }
  // Puts the terminal's colours back to its defaults.
  void ResetColours();
  // Without colours the terminal writes every cell in its own default colours.
  void SetColours(bool on) { colours_ = on; }

  // The bytes to send to the terminal since the last call.
  std::string TakeOutput();

 private:
  void MoveTo(int x, int y);
  void SetAttributes(std::uint8_t attributes);
  void Paint(int x, int y, const CharCell* cells, int count);
  bool ScrollsFullRows(SmallRect scroll, SmallRect clip, Coord destination) const;
  bool Clipped() const { return view_width_ != grid_.Width() || view_height_ != grid_.Height(); }

  static constexpr int kUnknown = -1;
  CellGrid grid_;
  Coord cursor_;        // the device's cursor
  int view_width_ = 0;  // the terminal's size: the part of the shadow it shows
  int view_height_ = 0;
  int term_x_ = kUnknown;  // where the terminal's own cursor is, when known
  int term_y_ = kUnknown;
  int term_attributes_ = kUnknown;  // the colours the terminal writes with, when known
  std::string out_;
  bool colours_ = true;
};

// The SGR colour parameters for a console attribute: foreground, then background (a background
// of 0 is the terminal's own default).
std::string SgrForAttributes(std::uint8_t attributes);

}  // namespace platform
