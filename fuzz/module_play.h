// Plays a module as the player does, without a thread or a sound card: loads it through a source,
// then renders up to three seconds under controls taken from the input's last bytes (order
// jumps, pause, resume, volume), and names the first rule that a loaded song or its output broke.
// The module fuzz targets run it on every input; a finding, once mended, keeps its minimised input
// as a test under tests/.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/formats/module_loader.h"
#include "engine/model/module_source.h"
#include "engine/song_api/renderer.h"
#include "engine/model/song_heap.h"

namespace fuzz {

// The controls are the input's last bytes. The module is the whole input, so that a plain module
// is a seed as it stands; its last bytes then choose how it is played.
inline constexpr std::size_t kControlBytes = 14;
inline constexpr std::uint32_t kMaxBlocks = 141;  // three seconds of 1024-frame blocks
// A pass of more rows than this is reported as endless; enough for every branch of the run.
inline constexpr std::uint32_t kPassRows = 20000;
inline constexpr std::size_t kEvents = 4;

enum class EventKind : std::uint8_t {
  kJump,         // MusicJumpToOrder(value)
  kJumpPastEnd,  // MusicJumpToOrder(value + 0xFF00): at or past the song's end, so order 0
  kPause,
  kResume,
  kVolume,  // MusicSetVolume(value)
  kCount,
};

struct PlayEvent {
  std::uint32_t Block = 0;  // applied before this block is rendered
  EventKind Kind = EventKind::kJump;
  std::uint8_t Value = 0;
};

struct PlayControls {
  std::uint32_t Blocks = 1;
  bool NoLoop = false;
  bool StartPaused = false;
  std::uint32_t Volume = 25;
  std::array<PlayEvent, kEvents> Events{};
};

// Byte 0: blocks; byte 1: bit 0 no loop, bit 1 start paused, bits 2-7 the volume level; then
// three bytes per event: block, kind, value. An input shorter than that reads as if it were
// preceded by zero bytes.
inline PlayControls ReadControls(std::span<const std::uint8_t> input) {
  std::array<std::uint8_t, kControlBytes> c{};
  const std::size_t n = std::min(input.size(), kControlBytes);
  std::copy(input.end() - static_cast<std::ptrdiff_t>(n), input.end(), c.end() - static_cast<std::ptrdiff_t>(n));
  PlayControls controls;
  controls.Blocks = 1 + c[0] % kMaxBlocks;
  controls.NoLoop = (c[1] & 1) != 0;
  controls.StartPaused = (c[1] & 2) != 0;
  controls.Volume = c[1] >> 2;
  for (std::size_t e = 0; e < kEvents; ++e) {
    const std::uint8_t* bytes = &c[2 + 3 * e];
    controls.Events[e] = {bytes[0] % controls.Blocks,
                          static_cast<EventKind>(bytes[1] % static_cast<std::uint8_t>(EventKind::kCount)), bytes[2]};
  }
  return controls;
}

struct PlayReport {
  bool Loaded = false;
  std::uint32_t BlocksRendered = 0;
  bool Ended = false;        // a song without loop reached its end
  std::uint64_t Digest = 0;  // of the title and every byte rendered
  std::string Broken;        // the first rule broken; empty when none
};

// What every loaded song keeps to, whatever the module held: the limits the sequencer and the
// mixer rely on. Empty when all hold.
inline std::string BrokenSongLimit(const player::Song& song, const player::SongHeap& heap) {
  using namespace player;
  if (heap.Reserved > heap.Ceiling) return "cells and frame slots past the song memory ceiling";
  if (song.Module->ChannelCount < 1 || song.Module->ChannelCount > kMaxChannels) return "channel count";
  if (song.Module->SongLength < 1 || song.Module->SongLength > kMaxSongLength) return "song length";
  if (song.TickFrames == 0) return "a tick of no frames";
  for (int i = 0; i < song.Module->SongLength; ++i) {
    if (song.Module->OrderTable[i] >= song.Module->PatternSlots) return "an order position without pattern slot";
  }
  for (int p = 0; p < song.Module->PatternSlots; ++p) {
    const Pattern& pattern = song.Module->Patterns[p];
    if (pattern.Cells != nullptr && (pattern.Rows < 1 || pattern.Rows > kMaxPatternRows)) return "pattern rows";
  }
  for (int i = 0; i < song.Module->InstrumentCount; ++i) {
    if (song.Module->Instruments[i].SampleRefs.size() > kMaxSamplesPerInstrument) return "sample count";
    for (const Sample* sample : song.Module->Instruments[i].SampleRefs) {
      if (sample == nullptr) return "a missing sample";
      if (sample->Length >= kSampleLengthLimit) return "sample length";
      if (sample->LoopStart > sample->Length ||
          std::uint64_t{sample->LoopStart} + sample->LoopLength > sample->Length) {
        return "sample loop past the sample's end";
      }
      if (sample->Data[-1] != 0) return "the zero slot before frame 0";
    }
  }
  return "";
}

// What every refusal keeps to: it names its cause, in a line that fits its buffer.
inline std::string BrokenRefusal(const player::LoadRefusal& refusal) {
  if (refusal.Cause == player::RefusalCause::kNone) return "a refusal without a cause";
  std::array<char, player::kRefusalTextSize> text{};
  if (player::RefusalText(refusal, text) >= text.size()) return "a refusal text longer than its buffer";
  return "";
}

// The rules every rendered block keeps: no sample of -32768 (magnitudes are limited to 32767
// before the sign is applied) and levels of at most 32767 on either side.
inline std::string BrokenBlockRule(const player::Renderer& renderer, std::span<const std::int16_t> block) {
  if (std::find(block.begin(), block.end(), std::int16_t{-32768}) != block.end()) return "a sample of -32768";
  if (renderer.LevelLeft() > 32767 || renderer.LevelRight() > 32767) return "levels above 32767";
  return "";
}

inline void Mix(std::uint64_t& digest, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) digest = (digest ^ bytes[i]) * 0x100000001B3u;  // FNV-1a
}

