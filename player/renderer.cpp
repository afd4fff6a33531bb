// One song rendered into the caller's buffers, block by block of the mixer, with its ending,
// seeking and muting.
#include "player/renderer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "player/block_conversion.h"
#include "player/mixer.h"
#include "player/sequencer.h"
#include "player/voice_output.h"

namespace player {
namespace {

// The float form of a mix sum: the 16-bit sample's value before rounding and before the
// volume's rounding, over 32768, limited as the 16-bit sample is.
constexpr std::int32_t kLargestSum = 32767 * 16320;
inline float FloatSample(std::int32_t sum, float scale) {
  return static_cast<float>(std::clamp(sum, -kLargestSum, kLargestSum)) * scale;
}

}  // namespace

Renderer::Renderer() = default;
Renderer::~Renderer() = default;

bool Renderer::Load(ModuleSource& source, const RenderOptions& options, LoadRefusal* refusal) {
  loaded_ = false;
  pass_.reset();
  LoadRefusal ignored;
  LoadRefusal& reason = refusal != nullptr ? *refusal : ignored;
  reason = LoadRefusal{};
  try {
    // The song's record is kept from load to load: order jumps from other threads write into it.
    if (song_ == nullptr) song_ = std::make_unique<Song>();
    module_ = std::make_unique<Module>();
    heap_ = std::make_unique<SongHeap>();
    if (!ModuleLoader(*module_, source, *heap_, title_, &reason)) return false;
    if (!::player::StartSong(*song_, *module_)) throw std::bad_alloc();
    if (!SetOutputRate(*song_, options.Rate)) return false;
  } catch (const std::bad_alloc&) {
    reason.Cause = RefusalCause::kOutOfMemory;
    return false;
  }
  options_ = options;
  options_.Passes = std::max<std::uint32_t>(options.Passes, 1);
  gain_ = VolumeGain(options.Level);
  muted_ = 0;
  unmuted_ = 0;
  loaded_ = true;
  StartSong();
  return true;
}

void Renderer::Unload() {
  loaded_ = false;
  pass_.reset();
  heap_.reset();
  title_.fill('\0');
}

void Renderer::SetPendingPosition(PendingPosition position) {
  if (song_ != nullptr) SetPending(*song_, position);
}

std::optional<std::uint64_t> Renderer::FrameOfRow(std::uint32_t order, std::uint32_t row) {
  if (!loaded_) return std::nullopt;
  struct Search {
    std::int32_t order;
    std::int32_t row;
    std::uint32_t index = 0;  // of the row being looked at
    std::optional<std::uint32_t> found;
  } search{static_cast<std::int32_t>(order), static_cast<std::int32_t>(row), 0, std::nullopt};
  MeasurePass(*module_, song_->OutputRate, kPassRowLimit, [](void* context, std::int32_t o, std::int32_t r) {
    auto& s = *static_cast<Search*>(context);
    if (!s.found && o == s.order && r == s.row) s.found = s.index;
    ++s.index;
  }, &search);
  if (!search.found) return std::nullopt;
  // The rows before it, measured by a run that stops there.
  return *search.found == 0 ? 0 : MeasurePass(*module_, song_->OutputRate, *search.found).Frames;
}

void Renderer::StartSong() {
  ResetSong(*song_);
  unmuted_ = 0;
  block_frames_ = 0;
  next_ = 0;
  levels_ = {};
  converted_ = true;
  mixed_ = 0;
  delivered_ = 0;
  mixed_ms_ = 0;
  ringing_ = false;
  ended_ = false;
  PlanEnding();
}

void Renderer::PlanEnding() {
  passes_end_.reset();
  if (options_.Ending != SongEnding::kStop && options_.Ending != SongEnding::kRingOut) return;
  const PassLength& pass = Pass();
  passes_end_ = pass.Frames + std::uint64_t{options_.Passes - 1} * pass.RepeatFrames;
}

const PassLength& Renderer::Pass() {
  if (!pass_) pass_ = MeasurePass(*module_, song_->OutputRate);
  return *pass_;
}

void Renderer::Restart() {
  if (loaded_) StartSong();
}

bool Renderer::SeekRow(std::uint32_t order, std::uint32_t row) {
  if (!loaded_ || order >= module_->SongLength || row > 255) return false;
  Song& song = *song_;
  SetPending(song, {static_cast<std::int32_t>(order), static_cast<std::int32_t>(row)});
  song.Tick = 0;
  song.PatternDelay = 0;
  song.TickFramesLeft = 0;
  // What was mixed ahead is not heard: the next frame starts the row.
  mixed_ -= block_frames_ - next_;
  block_frames_ = next_;
  return true;
}

void Renderer::SeekFrame(std::uint64_t frame) {
  if (!loaded_) return;
  if (frame < delivered_) StartSong();
  while (delivered_ < frame && !Ended()) {
    if (next_ == block_frames_) MixNextBlock();
    const std::uint64_t skip = std::min<std::uint64_t>(block_frames_ - next_, frame - delivered_);
    next_ += static_cast<std::uint32_t>(skip);
    delivered_ += skip;
  }
  // The frames that play next are mixed already, so that the position tells where they are.
  if (next_ == block_frames_ && !ended_) MixNextBlock();
}

void Renderer::SetLevel(std::uint32_t level) { gain_ = VolumeGain(level); }

void Renderer::SetEnding(SongEnding ending, std::uint32_t passes) {
  options_.Ending = ending;
  options_.Passes = std::max<std::uint32_t>(passes, 1);
  if (loaded_ && !ended_) PlanEnding();
}

bool Renderer::SetMuted(std::uint32_t channel, bool muted) {
  if (!loaded_ || channel >= module_->ChannelCount) return false;
  const std::uint64_t bit = std::uint64_t{1} << channel;
  if (muted) {
    muted_ |= bit;
    unmuted_ &= ~bit;
  } else if ((muted_ & bit) != 0) {
    muted_ &= ~bit;
    unmuted_ |= bit;
  }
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

// Muted channels' voices aim at silence after every tick; a channel unmuted aims again at the
// gains its sound has.
void Renderer::ApplyMutes() {
  Song& song = *song_;
  for (std::uint64_t bits = muted_; bits != 0; bits &= bits - 1) {
    const int c = std::countr_zero(bits);
    for (Voice& voice : std::span(song.Voices).subspan(2 * c, 2)) {
      voice.TargetLeft = 0;
      voice.TargetRight = 0;
    }
  }
  for (std::uint64_t bits = unmuted_; bits != 0; bits &= bits - 1) {
    const int c = std::countr_zero(bits);
    SetTargets(*song.Channels[c].Voice);
  }
  unmuted_ = 0;
}

bool Renderer::AllVoicesSilent() const {
  const Song& song = *song_;
  for (const Voice& voice : std::span(song.Voices).first(2 * module_->ChannelCount)) {
    if (voice.SampleRef != nullptr &&
        (voice.CurrentLeft != 0 || voice.CurrentRight != 0 || voice.TargetLeft != 0 || voice.TargetRight != 0)) {
      return false;
    }
  }
  return true;
}

// Mixes the next block of up to kBlockFrames frames, in stretches that end at tick boundaries
// and where the ending asks for a decision. Fewer frames once the song ends.
void Renderer::MixNextBlock() {
  Song& song = *song_;
  mix_.fill(0);
  std::uint32_t frames = 0;
  const bool no_loop = options_.Ending == SongEnding::kOrderListEnd;
  while (frames < kBlockFrames && !ended_) {
    if (passes_end_ && mixed_ >= *passes_end_ && !ringing_) {
      if (options_.Ending != SongEnding::kRingOut) {
        ended_ = true;
        break;
      }
      // From the next tick on the rows hold no new notes; the sound plays on until silent.
      ringing_ = true;
      song.EmptyRows = 1;
      ring_end_ = mixed_ + std::uint64_t{song.OutputRate} * kLongestRingOutSeconds;
    }
    if (song.TickFramesLeft == 0) {
      if (ringing_ && (mixed_ >= ring_end_ || AllVoicesSilent())) {
        ended_ = true;
        break;
      }
      if (SequenceTick(song, no_loop) == TickResult::kSongEnded) {
        // The block that holds the end of the order list is left out.
        ended_ = true;
        frames = 0;
        break;
      }
      if ((muted_ | unmuted_) != 0) ApplyMutes();
    }
    std::uint64_t n = std::min<std::uint64_t>(song.TickFramesLeft, kBlockFrames - frames);
    if (passes_end_ && !ringing_ && *passes_end_ > mixed_) n = std::min(n, *passes_end_ - mixed_);
    if (ringing_) n = std::min(n, std::max<std::uint64_t>(ring_end_ - std::min(ring_end_, mixed_), 1));
    const auto count = static_cast<std::uint32_t>(n);
    MixVoices(song, mix_, frames, count);
    mixed_ms_ += count * 1000 / song.OutputRate;
    song.TickFramesLeft -= count;
    frames += count;
    mixed_ += count;
  }
  block_frames_ = frames;
  next_ = 0;
  converted_ = false;
  floats_made_ = false;
}

void Renderer::ConvertInto(std::uint8_t* samples) const {
  if (converted_) return;
  std::uint32_t sums[2] = {0, 0};
  ConvertBlock(mix_.data(), samples, gain_, sums);
  levels_ = {sums[0] / kBlockFrames, sums[1] / kBlockFrames};
  converted_ = true;
}

template <typename Out, typename Copy>
std::size_t Renderer::Deliver(std::span<Out> frames, Copy copy) {
  if (!loaded_) return 0;
  const std::size_t wanted = frames.size() / 2;
  std::size_t done = 0;
  while (done < wanted) {
    if (next_ == block_frames_) {
      if (ended_) break;
      MixNextBlock();
      if (block_frames_ == 0) break;
    }
    const std::size_t n = std::min<std::size_t>(block_frames_ - next_, wanted - done);
    copy(frames.subspan(2 * done, 2 * n), next_);
    next_ += static_cast<std::uint32_t>(n);
    done += n;
  }
  delivered_ += done;
  return done;
}

std::size_t Renderer::Render(std::span<std::int16_t> frames) {
  return Deliver(frames, [&](std::span<std::int16_t> out, std::uint32_t first) {
    if constexpr (std::endian::native == std::endian::little) {
      // A whole block asked for at once is converted straight into the caller's frames.
      if (!converted_ && out.size() == 2 * std::size_t{kBlockFrames}) {
        ConvertInto(reinterpret_cast<std::uint8_t*>(out.data()));
        return;
      }
    }
    Convert();
    const std::uint8_t* in = block16_.data() + std::size_t{first} * kFrameBytes;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out.data(), in, out.size_bytes());
    } else {
      for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::int16_t>(in[2 * i] | in[2 * i + 1] << 8);
      }
    }
  });
}

std::size_t Renderer::Render(std::span<float> frames) {
  return Deliver(frames, [&](std::span<float> out, std::uint32_t first) {
    if (!floats_made_) {
      // The whole block at once, a count the compiler can vectorise.
      const auto scale = static_cast<float>(static_cast<double>(gain_) / (16320.0 * 32768.0 * 32768.0));
      for (std::size_t i = 0; i < block_floats_.size(); ++i) block_floats_[i] = FloatSample(mix_[i], scale);
      floats_made_ = true;
    }
    std::memcpy(out.data(), block_floats_.data() + 2 * std::size_t{first}, out.size_bytes());
  });
}

}  // namespace player
