// A song played on the sound card: the ring rendered before the device starts, the thread that
// renders each block the device has played, the end of a song, and the readings other threads
// take. The thread allocates nothing; only Start and Stop wait.
#include "engine/device/device_player.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace player {
namespace {

constexpr std::chrono::milliseconds kPollInterval{5};
// How long a stop waits for the thread to end before it releases the device anyway: about
// 71 minutes, far past any block the thread could be rendering.
constexpr std::chrono::milliseconds kStopWait{4257788};

constexpr std::uint64_t kUnknownFrame = ~std::uint64_t{0};

// Two readings of 16 bits in one word of a block's record, `high` in the high half.
std::uint32_t Halves(std::uint32_t high, std::uint32_t low) { return (high & 0xFFFF) << 16 | (low & 0xFFFF); }

}  // namespace

DevicePlayer::~DevicePlayer() {
  Stop();
  while (titles_ != nullptr) delete std::exchange(titles_, titles_->Next);
}

void DevicePlayer::OpenDevice(const char* name) {
  platform::AudioDevice* opened = platform::OpenAudioDevice(name, kDeviceFormat).release();
  if (platform::AudioDevice* old = device_.exchange(opened)) {
    old->Reset();
    delete old;
  }
}

bool DevicePlayer::Start(Renderer& renderer, bool paused) {
  thread_failed_ = false;
  if (thread_.Running || !renderer.Loaded()) {
    Stop();
    return false;
  }
  renderer_.store(&renderer, std::memory_order_release);
  paused_.store(paused);
  seek_request_.store(kNoSeek);
  ending_request_.store(kEndingApplied);
  muted_ = 0;
  song_length_.store(renderer.module().SongLength);
  ShowTitle(renderer.Title());

  // Fill the whole ring before the device starts; a song that ends meanwhile is followed by
  // silence, and plays out as any other.
  do {
    RenderNext(paused_.load());
  } while (render_index_ != 0);

  stop_request_.store(false);
  platform::AudioDevice* device = device_.load();
  if (device == nullptr || !device->Start(Ring(), kBlockBytes)) {
    Stop();
    return false;
  }
  thread_running_.store(true);
  if (!platform::StartThread(thread_, ThreadMain, this)) {
    thread_running_.store(false);
    Stop();
    thread_failed_ = true;
    return false;
  }
  platform::RaiseThreadPriority(thread_);
  return true;
}

void DevicePlayer::Stop() {
  if (thread_.Running) {
    stop_request_.store(true);
    platform::WaitForThread(thread_, kStopWait);
  }
  Release();
  renderer_.store(nullptr);
}

// Releases the device, the handle cleared before the device goes, and clears the readings;
// safe from the thread and from Stop alike.
void DevicePlayer::Release() {
  render_index_ = 0;
  if (platform::AudioDevice* device = device_.exchange(nullptr)) {
    device->Reset();
    delete device;
  }
  song_length_.store(0);
  stats_index_.store(0);
  elapsed_ms_.store(0);
  played_bytes_.store(0);
  end_frame_.store(kUnknownFrame);
  for (BlockRecord& record : records_) {
    record.Levels.store(0);
    record.Position.store(0);
    record.FirstFrame.store(0);
    record.SongFrames.store(0);
    record.Timing.store(0);
    for (std::atomic<std::uint8_t>& level : record.ChannelLevels) level.store(0);
  }
  title_.store("", std::memory_order_release);
}

// A song without loop played out: playback ends at once, without waiting for any thread, and
// the song's memory goes with it.
void DevicePlayer::EndAtOnce() {
  stop_request_.store(true);
  Release();
  if (Renderer* renderer = renderer_.load(std::memory_order_relaxed)) renderer->Unload();
}

void DevicePlayer::ThreadMain(void* player) { static_cast<DevicePlayer*>(player)->Run(); }

