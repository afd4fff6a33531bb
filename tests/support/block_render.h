// A module rendered through the song renderer a block of 1024 frames at a time, the bytes the
// sound card is fed: for the tests and benchmarks that look at whole blocks (golden digests,
// what the Music operations play, the speed of rendering). Header-only, so that it serves the
// benchmarks and the engine's tests of another architecture as it stands.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/device/player.h"
#include "engine/song_api/renderer.h"

namespace test {

class BlockRender {
 public:
  // Loads the module the way MusicPlay does (`flags` choose the source and MusicNoLoop; a paused
  // start is ignored), at `volume` and `rate`. False when it is refused, with the reason in
  // Refusal().
  bool Load(const void* module, std::uintptr_t second, std::uint32_t flags, std::uint32_t volume = player::kFullVolume,
            std::uint32_t rate = player::kOutputRate) {
    player::RenderOptions options;
    options.Rate = rate;
    options.Volume = volume;
    options.Ending = (flags & MusicNoLoop) != 0 ? player::SongEnding::kOrderListEnd : player::SongEnding::kLoop;
    return renderer_->Load(module, second, flags, options, &refusal_);
  }
  const player::LoadRefusal& Refusal() const { return refusal_; }

  // The next 1024 frames as 16-bit little-endian samples, 4096 bytes; empty once the song has
  // ended, a last block of fewer frames left out.
  std::span<const std::uint8_t> NextBlock() {
    std::array<std::int16_t, 2 * player::kBlockFrames> frames;
    if (renderer_->Render(frames) < player::kBlockFrames) return {};
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const auto sample = static_cast<std::uint16_t>(frames[i]);
      block_[2 * i] = static_cast<std::uint8_t>(sample & 0xFF);
      block_[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
    }
    return block_;
  }

  player::Renderer& Renderer() { return *renderer_; }
  const player::Song& Song() const { return renderer_->song(); }
  const player::Module& Module() const { return renderer_->module(); }

 private:
  std::unique_ptr<player::Renderer> renderer_ = std::make_unique<player::Renderer>();
  player::LoadRefusal refusal_;
  std::array<std::uint8_t, player::kBlockBytes> block_{};
};

}  // namespace test
