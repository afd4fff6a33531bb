// The player operations of player.h: a song handle of xmcue.h played on the sound card by a
// device player of its own, and what is heard read back as a state that can grow.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "engine/device/device_player.h"
#include "engine/device/player.h"
#include "engine/song_api/song_handle.h"

// Each handle owns its own device player, so several songs can play at once on separate players.
struct XmcuePlayer {
  std::string device;  // as given; empty for the environment's choice
  player::DevicePlayer player;
  // This is the song's channel count after a successful start, and 0 after any stop or failed
  // start. It is atomic because XmcuePlayerGetState may read it from another thread.
  std::atomic<std::uint32_t> channels{0};  // of the song playing
};

extern "C" {

XmcuePlayer* XmcuePlayerCreate(const char* device) {
  try {
    auto* created = new XmcuePlayer;
    // A null name leaves the string empty, the same as "", and OpenDevice then uses the
    // environment's choice.
    if (device != nullptr) created->device = device;
    return created;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void XmcuePlayerDestroy(XmcuePlayer* player) { delete player; }

int32_t XmcuePlayerStart(XmcuePlayer* player, XmcueSong* song, uint32_t paused) {
  if (player == nullptr) return XmcueBadArgument;
  // The stop comes before the argument checks, so a refused start still leaves nothing playing.
  player->player.Stop();
  player->channels.store(0);
  if (song == nullptr || paused > 1 || song->renderer.song().OutputRate != player::kOutputRate) {
    return XmcueBadArgument;
  }
  player->player.OpenDevice(player->device.c_str());
  if (!player->player.Start(song->renderer, paused == 1)) {
    // ThreadFailed tells a thread that could not be created apart from a device that did not open
    // or start.
    return player->player.ThreadFailed() ? XmcueNoThread : XmcueNoDevice;
  }
  player->channels.store(song->renderer.module().ChannelCount);
  return XmcueOk;
}

void XmcuePlayerStop(XmcuePlayer* player) {
  if (player == nullptr) return;
  player->player.Stop();
  player->channels.store(0);
}

void XmcuePlayerPause(XmcuePlayer* player, uint32_t paused) {
  if (player == nullptr) return;
  if (paused != 0) {
    player->player.Pause();
  } else {
    player->player.Resume();
  }
}

void XmcuePlayerSetVolume(XmcuePlayer* player, uint32_t volume) {
  if (player != nullptr) player->player.SetVolume(volume);
}

void XmcuePlayerJumpToOrder(XmcuePlayer* player, uint32_t order) {
  if (player != nullptr) player->player.JumpToOrder(order);
}

void XmcuePlayerSeekFrame(XmcuePlayer* player, uint64_t frame) {
  if (player != nullptr) player->player.SeekFrame(frame);
}

void XmcuePlayerMuteChannels(XmcuePlayer* player, uint64_t channels) {
  if (player != nullptr) player->player.SetMutedChannels(channels);
}

void XmcuePlayerSetEnding(XmcuePlayer* player, uint32_t passes) {
  if (player != nullptr) player->player.SetEnding(passes);
}

int32_t XmcuePlayerGetState(const XmcuePlayer* player, XmcuePlayerState* state) {
  // Size and Playing are two 32-bit words, so the caller must offer at least 8 bytes.
  constexpr std::size_t kLeast = offsetof(XmcuePlayerState, Playing) + sizeof state->Playing;
  if (player == nullptr || state == nullptr || state->Size < kLeast) return XmcueBadArgument;
  const player::DevicePlayer& device = player->player;
  const player::PlayerReadings readings = device.Readings();
  XmcuePlayerState full{};
  full.Size = state->Size;
  // Playing drops to 0 once the thread ends or the device reports the song finished.
  full.Playing = device.ThreadRunning() && !device.Finished() ? 1 : 0;
  full.Paused = device.Paused() ? 1 : 0;
  full.Order = readings.Order;
  full.Row = readings.Row;
  full.Speed = readings.Speed;
  full.Tempo = readings.Tempo;
  full.Channels = full.Playing != 0 ? player->channels.load() : 0;
  full.Frame = device.HeardFrame();
  full.LevelLeft = readings.LevelLeft;
  full.LevelRight = readings.LevelRight;
  std::copy(readings.ChannelLevels.begin(), readings.ChannelLevels.end(), full.ChannelLevels);
  // Only the first Size bytes are copied. A Size of 8 fills only Size and Playing, and a larger
  // Size never writes past this struct. Size itself is written back unchanged.
  std::memcpy(state, &full, std::min<std::size_t>(state->Size, sizeof full));
  return XmcueOk;
}

}  // extern "C"
