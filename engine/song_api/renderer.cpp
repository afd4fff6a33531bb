// One song rendered into the caller's buffers: the frames each call asks for, mixed then and no
// sooner, in stretches that end at ticks and at the mixer's 1024-frame blocks; the passes and
// the ending; seeking and muting.
#include "engine/song_api/renderer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "engine/mix/block_conversion.h"
#include "engine/mix/mixer.h"
#include "engine/playback/sequencer.h"
#include "engine/playback/voice_output.h"

namespace player {
namespace {

// The float form of a mix sum: the 16-bit sample's value before rounding and before the
// volume's rounding, over 32768, limited as the 16-bit sample is.
constexpr std::int32_t kLargestSum = 32767 * 16320;
inline float FloatSample(std::int32_t sum, float scale) {
  return static_cast<float>(std::clamp(sum, -kLargestSum, kLargestSum)) * scale;
}

// Row starts in the order of their positions.
bool PlaysBefore(const RowStart& a, const RowStart& b) {
  return a.Order != b.Order ? a.Order < b.Order : a.Row < b.Row;
}

}  // namespace

// Everything of the playing state but the voices, channels and finetunes, which lie in the
// renderer's pools.
struct Renderer::Checkpoint {
  std::uint64_t Frame;
  std::uint32_t TickFramesLeft, Tempo, TickFrames, TickFraction, TickCarry, Pending, OrderListEnds, RandomState;
  std::int32_t GlobalVolume, Tick, Speed, Order, Row, PatternDelay, RowPlayTicks, LoopCarryRow;
  std::uint8_t EmptyRows, GlobalVolumeSlideMemory;
  std::uint32_t BlockLeft, StretchFrames, StretchMs, PassesPlayed, OrderListEndsSeen;
  std::uint64_t RingLeft;
  bool Resume, BeforeRepeat, Ringing, Ended;
};

Renderer::Renderer() = default;
Renderer::~Renderer() = default;

bool Renderer::Load(ModuleSource& source, const RenderOptions& options, LoadRefusal* refusal) {
  loaded_ = false;
  LoadRefusal ignored;
  LoadRefusal& reason = refusal != nullptr ? *refusal : ignored;
  reason = LoadRefusal{};
  try {
    // The song's record is kept from load to load: order jumps from other threads write into it.
    if (song_ == nullptr) song_ = std::make_unique<Song>();
    module_ = std::make_unique<Module>();
    heap_ = std::make_unique<SongHeap>();
    if (!ReadModule(*module_, source, *heap_, title_, &reason)) return false;
    if (!::player::StartSong(*song_, *module_)) throw std::bad_alloc();
    if (!SetOutputRate(*song_, options.Rate)) return false;
    first_starts_.clear();
    pass_ = MeasurePass(
        *module_, song_->OutputRate, options.PassRows,
        [](void* starts, const RowStart& row) { static_cast<std::vector<RowStart>*>(starts)->push_back(row); },
        &first_starts_);
    // In order of position, the first start of each row first.
    std::stable_sort(first_starts_.begin(), first_starts_.end(), PlaysBefore);
    const auto same_row = [](const RowStart& a, const RowStart& b) { return a.Order == b.Order && a.Row == b.Row; };
    first_starts_.erase(std::unique(first_starts_.begin(), first_starts_.end(), same_row), first_starts_.end());
    checkpoints_.clear();
    checkpoints_.reserve(kCheckpoints);
    checkpoint_voices_.resize(kCheckpoints * SongVoiceCount(*module_));
    checkpoint_channels_.resize(kCheckpoints * SongChannelCount(*module_));
    checkpoint_finetunes_.resize(kCheckpoints * (module_->SampleCount + 1));
  } catch (const std::bad_alloc&) {
    reason.Cause = RefusalCause::kOutOfMemory;
    return false;
  }
  checkpoint_interval_ = std::uint64_t{song_->OutputRate} * 4;
  options_ = options;
  options_.Passes = std::max<std::uint32_t>(options.Passes, 1);
  SetVolume(options.Volume);
  muted_ = 0;
  mutes_changed_ = 0;
  loaded_ = true;
  StartSong();
  return true;
}

bool Renderer::Load(const void* module, std::uintptr_t second, std::uint32_t flags, const RenderOptions& options,
                    LoadRefusal* refusal) {
  source_ = ModuleSource{};
  SelectSource(source_, module, second, flags);
  const bool loaded = Load(source_, options, refusal);
  SourceClose(source_);
  return loaded;
}

void Renderer::Unload() {
  loaded_ = false;
  heap_.reset();
  title_.fill('\0');
}

void Renderer::SetPendingPosition(PendingPosition position) {
  if (song_ == nullptr) return;
  jumped_.store(true);
  SetPending(*song_, position);
}

const RowStart* Renderer::FirstStart(std::uint32_t order, std::uint32_t row) const {
  if (!loaded_ || order >= module_->SongLength) return nullptr;
  const RowStart key{static_cast<std::int32_t>(order),
                     static_cast<std::int32_t>(std::min<std::uint32_t>(row, INT32_MAX))};
  const auto at = std::lower_bound(first_starts_.begin(), first_starts_.end(), key, PlaysBefore);
  return at != first_starts_.end() && at->Order == key.Order && at->Row == key.Row ? &*at : nullptr;
}

std::optional<std::uint64_t> Renderer::FrameOfRow(std::uint32_t order, std::uint32_t row) const {
  const RowStart* start = FirstStart(order, row);
  if (start == nullptr) return std::nullopt;
  return start->Frame;
}

void Renderer::StartSong() {
  ResetSong(*song_);
  mix_frames_ = 0;
  levels_ = {};
  levels_made_ = true;
  frame_ = 0;
  ticks_ = 0;
  straight_ = true;
  jumped_.store(false);
  block_left_ = kBlockFrames;
  resume_ = false;
  stretch_frames_ = 0;
  stretch_ms_ = 0;
  passes_played_ = 0;
  before_repeat_ = true;
  order_list_ends_ = 0;
  ringing_ = false;
  ring_left_ = 0;
  ended_ = false;
  // The targets the song's start gives muted channels are silenced before the first frame.
  mutes_changed_ = muted_;
}

void Renderer::Restart() {
  if (loaded_) StartSong();
}

bool Renderer::SeekRow(std::uint32_t order, std::uint32_t row) {
  if (!loaded_ || order >= module_->SongLength) return false;
  const Pattern& pattern = module_->Patterns[module_->OrderTable[order]];
  if (row >= static_cast<std::uint32_t>(PlayedRows(pattern))) return false;
  Song& song = *song_;
  SetPending(song, {static_cast<std::int32_t>(order), static_cast<std::int32_t>(row)});
  song.Tick = 0;
  song.PatternDelay = 0;
  song.TickFramesLeft = 0;
  song.EmptyRows = 0;
  ringing_ = false;
  ended_ = false;
  straight_ = false;
  const RowStart* start = FirstStart(order, row);
  if (start != nullptr) {
    song.Speed = start->Speed;
    SetTempo(song, start->Tempo);
    song.GlobalVolume = start->GlobalVolume;
  }
  // Whether the song comes to its repeat point from here as it does from its start.
  if (pass_.End == PassEnd::kRepeat) {
    before_repeat_ = start != nullptr && start->Frame < pass_.Frames - pass_.RepeatFrames;
  }
  return true;
}

void Renderer::SeekFrame(std::uint64_t frame) {
  if (!loaded_) return;
  // A song that plays on for ever goes to a frame past its first hour (or its first two passes,
  // when they last longer) by as many whole repeats less as land it in its second pass: the
  // same place of its pass, reached at once.
  const bool endless = options_.Ending == SongEnding::kLoop ||
                       (options_.Ending == SongEnding::kOrderListEnd && pass_.End != PassEnd::kOrderListEnd);
  const std::uint64_t exact =
      std::max(std::uint64_t{song_->OutputRate} * kExactSeekSeconds, pass_.Frames + pass_.RepeatFrames);
  std::uint64_t later_passes = 0;
  if (endless && pass_.End != PassEnd::kLimit && pass_.RepeatFrames != 0 && frame > exact) {
    later_passes = (frame - pass_.Frames) / pass_.RepeatFrames;
    frame -= later_passes * pass_.RepeatFrames;
  }
  if (frame < frame_ || ended_ || !straight_ || jumped_.load() || later_passes != 0) StartSong();
  // From the last checkpoint before the frame, when it lies ahead of the song.
  const auto later = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), frame,
                                      [](std::uint64_t f, const Checkpoint& c) { return f < c.Frame; });
  if (later != checkpoints_.begin() && std::prev(later)->Frame > frame_) {
    RestoreCheckpoint(static_cast<std::size_t>(std::prev(later) - checkpoints_.begin()));
  }
  PlayUnheard(frame, std::numeric_limits<std::uint64_t>::max());
  frame_ += later_passes * pass_.RepeatFrames;
  passes_played_ = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(passes_played_ + later_passes, std::numeric_limits<std::uint32_t>::max()));
  mix_frames_ = 0;
  levels_made_ = false;
}

