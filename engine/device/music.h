// The process's one player behind the Music operations: what tests may look at beyond the
// public interface.
#pragma once

#include "engine/device/device_player.h"
#include "engine/song_api/renderer.h"

namespace player {

// The device player and the renderer of the process's player.
DevicePlayer& MusicDevicePlayer();
Renderer& MusicRenderer();
// True while the player thread runs.
bool MusicThreadRunning();

}  // namespace player
