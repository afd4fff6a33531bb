// The live view of `xmcue play`: a model of what the screen shows (file, title, position, time,
// progress, channel meters, the rows around the one playing, names, keys), drawn into a grid of
// cells at any size, and the changes from one frame to the next turned into as few terminal
// writes as possible.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cell_grid.h"
#include "platform/screen_renderer.h"
#include "engine/song_api/xmcue.h"

namespace xmcue {

enum class PlayStatus { kPlaying, kPaused, kEnding };

// What fills the lower part of the view.
enum class PlayPanel { kPattern, kNames, kHelp };

struct PlayViewModel {
  std::string FileName;
  std::uint32_t FileNumber = 1;  // of FileCount
  std::uint32_t FileCount = 1;
  std::string Title;                     // as stored: code page 437 bytes
  std::uint32_t Format = XmcueFormatXm;  // how cells are written: XmcueFormatXm, ...Mod, ...S3m or ...It
  std::string TrackerName;               // as stored: code page 437 bytes
  std::uint32_t Channels = 0;
  std::uint32_t Order = 0;  // order position now heard
  std::uint32_t SongLength = 0;
  std::uint32_t Pattern = 0;  // the pattern at that position
  std::uint32_t Row = 0;
  std::uint32_t PatternRows = 0;
  std::uint32_t Speed = 0;
  std::uint32_t Tempo = 0;
  std::uint64_t ElapsedMs = 0;
  std::uint64_t PassMs = 0;     // one pass of the song
  double Progress = 0;          // 0..1 through the pass
  std::uint32_t LevelLeft = 0;  // 0..32767
  std::uint32_t LevelRight = 0;
  std::vector<std::uint8_t> ChannelLevels;  // 0..127 for each channel
  std::uint64_t MutedChannels = 0;          // bit i: channel i muted
  std::uint32_t Volume = 25;                // 0..25
  PlayStatus Status = PlayStatus::kPlaying;
  bool Looping = false;
  // The song playing, for the pattern rows and the names, which its module holds; none: left
  // out.
  XmcueSong* Song = nullptr;
  PlayPanel Panel = PlayPanel::kPattern;
  // No colours and only ASCII characters (no blocks, boxes or arrows).
  bool Plain = false;
};

// The view at this size: the full view, fewer parts in a small window, one status line in a
// tiny one.
platform::CellGrid DrawPlayView(const PlayViewModel& model, int width, int height);

// "1:05" for milliseconds.
std::string FormatMs(std::uint64_t ms);
// A cell in tracker notation: "C-4 01 40 A0F", "... .. .. ..." when empty; `width` 13, 6
// (note and instrument) or 3 (note). An IT's whole cell is 14 wide, its volume column three
// characters: "C-5 01 P32 SD1" (FullCellWidth).
std::string FormatCell(const XmcueCell& cell, int width = 13, std::uint32_t format = XmcueFormatXm);
// The width of a whole cell of `format`: 13, or 14 for an IT.
int FullCellWidth(std::uint32_t format);
// A name or title as stored (code page 437, up to its first zero) as UTF-8 text, trailing
// spaces trimmed.
std::string Cp437Text(std::string_view stored);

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