void Renderer::PrepareSeeks() {
  if (!loaded_) return;
  const std::uint64_t end =
      std::min<std::uint64_t>(pass_.Frames, std::uint64_t{song_->OutputRate} * kPreparedSeekSeconds);
  StartSong();
  PlayUnheard(end, kPreparedSeekTicks);
  StartSong();
}

// Played without a sound: the sequencer and the voices move on as mixing moves them, a chunk
// at a time, so that a song of very short ticks stops near its tick limit.
void Renderer::PlayUnheard(std::uint64_t frame, std::uint64_t tick_limit) {
  while (frame_ < frame && ticks_ < tick_limit && !ended_) {
    if (MixFrames(static_cast<std::uint32_t>(std::min<std::uint64_t>(frame - frame_, 1u << 14)), true) == 0) break;
  }
}

void Renderer::SetVolume(std::uint32_t volume) {
  volume_ = std::min(volume, kFullVolume);
  gain_ = VolumeGain(volume_);
}

void Renderer::SetEnding(SongEnding ending, std::uint32_t passes) {
  if (ending != options_.Ending || std::max<std::uint32_t>(passes, 1) != options_.Passes) ForgetCheckpoints();
  options_.Ending = ending;
  options_.Passes = std::max<std::uint32_t>(passes, 1);
  if (!loaded_ || ended_) return;
  if (ringing_ && ending == SongEnding::kLoop) {
    // The rows hold their notes again.
    ringing_ = false;
    song_->EmptyRows = 0;
  }
  if (ringing_ || passes_played_ < options_.Passes) return;
  if (ending == SongEnding::kStop) ended_ = true;
  if (ending == SongEnding::kRingOut) StartRingOut();
}

