// The Music operations: the process's one player, the order in which a song is set up (source,
// device, song memory, loading, pre-rendering, device start, player thread) and torn down, and
// the player thread that re-renders each block the device has left.
#include <atomic>
#include <new>

#include "platform/audio_device.h"
#include "platform/thread.h"
#include "player/module_loader.h"
#include "player/module_source.h"
#include "player/music.h"
#include "player/player.h"
#include "player/sequencer.h"

namespace player {
namespace {

constexpr std::chrono::milliseconds kPollInterval{5};
// How long a stop waits for the player thread to end before it releases the device and the
// song anyway: about 71 minutes, far past any block the thread could be rendering.
constexpr std::chrono::milliseconds kStopWait{4257788};

// The player. Created once and never destroyed: the player thread may still run while the
// process exits without stopping the music.
struct MusicPlayer {
  RenderState render;
  Module module{};  // the song's module, its blocks in Heap
  ModuleSource source{};
  std::atomic<platform::AudioDevice*> OutputDevice{nullptr};
  std::atomic<SongHeap*> Heap{nullptr};
  std::atomic<std::uint16_t> SongLength{0};  // of the loaded song, for order jumps from any thread
  platform::ThreadHandle PlayerThread;
  std::atomic<bool> ThreadRunning{false};
  std::atomic<std::uint32_t> StopRequest{0};
};

MusicPlayer& Player() {
  static MusicPlayer* const player = new MusicPlayer;
  return *player;
}

// Releases the device and the song, each handle cleared before what it names is released;
// safe to run from the player thread and an application thread alike.
void ReleaseDeviceAndSong(MusicPlayer& p) {
  p.render.RenderIndex = 0;
  if (platform::AudioDevice* device = p.OutputDevice.exchange(nullptr)) {
    device->Reset();
    delete device;
  }
  p.SongLength = 0;
  if (SongHeap* heap = p.Heap.exchange(nullptr)) {
    SongHeapRelease(*heap);
    delete heap;
    ClearStats(p.render);
  }
}

void StopSequence(MusicPlayer& p) {
  if (p.PlayerThread.Running) {
    p.StopRequest = 1;
    platform::WaitForThread(p.PlayerThread, kStopWait);
  }
  ReleaseDeviceAndSong(p);
}

// The end of the song with NoLoop, met by the render loop: playback ends at once, without
// waiting for any thread.
void EndFromRenderLoop(MusicPlayer& p) {
  p.StopRequest = 1;
  ReleaseDeviceAndSong(p);
}

void PlayerThreadMain() {
  MusicPlayer& p = Player();
  for (;;) {
    platform::AudioDevice* device = p.OutputDevice.load();
    if (device == nullptr) break;
    const std::uint32_t playing = (device->BytesPlayed() / kBlockBytes) % kRingBlocks;
    platform::SleepFor(kPollInterval);
    if (p.StopRequest != 0) break;
    while (p.render.RenderIndex != playing) {
      if (p.render.Paused.load() == 0) p.render.StatsIndex = (p.render.StatsIndex + 1) % kRingBlocks;
      const std::uint32_t block = p.render.RenderIndex;
      if (RenderBlock(p.render) == BlockResult::kSongEnded) {
        EndFromRenderLoop(p);
        break;
      }
      device->BlockRendered(block);
      platform::SleepFor(kPollInterval);
      if (p.StopRequest != 0) break;
    }
    if (p.StopRequest != 0) break;
  }
  p.ThreadRunning = false;
}

void* Fail(MusicPlayer& p) {
  StopSequence(p);
  return nullptr;
}

}  // namespace

RenderState& MusicRenderState() { return Player().render; }
bool MusicThreadRunning() { return Player().ThreadRunning; }

}  // namespace player

using namespace player;

extern "C" void* MusicPlay(const void* module, uintptr_t second, uint32_t flags) {
  MusicPlayer& p = Player();
  StopSequence(p);
  if (module == nullptr) return nullptr;

  SelectSource(p.source, module, second, flags);
  p.render.NoLoop = (flags & MusicNoLoop) != 0 ? 1 : 0;
  p.render.Paused = (flags & MusicStartPaused) != 0 ? 1 : 0;
  if (p.render.MasterVolume == 0) p.render.MasterVolume = kUnityGain;

  p.OutputDevice = platform::OpenAudioDevice().release();  // a device that did not open fails at the start

  SongHeap* heap = new (std::nothrow) SongHeap;
  if (heap == nullptr) return Fail(p);
  p.Heap = heap;
  const bool loaded = ModuleLoader(p.module, p.source, *heap, p.render.TitleText);
  SourceClose(p.source);
  if (!loaded || !StartSong(p.render.song, p.module)) return Fail(p);
  p.SongLength = p.module.SongLength;

  // Fill the whole ring before the device starts. A song that ends meanwhile has stopped itself.
  do {
    if (RenderBlock(p.render) == BlockResult::kSongEnded) EndFromRenderLoop(p);
  } while (p.render.RenderIndex != 0);

  p.StopRequest = 0;
  platform::AudioDevice* device = p.OutputDevice.load();
  if (device == nullptr || !device->Start(p.render.OutputRing, kBlockBytes)) return Fail(p);
  p.ThreadRunning = true;
  if (!platform::StartThread(p.PlayerThread, PlayerThreadMain)) {
    p.ThreadRunning = false;
    return Fail(p);
  }
  platform::RaiseThreadPriority(p.PlayerThread);
  return &p.OutputDevice;
}

extern "C" void MusicStop(void) { MusicPlay(nullptr, 0, 0); }

extern "C" void MusicPause(void) { Player().render.Paused = 1; }

extern "C" void MusicResume(void) { Player().render.Paused = 0; }

extern "C" void MusicSetVolume(uint32_t level) {
  Player().render.MasterVolume = VolumeGain(level);
}

extern "C" void MusicJumpToOrder(uint32_t order) {
  MusicPlayer& p = Player();
  const auto position = static_cast<std::int32_t>(order & 0xFFFF);
  SetPending(p.render.song, {position < p.SongLength ? position : 0, 0});
}

extern "C" uint32_t MusicGetLevels(void) {
  RenderState& r = Player().render;
  return r.StatsRing[r.StatsIndex.load() % kRingBlocks].BlockLevels;
}

extern "C" uint32_t MusicGetPosition(void) {
  RenderState& r = Player().render;
  return r.StatsRing[r.StatsIndex.load() % kRingBlocks].BlockPosition;
}

extern "C" uint32_t MusicGetTime(void) { return Player().render.ElapsedTime; }

extern "C" const char* MusicGetTitle(void) { return Player().render.TitleText.data(); }
