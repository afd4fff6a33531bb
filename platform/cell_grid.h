// A screen of character cells with rectangle writes and the console's rectangle scroll,
// shared by the in-memory console and the terminal's shadow of what it shows.
#pragma once

#include <vector>

#include "platform/console_io.h"

namespace platform {

class CellGrid {
 public:
  CellGrid() = default;
  CellGrid(int width, int height, CharCell blank = CharCell{}) { Resize(width, height, blank); }

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  const CharCell& At(int x, int y) const { return cells_[static_cast<std::size_t>(y) * width_ + x]; }
  CharCell& At(int x, int y) { return cells_[static_cast<std::size_t>(y) * width_ + x]; }

  // Keeps the cells that still fit; new cells are `blank`.
  void Resize(int width, int height, CharCell blank = CharCell{});

  // Writes `count` cells into row y from column x on; cells outside the grid are dropped.
  void Write(int x, int y, const CharCell* cells, int count);

  // Moves the cells of `scroll` (clipped to the grid) so that its top-left lands on `destination`.
  // Only cells inside `clip` change; those the move uncovers get `fill`.
  void Scroll(SmallRect scroll, SmallRect clip, Coord destination, CharCell fill);

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<CharCell> cells_;
};

}  // namespace platform
