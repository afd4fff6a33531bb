// One song rendered into the caller's buffers: a loaded module and its playing state, at any
// output rate, as 16-bit or float frames in any count, with the ending the caller chooses,
// seeking, muting, and what it plays now. Every path that makes sound renders through it. Used
// by one thread at a time; allocates only while it loads.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/formats/module_loader.h"
#include "engine/model/module_source.h"
#include "engine/model/output_format.h"
#include "engine/model/song.h"
#include "engine/model/song_heap.h"
#include "engine/playback/song_length.h"
#include "engine/mix/volume.h"

namespace player {

// How a song ends.
enum class SongEnding : std::uint8_t {
  kLoop,     // never: the song starts over where it says
  kStop,     // after its passes
  kRingOut,  // after its passes, once its last notes have died away without new ones
  // Once the last row of the order list has played: the ending of a song played with the Music
  // operations' no-loop flag. A song that jumps back before it plays on for ever.
  kOrderListEnd,
};

// The longest a song rings out after its passes, and the last part of it over which sound
// that has not died away by then fades out.
inline constexpr std::uint32_t kLongestRingOutSeconds = 3;
inline constexpr std::uint32_t kRingOutFadeMilliseconds = 10;

// How far into a song that loops for ever a frame seek goes exactly; further on, it goes to the
// same place of the song's second pass.
inline constexpr std::uint32_t kExactSeekSeconds = 3600;
// The longest span of a song that PrepareSeeks plays through: 20 minutes, and as many ticks as
// 22 minutes have at tempo 125 (a song of far shorter ticks costs far more to play).
inline constexpr std::uint32_t kPreparedSeekSeconds = 1200;
inline constexpr std::uint64_t kPreparedSeekTicks = 65536;

struct RenderOptions {
  std::uint32_t Rate = kOutputRate;    // kLowestOutputRate..kHighestOutputRate
  std::uint32_t Volume = kFullVolume;  // 0 silent .. 25 full, 2 dB a step
  SongEnding Ending = SongEnding::kLoop;
  std::uint32_t Passes = 1;  // for kStop and kRingOut, at least 1
  // The rows the pass measurement plays before it calls the song endless (PassEnd::kLimit).
  std::uint32_t PassRows = kPassRowLimit;
};

// Where the song is, as the last frame rendered left it.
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

  // Loads the module from `source`, measures its pass and sets the song at its start with
  // `options`. False when the module is refused or the options are out of range (the refusal
  // says which), and then the renderer holds no song.
  bool Load(ModuleSource& source, const RenderOptions& options, LoadRefusal* refusal = nullptr);
  // The same from the module that `module` and `second` name, in the source the flag bits of
  // `flags` choose (SelectSource: the Music operations' MusicFromMemory, MusicFromFile or a
  // resource), opened for the load and closed after it.
  bool Load(const void* module, std::uintptr_t second, std::uint32_t flags, const RenderOptions& options,
            LoadRefusal* refusal = nullptr);
  bool Loaded() const { return loaded_; }
  // Releases the song's memory; the renderer then holds no song until the next load.
  void Unload();

  // Fills `frames` (left and right interleaved; an odd last value is left alone) and returns
  // the frames written: all of them until the song ends, then fewer, then none. Nothing is
  // mixed beyond the last frame written, so every change below takes effect from the next
  // frame; and the frames are the same however the calls cut them.
  std::size_t Render(std::span<std::int16_t> frames);
  std::size_t Render(std::span<float> frames);

  // Back to the song's start with the options as they stand, as after loading.
  void Restart();
  // The song goes on at `row` of order position `order` from the next frame on, with the
  // sound that plays now carrying on, and with the speed, tempo and global volume it has when
  // its pass first plays that row (as they stand when the pass never does); an ended song plays
  // again from there. The passes keep their count. False, and nothing changed, for a position
  // the song does not have.
  bool SeekRow(std::uint32_t order, std::uint32_t row);
  // The song plays on from `frame` frames after its start, exactly where rendering that many
  // frames from the start would have led, from the nearest checkpoint before it. A frame past a
  // song's end leaves it ended. A song that loops for ever goes to a frame past its first
  // kExactSeekSeconds to the same place of its second pass.
  void SeekFrame(std::uint64_t frame);

  // Plays the song's first pass silently, up to kPreparedSeekSeconds and kPreparedSeekTicks of
  // it, keeping its checkpoints, and goes back to its start: frame seeks into that span then
  // cost a few thousandths of rendering the way there. Takes about a fifth of the time
  // rendering the pass takes.
  void PrepareSeeks();

  // The position the song goes on from once the current row has played (each half -1 for no
  // change), as an order jump asks. The one call that another thread may make while this one
  // renders or loads, from the first load on: the song's record stays in place from then on,
  // and the word is atomic. Nothing happens before the first load.
  void SetPendingPosition(PendingPosition position);
  // How one pass from the song's start first plays `row` of order position `order`: its frame
  // and the speed, tempo and global volume it starts with; null when the pass never plays it.
  const RowStart* FirstStart(std::uint32_t order, std::uint32_t row) const;
  std::optional<std::uint64_t> FrameOfRow(std::uint32_t order, std::uint32_t row) const;

  void SetVolume(std::uint32_t volume);  // above 25 counts as 25
  // From the next frame on. A pass ends each time the song plays the last row of its order
  // list, and each time it comes back to the row it repeats from (PassLength), the first time
  // excepted when it gets there by playing from its start; a song that never ends (kLimit)
  // ends a pass every PassLength::Frames frames. An ending whose passes the song has already
  // played takes effect at once; kLoop during a ring-out lets the song play on. An ended song
  // stays ended until a seek.
  void SetEnding(SongEnding ending, std::uint32_t passes);
  // A muted channel's voices glide to silence; unmuted, they take up the sound again.
  bool SetMuted(std::uint32_t channel, bool muted);
  bool Muted(std::uint32_t channel) const { return channel < kMaxChannels && (muted_ >> channel & 1) != 0; }