bool Renderer::SetMuted(std::uint32_t channel, bool muted) {
  if (!loaded_ || channel >= module_->ChannelCount) return false;
  const std::uint64_t bit = std::uint64_t{1} << channel;
  if (muted != ((muted_ & bit) != 0)) {
    mutes_changed_ |= bit;
    ForgetCheckpoints();
  }
  muted_ = muted ? muted_ | bit : muted_ & ~bit;
  return true;
}

std::uint32_t Renderer::ChannelLevel(std::uint32_t channel) const {
  if (!loaded_ || channel >= module_->ChannelCount) return 0;
  std::int32_t gain = 0;
  for (const Voice& voice : std::span(song_->Voices).subspan(2 * channel, 2)) {
    if (voice.SampleRef != nullptr) gain = std::max({gain, voice.CurrentLeft, voice.CurrentRight});
  }
  return static_cast<std::uint32_t>(std::clamp(gain / 128, 0, 127));
}

PlayPosition Renderer::Position() const {
  if (!loaded_) return {};
  const Song& song = *song_;
  return {song.Order, song.Row, song.Tick, song.Speed, song.Tempo};
}

std::uint32_t Renderer::MixedMilliseconds() const {
  return stretch_ms_ + static_cast<std::uint32_t>(std::uint64_t{stretch_frames_} * 1000 / song_->OutputRate);
}

// Muted channels' voices aim at silence after every tick and when muted; a channel unmuted aims
// again at the gains its sound has.
void Renderer::ApplyMutes() {
  Song& song = *song_;
  for (std::uint64_t bits = muted_; bits != 0; bits &= bits - 1) {
    const int c = std::countr_zero(bits);
    for (Voice& voice : std::span(song.Voices).subspan(2 * c, 2)) {
      voice.TargetLeft = 0;
      voice.TargetRight = 0;
    }
  }
  // Background notes are heard as their channel is.
  for (std::uint32_t b = kMaxChannels; b < SongChannelCount(*module_); ++b) {
    const Channel& note = song.Channels[b];
    if (note.Voice == nullptr || (muted_ >> note.It.Host & 1) == 0) continue;
    note.Voice->TargetLeft = 0;
    note.Voice->TargetRight = 0;
  }
  for (std::uint64_t bits = mutes_changed_ & ~muted_; bits != 0; bits &= bits - 1) {
    SetTargets(*song.Channels[std::countr_zero(bits)].Voice);
  }
  mutes_changed_ = 0;
}

