// Rendering without a thread or a device: a module loaded and played by a render state of its
// own.
#include "player/offline_render.h"

#include "player/module_loader.h"
#include "player/player.h"
#include "player/sequencer.h"

namespace player {

// The state, module and source exist from construction, so State() and Module() can be read before
// any Load; ended_ starts true, so NextBlock returns empty until a Load succeeds.
OfflineRender::OfflineRender()
    : state_(std::make_unique<RenderState>()),
      module_(std::make_unique<player::Module>()),
      source_(std::make_unique<ModuleSource>()) {}

OfflineRender::~OfflineRender() = default;

bool OfflineRender::Load(const void* module, std::uintptr_t second, std::uint32_t flags, std::uint32_t gain) {
  // Each Load starts from a new state, module and heap, so no stats, position or memory of an
  // earlier song carry over.
  state_ = std::make_unique<RenderState>();
  module_ = std::make_unique<player::Module>();
  heap_ = std::make_unique<SongHeap>();
  *source_ = ModuleSource{};
  SelectSource(*source_, module, second, flags);
  state_->NoLoop = (flags & MusicNoLoop) != 0 ? 1 : 0;
  state_->MasterVolume = gain;
  const bool loaded = ModuleLoader(*module_, *source_, *heap_, state_->TitleText, &refusal_) &&
                      StartSong(state_->song, *module_);
  SourceClose(*source_);
  // A refused or unstartable song counts as ended, so NextBlock yields nothing and SetOutputRate
  // refuses.
  ended_ = !loaded;
  started_ = false;
  return loaded;
}

bool OfflineRender::SetOutputRate(std::uint32_t rate) {
  if (ended_ || started_) return false;
  return player::SetOutputRate(state_->song, rate);
}

std::span<const std::uint8_t> OfflineRender::NextBlock() {
  if (ended_) return {};
  started_ = true;
  // The index is taken before RenderBlock advances it; for block 3 the span covers ring bytes
  // 12288 to 16383, valid until the ring wraps back there.
  const std::uint32_t block = state_->RenderIndex;
  if (RenderBlock(*state_) == BlockResult::kSongEnded) {
    ended_ = true;
    return {};
  }
  return std::span(state_->OutputRing).subspan(block * kBlockBytes, kBlockBytes);
}

}  // namespace player
