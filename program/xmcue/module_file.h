// A module file as the commands see it: its bytes, the module loaded from them, the facts `info`
// shows, and the length of one pass and of each repeat, from the silent sequencer run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "player/module_loader.h"
#include "player/output_format.h"
#include "player/song.h"
#include "player/song_heap.h"
#include "player/song_length.h"

namespace xmcue {

// Larger files are refused before they are read: a module's position fields are 32-bit.
inline constexpr std::size_t kMaxModuleBytes = std::size_t{1} << 30;

struct ModuleFacts {
  std::string Title;
  std::uint32_t Channels = 0;
  std::uint32_t Patterns = 0;     // as stored in the file
  std::uint32_t Instruments = 0;
  std::uint32_t Samples = 0;      // over all instruments
  std::uint32_t SongLength = 0;
  std::uint32_t RestartPosition = 0;
  std::uint32_t Speed = 0;
  std::uint32_t Tempo = 0;
  bool LinearFrequencies = false;
};

class ModuleFile {
 public:
  ModuleFile() = default;
  ModuleFile(const ModuleFile&) = delete;
  ModuleFile& operator=(const ModuleFile&) = delete;

  // Reads the file and loads it. False with Error() set: the system's reason, or the loader's
  // reason for refusing it.
  bool Load(const std::string& path);
  // Loads these bytes, as a file holding them would load.
  bool LoadBytes(std::vector<std::uint8_t> bytes);
  const std::string& Error() const { return error_; }

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  const player::Module& Module() const { return loaded_->module; }
  ModuleFacts Facts();

  // Measures the passes at `rate` output frames a second instead of kOutputRate; before the
  // first measurement.
  void SetOutputRate(std::uint32_t rate) { rate_ = rate; }

  // One pass from the song's start, measured once.
  const player::PassLength& Pass();
  // The order position and row of each row of the pass, in playing order.
  const std::vector<std::uint32_t>& PassRows();
  // Index of the first row of the pass that plays `order` and `row`; -1 when none does.
  std::int64_t PassIndex(std::uint32_t order, std::uint32_t row);
  // Frames of each pass after the first: from where the song starts over (its restart position,
  // or the row it jumps back to) to the end of the pass. The first pass's length when the song
  // never plays that row in its first pass.
  std::uint64_t RepeatFrames();

 private:
  struct Loaded {
    player::Module module{};
    player::SongHeap heap;
  };

  void MeasureOnce();

  std::string error_;
  std::vector<std::uint8_t> bytes_;
  std::unique_ptr<Loaded> loaded_;
  std::array<char, player::kTitleTextSize> title_{};
  std::uint32_t rate_ = player::kOutputRate;
  bool measured_ = false;
  player::PassLength pass_;
  std::vector<std::uint32_t> pass_rows_;  // order << 16 | row
  std::vector<std::int32_t> first_index_;  // by order << 8 | row, -1 where not played
};

// The loader's reason for refusing a module, as one line.
std::string RefusalText(const player::LoadRefusal& refusal);

// "3:07" or "1:02:03" for a number of frames at `rate`, whole seconds rounded down.
std::string FormatDuration(std::uint64_t frames, std::uint32_t rate = player::kOutputRate);

}  // namespace xmcue