bool Renderer::AllVoicesSilent() const {
  const Song& song = *song_;
  for (const Voice& voice : std::span(song.Voices).first(SongVoiceCount(*module_))) {
    if (voice.SampleRef != nullptr &&
        (voice.CurrentLeft != 0 || voice.CurrentRight != 0 || voice.TargetLeft != 0 || voice.TargetRight != 0)) {
      return false;
    }
  }
  return true;
}

void Renderer::StartRingOut() {
  // From the next row on the rows hold no new notes; the sound plays on until silent.
  ringing_ = true;
  song_->EmptyRows = 1;
  ring_left_ = std::uint64_t{song_->OutputRate} * kLongestRingOutSeconds;
}

void Renderer::EndPass() {
  passes_played_ = passes_played_ == std::numeric_limits<std::uint32_t>::max() ? passes_played_ : passes_played_ + 1;
  if (ringing_ || passes_played_ < options_.Passes) return;
  if (options_.Ending == SongEnding::kStop) ended_ = true;
  if (options_.Ending == SongEnding::kRingOut) StartRingOut();
}

bool Renderer::StartTick() {
  Song& song = *song_;
  if (song.Tick == 0) {
    // A row starts: has a pass ended before it?
    const bool order_list_ended = song.OrderListEnds != order_list_ends_;
    order_list_ends_ = song.OrderListEnds;
    bool pass_ended = order_list_ended;
    if (pass_.End == PassEnd::kRepeat && NextRowState(song) == pass_.Repeat) {
      pass_ended = pass_ended || !before_repeat_;
      before_repeat_ = false;
    }
    if (order_list_ended && options_.Ending == SongEnding::kOrderListEnd) ended_ = true;
    if (pass_ended) EndPass();
    if (ended_) return false;
  }
  if (ringing_ && AllVoicesSilent()) {
    ended_ = true;
    return false;
  }
  SequenceTick(song, false);
  ++ticks_;
  return true;
}

std::uint32_t Renderer::MixFrames(std::uint32_t count, bool unheard) {
  Song& song = *song_;
  if (!unheard) std::fill_n(mix_.begin(), 2 * std::size_t{count}, 0);
  std::uint32_t frames = 0;
  while (frames < count && !ended_) {
    if (song.TickFramesLeft == 0) {
      if (!StartTick()) break;
      ApplyMutes();
      resume_ = false;
      // At a tempo above 2.5 times the rate a tick may last no frame; the fractions the ticks
      // carry give the next ones theirs.
      if (song.TickFramesLeft == 0) continue;
    } else if (mutes_changed_ != 0) {
      ApplyMutes();
    }
    std::uint64_t n = std::min({song.TickFramesLeft, block_left_, count - frames});
    // A song without a measured end ends a pass every pass length.
    if (pass_.End == PassEnd::kLimit && pass_.Frames != 0) {
      n = std::min(n, pass_.Frames - frame_ % pass_.Frames);
    }
    if (ringing_) n = std::min(n, ring_left_);
    // A stretch ends where the next checkpoint is to be taken.
    const std::uint64_t checkpoint = (checkpoints_.size() + 1) * checkpoint_interval_;
    if (straight_ && checkpoint > frame_) n = std::min(n, checkpoint - frame_);
    const auto stretch = static_cast<std::uint32_t>(n);
    if (unheard) {
      AdvanceVoices(song, stretch, resume_);
    } else {
      MixVoices(song, mix_, frames, stretch, resume_);
    }
    if (ringing_ && !unheard) {
      // The ring-out's last milliseconds fade out whatever still sounds.
      const std::uint64_t fade = std::uint64_t{song.OutputRate} * kRingOutFadeMilliseconds / 1000;
      for (std::uint32_t i = 0; i < stretch; ++i) {
        const std::uint64_t left = ring_left_ - i;
        if (left > fade) continue;
        for (std::int32_t& sum : std::span(mix_).subspan(2 * std::size_t{frames + i}, 2)) {
          sum = static_cast<std::int32_t>(std::int64_t{sum} * static_cast<std::int64_t>(left - 1) /
                                          static_cast<std::int64_t>(fade));
        }
      }
    }
    if (ringing_) ring_left_ -= stretch;
    song.TickFramesLeft -= stretch;
    block_left_ -= stretch;
    frames += stretch;
    frame_ += stretch;
    stretch_frames_ += stretch;
    // A stretch ends at a tick and at a block; one that a render call's end cut goes on.
    resume_ = song.TickFramesLeft != 0 && block_left_ != 0;
    if (!resume_) {
      stretch_ms_ += static_cast<std::uint32_t>(std::uint64_t{stretch_frames_} * 1000 / song.OutputRate);
      stretch_frames_ = 0;
    }
    if (block_left_ == 0) block_left_ = kBlockFrames;
    if (ringing_ && ring_left_ == 0) ended_ = true;
    if (pass_.End == PassEnd::kLimit && pass_.Frames != 0 && frame_ % pass_.Frames == 0) EndPass();
    if (straight_ && frame_ == checkpoint && !jumped_.load(std::memory_order_relaxed)) SaveCheckpoint();
  }
  mix_frames_ = frames;
  levels_made_ = false;
  return frames;
}

