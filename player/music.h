// The process's one player behind the Music operations: what tests may look at beyond the
// public interface.
#pragma once

#include "player/render_block.h"

namespace player {

// The render state of the process's player.
RenderState& MusicRenderState();
// True while the player thread runs.
bool MusicThreadRunning();

}  // namespace player
