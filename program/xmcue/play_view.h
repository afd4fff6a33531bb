// The live view of `xmcue play`: a model of what the screen shows (file, title, position, time,
// progress, level meters, volume, key help), drawn into a grid of cells, and the changes from
// one frame to the next turned into as few terminal writes as possible.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cell_grid.h"
#include "platform/screen_renderer.h"

namespace xmcue {

enum class PlayStatus { kPlaying, kPaused, kEnding };

struct PlayViewModel {
  std::string FileName;
  std::uint32_t FileNumber = 1;  // of FileCount
  std::uint32_t FileCount = 1;
  std::string Title;
  std::uint32_t Channels = 0;
  std::uint32_t Order = 0;        // order position now heard
  std::uint32_t SongLength = 0;
  std::uint32_t Row = 0;
  std::uint32_t PatternRows = 0;
  std::uint64_t ElapsedMs = 0;
  std::uint64_t PassMs = 0;       // one pass of the song
  double Progress = 0;            // 0..1 through the pass
  std::uint32_t LevelLeft = 0;    // 0..32767
  std::uint32_t LevelRight = 0;
  std::uint32_t Volume = 25;      // 0..25
  PlayStatus Status = PlayStatus::kPlaying;
  bool Looping = false;
  bool Plain = false;             // no colours, ASCII only: for terminals that show neither
};

inline constexpr int kPlayViewRows = 13;

// The view at this size; rows and columns that do not fit are left out.
platform::CellGrid DrawPlayView(const PlayViewModel& model, int width, int height);

// "1:05" for milliseconds.
std::string FormatMs(std::uint64_t ms);

// Keeps what the terminal shows and gives the bytes that turn it into the next frame.
class PlayScreen {
 public:
  // A plain screen sends no colours.
  explicit PlayScreen(bool plain = false);
  // The escape sequences for `frame`: only the cells that differ from the last frame, or the
  // whole frame after a clear when the size has changed.
  std::string Update(const platform::CellGrid& frame);

 private:
  platform::ScreenRenderer renderer_;
  bool started_ = false;
};

}  // namespace xmcue