void DevicePlayer::Run() {
  for (;;) {
    platform::AudioDevice* device = device_.load();
    if (device == nullptr) break;
    const std::uint32_t bytes = device->BytesPlayed();
    played_bytes_.store(bytes, std::memory_order_release);
    const std::uint32_t playing = (bytes / kBlockBytes) % kRingBlocks;
    platform::SleepFor(kPollInterval);
    if (stop_request_.load()) break;
    if (const std::uint64_t frame = seek_request_.exchange(kNoSeek); frame != kNoSeek) {
      if (!Seek(*device, frame)) break;
      continue;
    }
    if (PlayedOut()) {
      EndAtOnce();
      break;
    }
    while (render_index_ != playing) {
      const bool paused = paused_.load();
      if (!paused) stats_index_.store((stats_index_.load() + 1) % kRingBlocks);
      const std::uint32_t block = render_index_;
      RenderNext(paused);
      device->BlockRendered(block);
      platform::SleepFor(kPollInterval);
      if (stop_request_.load()) break;
    }
    if (stop_request_.load()) break;
  }
  thread_running_.store(false);
}

// A song played without loop has ended and the device has played its last frame.
bool DevicePlayer::PlayedOut() const {
  const Renderer& renderer = *renderer_.load(std::memory_order_relaxed);
  return renderer.Ending() == SongEnding::kOrderListEnd && renderer.Ended() && Finished();
}

// Goes on from `frame` with a ring rendered anew from there, the device started on it again.
// False when the device refuses to start again, with playback over.
bool DevicePlayer::Seek(platform::AudioDevice& device, std::uint64_t frame) {
  device.Reset();
  renderer_.load(std::memory_order_relaxed)->SeekFrame(frame);
  render_index_ = 0;
  stats_index_.store(0);
  played_bytes_.store(0, std::memory_order_release);
  end_frame_.store(kUnknownFrame, std::memory_order_relaxed);
  do {
    RenderNext(paused_.load());
  } while (render_index_ != 0);
  if (!device.Start(Ring(), kBlockBytes)) {
    stop_request_.store(true);
    Release();
    return false;
  }
  return true;
}

// What other threads asked for since the last block, given to the renderer: mutes, the ending.
void DevicePlayer::ApplyControls(Renderer& renderer) {
  renderer.SetVolume(volume_.load(std::memory_order_relaxed));
  const std::uint64_t muted = mute_request_.load(std::memory_order_relaxed);
  for (std::uint64_t changed = muted ^ muted_; changed != 0; changed &= changed - 1) {
    const auto channel = static_cast<std::uint32_t>(std::countr_zero(changed));
    renderer.SetMuted(channel, (muted >> channel & 1) != 0);
  }
  muted_ = muted;
  if (const std::uint32_t passes = ending_request_.exchange(kEndingApplied); passes != kEndingApplied) {
    renderer.SetEnding(passes == 0 ? SongEnding::kLoop : SongEnding::kRingOut, std::max(passes, 1u));
  }
}

// Renders block render_index_ of the ring, or silence while paused and after the song's end,
// with its readings, and moves on.
void DevicePlayer::RenderNext(bool paused) {
  Renderer& renderer = *renderer_.load(std::memory_order_relaxed);
  std::int16_t* out = ring_.data() + std::size_t{render_index_} * 2 * kBlockFrames;
  BlockRecord& record = records_[render_index_];
  const std::uint64_t first = renderer.Frame();
  std::uint32_t frames = 0;
  std::uint32_t levels = 0;
  if (!paused) {
    ApplyControls(renderer);
    frames = static_cast<std::uint32_t>(renderer.Render(std::span(out, 2 * std::size_t{kBlockFrames})));
    if (frames < kBlockFrames && end_frame_.load(std::memory_order_relaxed) == kUnknownFrame) {
      end_frame_.store(renderer.Frame(), std::memory_order_relaxed);
    }
    if (frames > 0) levels = Halves(renderer.LevelLeft(), renderer.LevelRight());
    const std::uint32_t channels = std::min<std::uint32_t>(renderer.module().ChannelCount, kMaxChannels);
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
      record.ChannelLevels[channel].store(static_cast<std::uint8_t>(renderer.ChannelLevel(channel)),
                                          std::memory_order_relaxed);
    }
    elapsed_ms_.store(renderer.MixedMilliseconds(), std::memory_order_relaxed);
  }
  // Where the song stands, also while it waits paused: a song started paused after a seek shows
  // where it will start.
  const PlayPosition position = renderer.Position();
  record.Position.store(Halves(static_cast<std::uint32_t>(position.Order), static_cast<std::uint32_t>(position.Row)),
                        std::memory_order_relaxed);
  record.Timing.store(Halves(static_cast<std::uint32_t>(position.Speed), static_cast<std::uint32_t>(position.Tempo)),
                      std::memory_order_relaxed);
  std::fill(out + 2 * std::size_t{frames}, out + 2 * std::size_t{kBlockFrames}, std::int16_t{0});
  record.FirstFrame.store(first, std::memory_order_relaxed);
  record.SongFrames.store(frames, std::memory_order_release);
  render_index_ = (render_index_ + 1) % kRingBlocks;
  // A block's levels go to the record after the one that holds its position.
  records_[render_index_].Levels.store(levels, std::memory_order_relaxed);
}