  const Song& song() const { return *song_; }
  const Module& module() const { return *module_; }
  const SongHeap& heap() const { return *heap_; }
  const char* Title() const { return title_.data(); }
  // One pass from the song's start, measured when the song was loaded.
  const PassLength& Pass() const { return pass_; }
  // Passes the song has ended since its start.
  std::uint32_t PassesPlayed() const { return passes_played_; }
  PlayPosition Position() const;
  std::uint64_t Frame() const { return frame_; }  // frames written since the start
  bool Ended() const { return ended_; }
  bool RingingOut() const { return ringing_; }
  SongEnding Ending() const { return options_.Ending; }
  // Mean magnitudes of the 16-bit samples of the last frames rendered (the last call's, at most
  // its last 1024), left and right, 0..32767.
  std::uint32_t LevelLeft() const { return MakeLevels(), levels_[0]; }
  std::uint32_t LevelRight() const { return MakeLevels(), levels_[1]; }
  // Milliseconds of song rendered, counted by whole milliseconds of each stretch between ticks
  // and 1024-frame blocks.
  std::uint32_t MixedMilliseconds() const;
  // How loud a channel's voices play now, 0..127.
  std::uint32_t ChannelLevel(std::uint32_t channel) const;

 private:
  // Puts the song and the output at the start, as loading leaves them.
  void StartSong();
  // Mixes up to `count` (at most kBlockFrames) frames into mix_ and returns how many: fewer
  // only once the song has ended. `unheard` plays them, any number, without mixing, as a seek
  // does.
  std::uint32_t MixFrames(std::uint32_t count, bool unheard = false);
  // Plays on without mixing up to `frame`, or until the song ends or has sequenced `tick_limit`
  // ticks since its start.
  void PlayUnheard(std::uint64_t frame, std::uint64_t tick_limit);
  // What happens where a tick starts, before it is sequenced: the end of a pass, of the song
  // or of its ring-out. False when the song has ended there.
  bool StartTick();
  void EndPass();
  void StartRingOut();
  bool AllVoicesSilent() const;
  void ApplyMutes();
  void MakeLevels() const;
  template <typename Out, typename Convert>
  std::size_t Deliver(std::span<Out> frames, Convert convert);

  ModuleSource source_{};  // the source of the last load, which the load alone uses
  std::unique_ptr<Module> module_;
  std::unique_ptr<SongHeap> heap_;
  std::unique_ptr<Song> song_;
  std::array<char, kTitleTextSize> title_{};
  bool loaded_ = false;
  PassLength pass_;
  std::vector<RowStart> first_starts_;  // each row the pass plays, where it first does, by position

  RenderOptions options_;
  std::uint32_t volume_ = kFullVolume;
  std::uint32_t gain_ = kUnityGain;

  // The sums of the frames mixed last: a render call's, a block at a time.
  alignas(64) std::array<std::int32_t, 2 * kBlockFrames> mix_{};
  std::uint32_t mix_frames_ = 0;
  // Their levels, and a 16-bit form to make them from, made when first asked for.
  alignas(64) mutable std::array<std::uint8_t, kBlockBytes> block16_{};
  mutable std::array<std::uint32_t, 2> levels_{};
  mutable bool levels_made_ = true;

  std::uint64_t frame_ = 0;  // frames rendered since the start
  std::uint64_t ticks_ = 0;  // ticks sequenced since StartSong, for PrepareSeeks' limit
  // The song plays as it does from its start with the mutes and the ending as they stand: no
  // row seek, order jump, mute or ending change since.
  bool straight_ = true;
  std::atomic<bool> jumped_{false};          // an order jump was asked for since the start
  std::uint32_t block_left_ = kBlockFrames;  // frames to the end of the mixer's block
  bool resume_ = false;                      // the last stretch was cut by a render call's end
  std::uint32_t stretch_frames_ = 0;         // of the stretch under way
  std::uint32_t stretch_ms_ = 0;             // whole milliseconds of the stretches before it

  std::uint32_t passes_played_ = 0;
  bool before_repeat_ = true;          // the song has not yet come to the row it repeats from
  std::uint32_t order_list_ends_ = 0;  // the song's count, as last seen
  bool ringing_ = false;
  std::uint64_t ring_left_ = 0;  // frames the ring-out may still last
  bool ended_ = false;

  std::uint64_t muted_ = 0;
  std::uint64_t mutes_changed_ = 0;  // channels whose targets are set anew before the next frame

  // Where the song stood, played straight from its start, at every checkpoint_interval_ frames
  // (the first at one interval): a frame seek goes on from the nearest at or before its frame.
  // At most kCheckpoints, in memory taken at load; when they are all taken every other one goes
  // and the interval doubles.
  struct Checkpoint;
  static constexpr std::size_t kCheckpoints = 64;
  void SaveCheckpoint();
  void RestoreCheckpoint(std::size_t index);
  // Checkpoint `index`'s voices, channels and finetunes in the pools.
  std::span<Voice> CheckpointVoices(std::size_t index);
  std::span<Channel> CheckpointChannels(std::size_t index);
  std::span<std::int8_t> CheckpointFinetunes(std::size_t index);
  void ForgetCheckpoints();
  std::vector<Checkpoint> checkpoints_;
  std::vector<Voice> checkpoint_voices_;
  std::vector<Channel> checkpoint_channels_;
  std::vector<std::int8_t> checkpoint_finetunes_;
  std::uint64_t checkpoint_interval_ = 0;
};

}  // namespace player