std::span<Voice> Renderer::CheckpointVoices(std::size_t index) {
  const std::size_t voices = SongVoiceCount(*module_);
  return std::span(checkpoint_voices_).subspan(index * voices, voices);
}

std::span<Channel> Renderer::CheckpointChannels(std::size_t index) {
  const std::size_t channels = SongChannelCount(*module_);
  return std::span(checkpoint_channels_).subspan(index * channels, channels);
}

std::span<std::int8_t> Renderer::CheckpointFinetunes(std::size_t index) {
  const std::size_t finetunes = module_->SampleCount + 1;
  return std::span(checkpoint_finetunes_).subspan(index * finetunes, finetunes);
}

void Renderer::ForgetCheckpoints() {
  checkpoints_.clear();
  straight_ = false;
}

void Renderer::SaveCheckpoint() {
  if (checkpoints_.size() == kCheckpoints) {
    // Every other one goes, and they come half as often.
    for (std::size_t i = 1; i < kCheckpoints; i += 2) {
      const std::size_t to = i / 2;
      checkpoints_[to] = checkpoints_[i];
      std::ranges::copy(CheckpointVoices(i), CheckpointVoices(to).begin());
      std::ranges::copy(CheckpointChannels(i), CheckpointChannels(to).begin());
      std::ranges::copy(CheckpointFinetunes(i), CheckpointFinetunes(to).begin());
    }
    checkpoints_.resize(kCheckpoints / 2);
    checkpoint_interval_ *= 2;
    // The frame now lies half-way to the next one.
    return;
  }
  const Song& song = *song_;
  Checkpoint c{};
  c.Frame = frame_;
  c.TickFramesLeft = song.TickFramesLeft;
  c.Tempo = song.Tempo;
  c.TickFrames = song.TickFrames;
  c.TickFraction = song.TickFraction;
  c.TickCarry = song.TickCarry;
  c.Pending = song.Pending.load();
  c.OrderListEnds = song.OrderListEnds;
  c.RandomState = song.RandomState;
  c.GlobalVolume = song.GlobalVolume;
  c.Tick = song.Tick;
  c.Speed = song.Speed;
  c.Order = song.Order;
  c.Row = song.Row;
  c.PatternDelay = song.PatternDelay;
  c.RowPlayTicks = song.RowPlayTicks;
  c.LoopCarryRow = song.LoopCarryRow;
  c.EmptyRows = song.EmptyRows;
  c.GlobalVolumeSlideMemory = song.GlobalVolumeSlideMemory;
  c.BlockLeft = block_left_;
  c.StretchFrames = stretch_frames_;
  c.StretchMs = stretch_ms_;
  c.PassesPlayed = passes_played_;
  c.OrderListEndsSeen = order_list_ends_;
  c.RingLeft = ring_left_;
  c.Resume = resume_;
  c.BeforeRepeat = before_repeat_;
  c.Ringing = ringing_;
  c.Ended = ended_;
  const std::size_t index = checkpoints_.size();
  std::copy_n(song.Voices.begin(), CheckpointVoices(index).size(), CheckpointVoices(index).begin());
  std::copy_n(song.Channels.begin(), CheckpointChannels(index).size(), CheckpointChannels(index).begin());
  std::copy_n(song.Finetunes.get(), CheckpointFinetunes(index).size(), CheckpointFinetunes(index).begin());
  checkpoints_.push_back(c);
}

