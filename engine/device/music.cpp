// The Music operations: the process's one player (a renderer and the device player that plays
// it), and the order in which a song is set up (source, device, loading, the ring, the device's
// start, the player thread) and torn down. MusicPlay and MusicStop take turns; every other
// operation reads or writes the device player's words and returns at once.
#include <exception>
#include <mutex>

#include "engine/device/device_player.h"
#include "engine/model/module_source.h"
#include "engine/device/music.h"
#include "engine/device/player.h"
#include "engine/song_api/renderer.h"

namespace player {
namespace {

static_assert(kFromMemory == MusicFromMemory && kFromFile == MusicFromFile);

// The player. Created once and never destroyed: the player thread may still run while the
// process exits without stopping the music, and order jumps from other threads may still
// reach the song's record.
struct MusicPlayer {
  std::mutex turns;  // held by MusicPlay and MusicStop, one call at a time
  Renderer renderer;
  DevicePlayer device;
};

MusicPlayer& Player() {
  static MusicPlayer* const player = new MusicPlayer;
  return *player;
}

void StopSong(MusicPlayer& p) {
  p.device.Stop();
  p.renderer.Unload();
}

void* PlayInTurn(MusicPlayer& p, const void* module, uintptr_t second, uint32_t flags) {
  StopSong(p);
  if (module == nullptr) return nullptr;

  p.device.OpenDevice();  // a device that did not open fails at the start
  RenderOptions options;
  options.Ending = (flags & MusicNoLoop) != 0 ? SongEnding::kOrderListEnd : SongEnding::kLoop;
  const bool loaded = p.renderer.Load(module, second, flags, options);
  if (!loaded || !p.device.Start(p.renderer, (flags & MusicStartPaused) != 0)) {
    StopSong(p);
    return nullptr;
  }
  return &p.device;
}

}  // namespace

DevicePlayer& MusicDevicePlayer() { return Player().device; }
Renderer& MusicRenderer() { return Player().renderer; }
bool MusicThreadRunning() { return Player().device.ThreadRunning(); }

}  // namespace player

using namespace player;

extern "C" void* MusicPlay(const void* module, uintptr_t second, uint32_t flags) {
  MusicPlayer& p = Player();
  try {
    const std::lock_guard turn(p.turns);
    return PlayInTurn(p, module, second, flags);
  } catch (const std::exception&) {
    // The lock could not be taken, or memory ran out where the song is set up: nothing plays.
    return nullptr;
  }
}

extern "C" void MusicStop(void) { MusicPlay(nullptr, 0, 0); }

extern "C" void MusicPause(void) { Player().device.Pause(); }

extern "C" void MusicResume(void) { Player().device.Resume(); }

extern "C" void MusicSetVolume(uint32_t level) { Player().device.SetVolume(level); }

extern "C" void MusicJumpToOrder(uint32_t order) { Player().device.JumpToOrder(order); }

extern "C" uint32_t MusicGetLevels(void) {
  const PlayerReadings readings = Player().device.Readings();
  return readings.LevelLeft << 16 | readings.LevelRight;
}

extern "C" uint32_t MusicGetPosition(void) {
  const PlayerReadings readings = Player().device.Readings();
  return readings.Order << 16 | readings.Row;
}

extern "C" uint32_t MusicGetTime(void) { return Player().device.Milliseconds(); }

extern "C" const char* MusicGetTitle(void) { return Player().device.Title(); }
