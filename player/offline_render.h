// Rendering without a thread or a device: a module loaded and played by a render state of its
// own, block after block, exactly the bytes the sound card would be fed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "player/module_loader.h"
#include "player/module_source.h"
#include "player/render_block.h"
#include "player/song_heap.h"

namespace player {

class OfflineRender {
 public:
  OfflineRender();
  ~OfflineRender();

  // Loads the module the way MusicPlay does (`flags` choose the source and NoLoop; a paused
  // start is ignored). False when the module is refused, with the reason in Refusal().
  bool Load(const void* module, std::uintptr_t second, std::uint32_t flags, std::uint32_t gain = kUnityGain);
  const LoadRefusal& Refusal() const { return refusal_; }

  // Renders the loaded song at `rate` frames a second instead of kOutputRate. Only between
  // Load and the first block; false, and nothing changed, at any other time or for a rate
  // outside kLowestOutputRate..kHighestOutputRate.
  bool SetOutputRate(std::uint32_t rate);

  // The next block of 1024 stereo frames, 4096 bytes; empty once a song played without loop
  // has ended.
  std::span<const std::uint8_t> NextBlock();

  RenderState& State() { return *state_; }
  // The loaded module, which the state's song plays.
  const player::Module& Module() const { return *module_; }

 private:
  std::unique_ptr<RenderState> state_;
  std::unique_ptr<player::Module> module_;
  std::unique_ptr<ModuleSource> source_;
  std::unique_ptr<SongHeap> heap_;
  LoadRefusal refusal_;
  bool ended_ = true;
  bool started_ = false;  // a block has been rendered since Load
};

}  // namespace player