void Renderer::RestoreCheckpoint(std::size_t index) {
  Song& song = *song_;
  const Checkpoint& c = checkpoints_[index];
  frame_ = c.Frame;
  song.TickFramesLeft = c.TickFramesLeft;
  song.Tempo = c.Tempo;
  song.TickFrames = c.TickFrames;
  song.TickFraction = c.TickFraction;
  song.TickCarry = c.TickCarry;
  song.Pending.store(c.Pending);
  song.OrderListEnds = c.OrderListEnds;
  song.RandomState = c.RandomState;
  song.GlobalVolume = c.GlobalVolume;
  song.Tick = c.Tick;
  song.Speed = c.Speed;
  song.Order = c.Order;
  song.Row = c.Row;
  song.PatternDelay = c.PatternDelay;
  song.RowPlayTicks = c.RowPlayTicks;
  song.LoopCarryRow = c.LoopCarryRow;
  song.EmptyRows = c.EmptyRows;
  song.GlobalVolumeSlideMemory = c.GlobalVolumeSlideMemory;
  block_left_ = c.BlockLeft;
  stretch_frames_ = c.StretchFrames;
  stretch_ms_ = c.StretchMs;
  passes_played_ = c.PassesPlayed;
  order_list_ends_ = c.OrderListEndsSeen;
  ring_left_ = c.RingLeft;
  resume_ = c.Resume;
  before_repeat_ = c.BeforeRepeat;
  ringing_ = c.Ringing;
  ended_ = c.Ended;
  std::ranges::copy(CheckpointVoices(index), song.Voices.begin());
  std::ranges::copy(CheckpointChannels(index), song.Channels.begin());
  std::ranges::copy(CheckpointFinetunes(index), song.Finetunes.get());
  mutes_changed_ = 0;
}

void Renderer::MakeLevels() const {
  if (levels_made_) return;
  std::uint32_t sums[2] = {0, 0};
  ConvertBlock(mix_.data(), block16_.data(), mix_frames_, gain_, sums);
  levels_ = {0, 0};
  if (mix_frames_ != 0) levels_ = {sums[0] / mix_frames_, sums[1] / mix_frames_};
  levels_made_ = true;
}

template <typename Out, typename Convert>
std::size_t Renderer::Deliver(std::span<Out> frames, Convert convert) {
  if (!loaded_) return 0;
  const std::size_t wanted = frames.size() / 2;
  std::size_t done = 0;
  while (done < wanted && !ended_) {
    const std::uint32_t n = MixFrames(static_cast<std::uint32_t>(std::min<std::size_t>(wanted - done, kBlockFrames)));
    if (n == 0) break;
    convert(frames.subspan(2 * done, 2 * std::size_t{n}));
    done += n;
  }
  return done;
}

std::size_t Renderer::Render(std::span<std::int16_t> frames) {
  return Deliver(frames, [&](std::span<std::int16_t> out) {
    const auto count = static_cast<std::uint32_t>(out.size() / 2);
    std::uint32_t sums[2] = {0, 0};
    if constexpr (std::endian::native == std::endian::little) {
      ConvertBlock(mix_.data(), reinterpret_cast<std::uint8_t*>(out.data()), count, gain_, sums);
    } else {
      ConvertBlock(mix_.data(), block16_.data(), count, gain_, sums);
      for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::int16_t>(block16_[2 * i] | block16_[2 * i + 1] << 8);
      }
    }
    levels_ = {sums[0] / count, sums[1] / count};
    levels_made_ = true;
  });
}

std::size_t Renderer::Render(std::span<float> frames) {
  return Deliver(frames, [&](std::span<float> out) {
    // Level 0 is silence, as in 16 bits, where its gain rounds every sample to 0.
    const float scale =
        volume_ == 0 ? 0.0f : static_cast<float>(static_cast<double>(gain_) / (16320.0 * 32768.0 * 32768.0));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = FloatSample(mix_[i], scale);
  });
}

}  // namespace player
