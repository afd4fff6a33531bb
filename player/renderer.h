// One song rendered into the caller's buffers: a loaded module and its playing state, at any
// output rate, as 16-bit or float frames in any count, with the ending the caller chooses,
// seeking, muting, and what it plays now. Used by one thread at a time; allocates only while
// it loads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "player/module_loader.h"
#include "player/module_source.h"
#include "player/output_format.h"
#include "player/render_block.h"
#include "player/song.h"
#include "player/song_heap.h"
#include "player/song_length.h"

namespace player {

// How a song ends.
enum class SongEnding : std::uint8_t {
  kLoop,     // never: the song starts over where it says
  kStop,     // after its passes
  kRingOut,  // after its passes, once its last notes have died away without new ones
  // At the end of the order list, where the first tick of the last row is read and its sound
  // not played (the block that holds it is left out): the ending of a song played with the
  // Music operations' no-loop flag.
  kOrderListEnd,
};

// The longest a song rings out after its passes.
inline constexpr std::uint32_t kLongestRingOutSeconds = 3;

inline constexpr std::uint32_t kFullVolumeLevel = 25;

struct RenderOptions {
  std::uint32_t Rate = kOutputRate;     // kLowestOutputRate..kHighestOutputRate
  std::uint32_t Level = kFullVolumeLevel;  // 0 silent .. 25 full, 2 dB a step
  SongEnding Ending = SongEnding::kLoop;
  std::uint32_t Passes = 1;             // for kStop and kRingOut, at least 1
};

// Where the song is, as the last frame mixed left it.
struct PlayPosition {
  std::int32_t Order = 0;
  std::int32_t Row = 0;
  std::int32_t Tick = 0;
  std::int32_t Speed = 0;
  std::uint32_t Tempo = 0;
};

class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Loads the module from `source` and sets the song at its start with `options`. False when
  // the module is refused or the options are out of range (the refusal says which), and then
  // the renderer holds no song.
  bool Load(ModuleSource& source, const RenderOptions& options, LoadRefusal* refusal = nullptr);
  bool Loaded() const { return loaded_; }
  // Releases the song's memory; the renderer then holds no song until the next load.
  void Unload();

  // Fills `frames` (left and right interleaved; an odd last value is left alone) and returns
  // the frames written: all of them until the song ends, then fewer, then none.
  std::size_t Render(std::span<std::int16_t> frames);
  std::size_t Render(std::span<float> frames);

  // Back to the song's start with the options as they stand, as after loading.
  void Restart();
  // The song goes on at `row` of order position `order` from the next frame on, with the
  // sound that plays now carrying on. False, and nothing changed, for a position the song does
  // not have (row at most 255).
  bool SeekRow(std::uint32_t order, std::uint32_t row);
  // The song plays on from `frame` frames after its start, reached by playing the song from
  // its start without output: exactly where rendering that many frames would have led. A
  // frame past a song's end leaves it ended.
  void SeekFrame(std::uint64_t frame);

  // The position the song goes on from once the current row has played (each half -1 for no
  // change), as an order jump asks. The one call that another thread may make while this one
  // renders or loads, from the first load on: the song's record stays in place from then on,
  // and the word is atomic. Nothing happens before the first load.
  void SetPendingPosition(PendingPosition position);
  // The frame at which one pass from the song's start first plays `row` of order position
  // `order`; none when the pass never plays it.
  std::optional<std::uint64_t> FrameOfRow(std::uint32_t order, std::uint32_t row);

  void SetLevel(std::uint32_t level);  // above 25 counts as 25
  // Takes effect from the next frame on; the passes count from the song's start.
  void SetEnding(SongEnding ending, std::uint32_t passes);
  // A muted channel's voices glide to silence; unmuted, they take up the sound again.
  bool SetMuted(std::uint32_t channel, bool muted);
  bool Muted(std::uint32_t channel) const { return channel < kMaxChannels && (muted_ >> channel & 1) != 0; }

  const Song& song() const { return *song_; }
  const Module& module() const { return *module_; }
  const char* Title() const { return title_.data(); }
  // One pass from the song's start, measured when first asked for.
  const PassLength& Pass();
  PlayPosition Position() const;
  std::uint64_t Frame() const { return delivered_; }     // frames written since the start
  bool Ended() const { return ended_ && next_ == block_frames_; }
  bool RingingOut() const { return ringing_; }
  SongEnding Ending() const { return options_.Ending; }
  // Mean magnitudes of the last block mixed, left and right, 0..32767.
  std::uint32_t LevelLeft() const { return Convert(), levels_[0]; }
  std::uint32_t LevelRight() const { return Convert(), levels_[1]; }
  // Milliseconds of song mixed, counted by whole milliseconds of each stretch between ticks.
  std::uint32_t MixedMilliseconds() const { return mixed_ms_; }
  // How loud a channel's voices play now, 0..127.
  std::uint32_t ChannelLevel(std::uint32_t channel) const;

 private:
  // Puts the song and the output at the start, as loading leaves them.
  void StartSong();
  void PlanEnding();
  void MixNextBlock();
  // Makes the 16-bit form of the block mixed last and its levels, once: into the renderer's own
  // block, or into `samples` (kBlockBytes) when the caller takes the whole block at once.
  void Convert() const { ConvertInto(block16_.data()); }
  void ConvertInto(std::uint8_t* samples) const;
  bool AllVoicesSilent() const;
  void ApplyMutes();
  template <typename Out, typename Copy>
  std::size_t Deliver(std::span<Out> frames, Copy copy);

  std::unique_ptr<Module> module_;
  std::unique_ptr<SongHeap> heap_;
  std::unique_ptr<Song> song_;
  std::array<char, kTitleTextSize> title_{};
  bool loaded_ = false;

  RenderOptions options_;
  std::uint32_t gain_ = kUnityGain;
  std::optional<PassLength> pass_;

  // The block mixed last and what of it was delivered.
  alignas(64) std::array<std::int32_t, 2 * kBlockFrames> mix_{};
  // Its 16-bit form and levels, made when first asked for.
  alignas(64) mutable std::array<std::uint8_t, kBlockBytes> block16_{};
  mutable std::array<std::uint32_t, 2> levels_{};
  mutable bool converted_ = true;
  // Its float form, made when first asked for.
  alignas(64) std::array<float, 2 * kBlockFrames> block_floats_{};
  bool floats_made_ = false;
  std::uint32_t block_frames_ = 0;
  std::uint32_t next_ = 0;

  std::uint64_t mixed_ = 0;      // frames mixed since the start
  std::uint64_t delivered_ = 0;  // frames written since the start
  std::uint32_t mixed_ms_ = 0;
  std::optional<std::uint64_t> passes_end_;  // frame at which the passes end
  std::uint64_t ring_end_ = 0;
  bool ringing_ = false;
  bool ended_ = false;
  std::uint64_t muted_ = 0;
  std::uint64_t unmuted_ = 0;  // channels whose gains come back at the next tick
};

}  // namespace player