// Loads from `source` (selected, not yet opened) as MusicPlay does, closes it, and renders
// under `controls` a block at a time, a paused block silent. `after_load`, when given, sees the
// loaded song before it plays and names a rule it found broken, or returns an empty text.
inline PlayReport PlayModule(player::ModuleSource& source, const PlayControls& controls,
                             const std::function<std::string(const player::Song&)>& after_load = {}) {
  using namespace player;
  PlayReport report;
  report.Digest = 0xCBF29CE484222325u;
  auto renderer = std::make_unique<Renderer>();
  RenderOptions options;
  options.Volume = controls.Volume;
  options.Ending = controls.NoLoop ? SongEnding::kOrderListEnd : SongEnding::kLoop;
  options.PassRows = kPassRows;
  LoadRefusal refusal;
  report.Loaded = renderer->Load(source, options, &refusal);
  SourceClose(source);
  if (!report.Loaded) {
    report.Broken = BrokenRefusal(refusal);
    return report;
  }
  const Song& song = renderer->song();
  report.Broken = BrokenSongLimit(song, renderer->heap());
  if (report.Broken.empty() && after_load) report.Broken = after_load(song);
  if (!report.Broken.empty()) return report;
  Mix(report.Digest, reinterpret_cast<const std::uint8_t*>(renderer->Title()), kTitleTextSize);

  bool paused = controls.StartPaused;
  const std::int32_t song_length = song.Module->SongLength;
  std::array<std::int16_t, 2 * kBlockFrames> block{};
  for (std::uint32_t b = 0; b < controls.Blocks; ++b) {
    for (const PlayEvent& event : controls.Events) {
      if (event.Block != b) continue;
      switch (event.Kind) {
        case EventKind::kJump:
        case EventKind::kJumpPastEnd: {
          // As MusicJumpToOrder: the order position and row 0, in one store.
          const std::int32_t order = event.Kind == EventKind::kJump ? event.Value : 0xFF00 + event.Value;
          renderer->SetPendingPosition({order < song_length ? order : 0, 0});
          break;
        }
        case EventKind::kPause: paused = true; break;
        case EventKind::kResume: paused = false; break;
        case EventKind::kVolume: renderer->SetVolume(event.Value); break;
        case EventKind::kCount: break;
      }
    }
    block.fill(0);
    if (!paused) {
      const std::size_t frames = renderer->Render(block);
      if (frames == 0) {
        report.Ended = true;
        break;
      }
      report.Broken = BrokenBlockRule(*renderer, std::span(block).first(2 * frames));
      if (!report.Broken.empty()) return report;
    }
    ++report.BlocksRendered;
    if (song.Order < 0 || song.Order >= song_length) {
      report.Broken = "an order position outside the song";
      return report;
    }
    Mix(report.Digest, reinterpret_cast<const std::uint8_t*>(block.data()), sizeof block);
  }
  return report;
}

}  // namespace fuzz