void DevicePlayer::JumpToOrder(std::uint32_t order) {
  Renderer* renderer = renderer_.load(std::memory_order_acquire);
  if (renderer == nullptr) return;
  const auto position = static_cast<std::int32_t>(order & 0xFFFF);
  const auto length = static_cast<std::int32_t>(song_length_.load());
  renderer->SetPendingPosition({position < length ? position : 0, 0});
}

PlayerReadings DevicePlayer::Readings() const {
  const BlockRecord& record = records_[stats_index_.load() % kRingBlocks];
  PlayerReadings readings;
  const std::uint32_t position = record.Position.load();
  const std::uint32_t timing = record.Timing.load();
  const std::uint32_t levels = record.Levels.load();
  readings.Order = position >> 16;
  readings.Row = position & 0xFFFF;
  readings.Speed = timing >> 16;
  readings.Tempo = timing & 0xFFFF;
  readings.LevelLeft = levels >> 16;
  readings.LevelRight = levels & 0xFFFF;
  for (std::size_t channel = 0; channel < kMaxChannels; ++channel) {
    readings.ChannelLevels[channel] = record.ChannelLevels[channel].load(std::memory_order_relaxed);
  }
  return readings;
}

std::uint64_t DevicePlayer::HeardFrame() const {
  // Read again when the device's count moved to another block meanwhile, whose record the
  // thread may have been rewriting.
  for (;;) {
    const std::uint32_t bytes = played_bytes_.load(std::memory_order_acquire);
    const BlockRecord& record = records_[(bytes / kBlockBytes) % kRingBlocks];
    const std::uint64_t first = record.FirstFrame.load(std::memory_order_relaxed);
    const std::uint32_t frames = record.SongFrames.load(std::memory_order_acquire);
    if (played_bytes_.load(std::memory_order_acquire) / kBlockBytes != bytes / kBlockBytes) continue;
    return first + std::min(bytes % kBlockBytes / kFrameBytes, frames);
  }
}

bool DevicePlayer::Finished() const {
  const std::uint64_t end = end_frame_.load(std::memory_order_relaxed);
  return end != kUnknownFrame && HeardFrame() >= end;
}

// Shows `text` as the title, from a node that keeps it unchanged for the player's life.
void DevicePlayer::ShowTitle(const char* text) {
  if (*text == '\0') {
    title_.store("", std::memory_order_release);
    return;
  }
  TitleNode* node = titles_;
  while (node != nullptr && std::strncmp(node->Text.data(), text, node->Text.size()) != 0) node = node->Next;
  if (node == nullptr) {
    node = new (std::nothrow) TitleNode;
    if (node == nullptr) {
      title_.store("", std::memory_order_release);
      return;
    }
    std::strncpy(node->Text.data(), text, node->Text.size() - 1);
    node->Next = titles_;
    titles_ = node;
  }
  title_.store(node->Text.data(), std::memory_order_release);
}

}  // namespace player
