// What a song handle of xmcue.h is: one renderer. The device layer plays handles through it.
#pragma once

#include "engine/song_api/renderer.h"
#include "engine/song_api/xmcue.h"

struct XmcueSong {
  player::Renderer renderer;
};
