// The process's one player behind the Music operations: what tests may look at beyond the
// public interface.
#pragma once

#include "player/device_player.h"
#include "player/renderer.h"

namespace player {

// The device player and the renderer of the process's player.
DevicePlayer& MusicDevicePlayer();
Renderer& MusicRenderer();
// True while the player thread runs.
bool MusicThreadRunning();

}  // namespace player
