// A screen of character cells with rectangle writes and the console's rectangle scroll.
#include "platform/cell_grid.h"

#include <algorithm>

namespace platform {

void CellGrid::Resize(int width, int height, CharCell blank) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  std::vector<CharCell> cells(static_cast<std::size_t>(width) * height, blank);
  // Old cells are read through At while width_ still holds the old width, so the copy must finish
  // before the fields change; growing 80x25 to 40x50 keeps columns 0-39 of rows 0-24.
  for (int y = 0; y < std::min(height, height_); ++y) {
    for (int x = 0; x < std::min(width, width_); ++x) {
      cells[static_cast<std::size_t>(y) * width + x] = At(x, y);
    }
  }
  cells_ = std::move(cells);
  width_ = width;
  height_ = height;
}

void CellGrid::Write(int x, int y, const CharCell* cells, int count) {
  // Each cell is checked on its own, so a run starting at a negative x still writes its part
  // inside the grid.
  for (int i = 0; i < count; ++i) {
    if (Contains(x + i, y)) At(x + i, y) = cells[i];
  }
}

void CellGrid::Scroll(SmallRect scroll, SmallRect clip, Coord destination, CharCell fill) {
  // The source is what the grid holds of the scroll rectangle.
  const int left = std::max<int>(scroll.Left, 0);
  const int top = std::max<int>(scroll.Top, 0);
  const int right = std::min<int>(scroll.Right, width_ - 1);
  const int bottom = std::min<int>(scroll.Bottom, height_ - 1);
  if (left > right || top > bottom) return;
  // The offset comes from the unclipped corner, so clipping the source never shifts where cells
  // land.
  const int dx = destination.X - scroll.Left;
  const int dy = destination.Y - scroll.Top;
  auto inside_clip = [&](int x, int y) {
    return x >= clip.Left && x <= clip.Right && y >= clip.Top && y <= clip.Bottom && Contains(x, y);
  };

  // Copying first lets overlapping moves, such as one row up, read the original cells.
  std::vector<CharCell> source;
  source.reserve(static_cast<std::size_t>(right - left + 1) * (bottom - top + 1));
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) source.push_back(At(x, y));
  }
  // Filling first, then copying, leaves `fill` only where no moved cell lands.
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      if (inside_clip(x, y)) At(x, y) = fill;
    }
  }
  auto cell = source.begin();
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x, ++cell) {
      if (inside_clip(x + dx, y + dy)) At(x + dx, y + dy) = *cell;
    }
  }
}

}  // namespace platform
