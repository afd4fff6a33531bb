// The output side of the console device: the output driver that walks the stream's buffer,
// handles BEL, BS, LF and CR, wraps and scrolls inside the window and writes runs of cells;
// colour, screen size, cursor and scrolling.
#include <array>

#include "console/console.h"

namespace console {

void SetTextColor(std::uint8_t color) {
  TextAttribute = static_cast<std::uint8_t>((TextAttribute & 0x70) | (color & 0x8F));
}

bool SetScreenSize(std::int32_t columns, std::int32_t rows) {
  platform::ConsoleIo& console = platform::Console();
  const platform::Coord size{static_cast<std::int16_t>(columns), static_cast<std::int16_t>(rows)};
  // Buffer, window, buffer: works whether the new size is smaller or larger than the window.
  console.SetScreenBufferSize(ConsoleOut, size);
  if (!console.SetWindowInfo(ConsoleOut,
                             {0, 0, static_cast<std::int16_t>(columns - 1), static_cast<std::int16_t>(rows - 1)})) {
    return false;
  }
  if (!console.SetScreenBufferSize(ConsoleOut, size)) return false;
  ScreenWidth = columns;
  ScreenHeight = rows;
  WindowMin = {0, 0};
  WindowMax = {static_cast<std::uint16_t>(columns - 1), static_cast<std::uint16_t>(rows - 1)};
  return true;
}

int CursorColumn() {
  platform::ScreenBufferInfo info;
  return platform::Console().GetScreenBufferInfo(ConsoleOut, info) ? info.CursorPosition.X : 0;
}

int CursorRow() {
  platform::ScreenBufferInfo info;
  return platform::Console().GetScreenBufferInfo(ConsoleOut, info) ? info.CursorPosition.Y : 0;
}

void SetCursor(int x, int y) {
  platform::Console().SetCursorPosition(ConsoleOut, {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
}

void ScrollWindow(bool down, std::uint16_t left, std::uint16_t top, std::uint16_t right, std::uint16_t bottom,
                  std::uint16_t lines) {
  const platform::CharCell fill{' ', TextAttribute};
  if (lines == 0) lines = static_cast<std::uint16_t>(bottom - top + 1);  // blank the whole rectangle
  const platform::SmallRect rect{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                                 static_cast<std::int16_t>(right), static_cast<std::int16_t>(bottom)};
  const int dest_y = down ? top + lines : top - lines;
  platform::Console().ScrollScreenBuffer(ConsoleOut, rect, rect,
                                         {static_cast<std::int16_t>(left), static_cast<std::int16_t>(dest_y)}, fill);
}

namespace {

constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;

// The bytes waiting to be written as one run of cells ending just left of column x.
class Run {
 public:
  explicit Run(const std::uint8_t* start) : start_(start), end_(start) {}

  void Take() { ++end_; }
  int Length() const { return static_cast<int>(end_ - start_); }
  void StartBehind(const std::uint8_t* position) { start_ = end_ = position; }

  // Writes the run into row y, ending before column x, with the attribute as it is now.
  void Flush(int x, int y) {
    const int n = Length();
    if (n == 0) return;
    std::array<platform::CharCell, 64> cells;
    for (int i = 0; i < n; ++i) cells[i] = {start_[i], TextAttribute};
    platform::Console().WriteOutput(ConsoleOut, cells.data(), {static_cast<std::int16_t>(n), 1},
                                    {static_cast<std::int16_t>(x - n), static_cast<std::int16_t>(y),
                                     static_cast<std::int16_t>(x - 1), static_cast<std::int16_t>(y)});
    start_ = end_;
  }

 private:
  const std::uint8_t* start_;
  const std::uint8_t* end_;
};

}  // namespace

std::int32_t ConsoleWrite(TextStream& stream) {
  int x = CursorColumn();
  int y = CursorRow();
  const std::uint8_t* position = stream.BufferPtr;
  Run run(position);
  while (stream.BufferPos > 0) {
    --stream.BufferPos;
    const std::uint8_t byte = *position++;
    const bool control =
        !RawOutput && (byte == kBell || byte == kBackspace || byte == kLineFeed || byte == kCarriageReturn);
    if (control) {
      run.Flush(x, y);
      switch (byte) {
        case kBell: platform::Console().Beep(3000, 100); break;
        case kBackspace:
          if (x > WindowMin.x) --x;  // nothing is erased
          break;
        case kLineFeed: ++y; break;
        default: x = WindowMin.x; break;
      }
      run.StartBehind(position);
    } else {
      run.Take();
      ++x;
    }
    if (run.Length() == 64) run.Flush(x, y);
    if (x > WindowMax.x) {  // wrap as soon as the window's last column is written
      run.Flush(x, y);
      x = WindowMin.x;
      ++y;
    }
    if (y > WindowMax.y) {
      run.Flush(x, y);
      ScrollWindow(false, WindowMin.x, WindowMin.y, WindowMax.x, WindowMax.y, 1);
      --y;
    }
  }
  run.Flush(x, y);
  SetCursor(x, y);
  return 0;
}

}  // namespace console
