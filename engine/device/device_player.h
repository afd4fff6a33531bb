// A song played on the sound card: a loaded Renderer, the device, the thread that renders each
// block of the device's ring once it has been played, and the words other threads use: pause,
// volume, order jumps, seeks, mutes and the ending going in; levels, position, channel state,
// time, title and the heard frame coming out.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "platform/audio_device.h"
#include "platform/thread.h"
#include "engine/model/output_format.h"
#include "engine/song_api/renderer.h"
#include "engine/model/xm_format.h"

namespace player {

// What the device player plays on the sound card: the output format's 16-bit stereo frames in
// a ring of blocks.
static_assert(kFrameBytes == platform::kAudioFrameBytes);
inline constexpr platform::AudioFormat kDeviceFormat{kOutputRate, kBlockFrames, kRingBlocks};

// What is heard now, as the device player reads it from the block the device plays (the levels
// from the block rendered last).
struct PlayerReadings {
  std::uint32_t Order = 0;  // where the song is after the block's last frame
  std::uint32_t Row = 0;
  std::uint32_t Speed = 0;
  std::uint32_t Tempo = 0;
  std::uint32_t LevelLeft = 0;  // mean magnitude of the 16-bit samples, 0..32767
  std::uint32_t LevelRight = 0;
  std::array<std::uint8_t, kMaxChannels> ChannelLevels{};  // how loud each channel plays, 0..127
};

// Readings of one block of the ring, written by the thread that renders it. Two halves that
// must be read together share one word: the high and the low 16 bits.
struct BlockRecord {
  std::atomic<std::uint32_t> Levels{0};      // left, right
  std::atomic<std::uint32_t> Position{0};    // order, row after the block's last frame
  std::atomic<std::uint64_t> FirstFrame{0};  // the song's frame at the block's first frame
  std::atomic<std::uint32_t> SongFrames{0};  // frames of song in it: 0 paused, fewer at the end
  std::atomic<std::uint32_t> Timing{0};      // speed, tempo after the block's last frame
  std::array<std::atomic<std::uint8_t>, kMaxChannels> ChannelLevels{};  // 0..127 each, then
};

class DevicePlayer {
 public:
  DevicePlayer() = default;
  ~DevicePlayer();
  DevicePlayer(const DevicePlayer&) = delete;
  DevicePlayer& operator=(const DevicePlayer&) = delete;

  // Opens the device named (platform::OpenAudioDevice): null or "" for the one the environment
  // chooses. One that does not open makes Start fail.
  void OpenDevice(const char* name = nullptr);
  // Plays the song `renderer` has loaded: renders the whole ring (silent when `paused`),
  // starts the device on it and the thread that keeps it filled. The renderer belongs to this
  // player until Stop, and must outlive any order jump. A song that ends at the end of its
  // order list (SongEnding::kOrderListEnd) plays its last frame, and then the player releases
  // the device, the song and its readings by itself. False, with the device released, when no
  // device opened, the device refuses to start or no thread starts.
  bool Start(Renderer& renderer, bool paused);
  // Waits for the thread to end and releases the device; the getters then read 0 and an empty
  // title. The renderer is the caller's again, as the thread left it.
  void Stop();

  // The controls: any thread, at any rate; heard once the blocks already in the ring have
  // played.
  void Pause() { paused_.store(true); }
  void Resume() { paused_.store(false); }
  bool Paused() const { return paused_.load(); }
  void SetVolume(std::uint32_t volume) { volume_.store(volume > kFullVolume ? kFullVolume : volume); }
  std::uint32_t Volume() const { return volume_.load(); }
  std::uint32_t Gain() const { return VolumeGain(Volume()); }
  // Continues at row 0 of order position `order` (its low 16 bits; beyond the song's end:
  // position 0) once the current row has played.
  void JumpToOrder(std::uint32_t order);
  // Goes on from `frame` frames after the song's start (Renderer::SeekFrame), the audio still
  // queued in the ring dropped so that the jump is heard within a block or two.
  void SeekFrame(std::uint64_t frame) { seek_request_.store(frame); }
  // Channel i (0..63) silent while bit i is set.
  void SetMutedChannels(std::uint64_t channels) { mute_request_.store(channels); }
  // From the next block on: the song repeats (0 passes), or ends ringing out after `passes`.
  void SetEnding(std::uint32_t passes) { ending_request_.store(passes); }

  // The readings: any thread. What is heard now, and the milliseconds of song rendered (the
  // renderer's count).
  PlayerReadings Readings() const;
  std::uint32_t Milliseconds() const { return elapsed_ms_.load(); }
  // The song's title; "" when none plays. The text of a title never changes once shown: each
  // distinct title is kept as long as the player.
  const char* Title() const { return title_.load(std::memory_order_acquire); }
  // Frames of song the device has played, within a block's worth of the sound heard now:
  // the renderer's frame less what waits in the ring, standing still while paused.
  std::uint64_t HeardFrame() const;
  // True once the renderer's song has ended with fewer frames than a block (an ending after
  // passes) and the device has played its last frame.
  bool Finished() const;
  bool ThreadRunning() const { return thread_running_.load(); }
  // True when the last Start failed because no thread could be started (the device opened).
  bool ThreadFailed() const { return thread_failed_; }

  // The ring the device plays, for tests.
  std::span<const std::uint8_t> Ring() const {
    return {reinterpret_cast<const std::uint8_t*>(ring_.data()), kRingBytes};
  }

 private:
  static void ThreadMain(void* player);
  void Run();
  void RenderNext(bool paused);
  bool PlayedOut() const;
  bool Seek(platform::AudioDevice& device, std::uint64_t frame);
  void ApplyControls(Renderer& renderer);
  void EndAtOnce();
  void Release();
  void ShowTitle(const char* text);

  // A title kept for the life of the player, so that text handed out stays as it was.
  struct TitleNode {
    std::array<char, kTitleTextSize> Text{};
    TitleNode* Next = nullptr;
  };

  std::atomic<Renderer*> renderer_{nullptr};
  std::atomic<platform::AudioDevice*> device_{nullptr};
  platform::ThreadHandle thread_;
  std::atomic<bool> thread_running_{false};
  std::atomic<bool> stop_request_{false};
  bool thread_failed_ = false;

  std::atomic<bool> paused_{false};
  std::atomic<std::uint32_t> volume_{kFullVolume};
  std::atomic<std::uint32_t> song_length_{0};  // of the song playing, for order jumps
  static constexpr std::uint64_t kNoSeek = ~std::uint64_t{0};
  static constexpr std::uint32_t kEndingApplied = ~std::uint32_t{0};
  std::atomic<std::uint64_t> seek_request_{kNoSeek};
  std::atomic<std::uint64_t> mute_request_{0};
  std::uint64_t muted_ = 0;  // the mutes the renderer has, the thread's own
  std::atomic<std::uint32_t> ending_request_{kEndingApplied};

  std::uint32_t render_index_ = 0;             // block of the ring rendered next
  std::atomic<std::uint32_t> stats_index_{0};  // record the getters read
  std::atomic<std::uint32_t> elapsed_ms_{0};
  std::atomic<std::uint32_t> played_bytes_{0};               // the device's count at its last reading
  std::atomic<std::uint64_t> end_frame_{~std::uint64_t{0}};  // the song's last frame, once known
  std::array<BlockRecord, kRingBlocks> records_;

  std::atomic<const char*> title_{""};
  TitleNode* titles_ = nullptr;
  alignas(64) std::array<std::int16_t, 2 * std::size_t{kRingBlocks} * kBlockFrames> ring_{};
};

}  // namespace player
