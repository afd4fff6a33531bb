// The mixer's speed in voice-frames per second (items_per_second): a song-like mix of looping
// and one-shot voices at several steps with gain ramps, and single voices with and without one,
// plain and through the resonant filter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/mix/mixer.h"
#include "engine/model/resonant_filter.h"
#include "engine/model/song.h"

namespace {

using player::kBlockFrames;
using player::Sample;
using player::Song;
using player::Voice;

constexpr std::uint32_t kTickFrames = 960;  // tempo 125
constexpr std::uint32_t kChannels = 16;

// A sample with the loader's layout: a zero slot before frame 0 and three after the frames.
struct BenchSample {
  std::vector<std::int16_t> slots;
  Sample sample{};

  BenchSample(std::uint32_t length, std::uint8_t loop_type, std::uint32_t loop_start, std::uint32_t loop_length)
      : slots(length + 4, 0) {
    std::uint32_t state = 12345;
    for (std::uint32_t i = 0; i < length; ++i) {
      state = state * 1664525 + 1013904223;
      slots[1 + i] = static_cast<std::int16_t>(state >> 16);
    }
    sample.Length = length;
    sample.LoopType = loop_type;
    sample.LoopStart = loop_type == player::kNoLoop ? 0 : loop_start;
    sample.LoopLength = loop_type == player::kNoLoop ? length : loop_length;
    sample.Data = slots.data() + 1;
    const std::uint32_t end = sample.LoopStart + sample.LoopLength;
    if (loop_type == player::kForwardLoop) slots[1 + end] = slots[1 + sample.LoopStart];
    if (loop_type == player::kPingPongLoop) slots[end + 1] = slots[end];
  }
};

// Sixteen channels like a song's: pads and basses on loops, drums and plucks as one-shots that
// restart every few ticks, pitches from a low bass to high leads, and new gains every tick so
// that ramps keep running.
struct SongMix {
  BenchSample pad{30000, player::kForwardLoop, 2000, 28000};
  BenchSample bass{4000, player::kPingPongLoop, 1000, 2500};
  BenchSample drum{9000, player::kNoLoop, 0, 0};
  BenchSample pluck{2500, player::kNoLoop, 0, 0};
  player::Module module{};
  std::unique_ptr<Song> song = std::make_unique<Song>();
  std::span<Voice> voices = std::span(song->Voices).first(2 * kChannels);
  std::array<std::int32_t, 2 * kBlockFrames> mix{};
  std::uint32_t tick = 0;
  std::uint32_t tick_frames_left = 0;

  SongMix() {
    module.ChannelCount = kChannels;
    song->Module = &module;
  }

  Sample& SampleOf(std::uint32_t channel) {
    switch (channel % 4) {
      case 0: return pad.sample;
      case 1: return bass.sample;
      case 2: return drum.sample;
      default: return pluck.sample;
    }
  }

  // Steps from about 0.17 to 3 frames per output frame.
  static void SetStep(Voice& voice, std::uint32_t channel) {
    const std::uint64_t step = (std::uint64_t{1} << 32) / 6 + (std::uint64_t{channel} << 32) * 3 / 16;
    voice.StepInt = static_cast<std::uint32_t>(step >> 32);
    voice.StepFrac = static_cast<std::uint32_t>(step);
  }

  // What the channel-output step would do on this tick: a note start every few ticks on the
  // one-shot channels (the old voice fading out), new volumes on a few others.
  void Tick() {
    for (std::uint32_t channel = 0; channel < kChannels; ++channel) {
      Voice& voice = voices[2 * channel + (tick / 4 + channel) % 2];
      const bool one_shot = channel % 4 >= 2;
      if ((tick + channel) % 4 == 0 && (one_shot || voice.SampleRef == nullptr)) {
        Voice& old = voices[2 * channel + (tick / 4 + channel + 1) % 2];
        old.TargetLeft = 0;
        old.TargetRight = 0;
        voice = Voice{};
        voice.SampleRef = &SampleOf(channel);
        SetStep(voice, channel);
      }
      const std::uint32_t volume = 40 + (tick * 7 + channel * 13) % 80;
      const std::uint32_t pan = (channel * 37 + tick) % 256;
      voice.TargetRight = volume * pan / 255;
      voice.TargetLeft = volume * (255 - pan) / 255;
    }
    ++tick;
    tick_frames_left = kTickFrames;
  }

  // One block as the render loop mixes it, in spans that end at tick boundaries; returns the
  // voice-frames mixed.
  std::int64_t MixBlock() {
    mix.fill(0);
    std::int64_t voice_frames = 0;
    for (std::uint32_t first = 0; first < kBlockFrames;) {
      if (tick_frames_left == 0) Tick();
      const std::uint32_t count = std::min(tick_frames_left, kBlockFrames - first);
      std::int64_t sounding = 0;
      for (const Voice& voice : voices) sounding += voice.SampleRef != nullptr;
      player::MixVoices(*song, mix, first, count);
      voice_frames += sounding * count;
      first += count;
      tick_frames_left -= count;
    }
    return voice_frames;
  }
};

void BM_MixSongLike(benchmark::State& state) {
  SongMix song_mix;
  std::int64_t voice_frames = 0;
  for (auto _ : state) {
    voice_frames += song_mix.MixBlock();
    benchmark::DoNotOptimize(song_mix.mix.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(voice_frames);
}
BENCHMARK(BM_MixSongLike);

// One looping voice at a step of the second argument in tenths of a frame, with settled gains
// (first argument 0) or with a new target every block, so that each block starts with a
// 128-frame ramp (1); through Impulse Tracker's resonant filter when `filtered`.
void MixOneVoice(benchmark::State& state, bool filtered) {
  BenchSample pad{30000, player::kForwardLoop, 2000, 28000};
  player::Module module{};
  module.ChannelCount = 1;
  auto song = std::make_unique<Song>();
  song->Module = &module;
  Voice& voice = song->Voices[0];
  voice.SampleRef = &pad.sample;
  const std::uint64_t step = (static_cast<std::uint64_t>(state.range(1)) << 32) / 10;
  voice.StepInt = static_cast<std::uint32_t>(step >> 32);
  voice.StepFrac = static_cast<std::uint32_t>(step);
  voice.TargetLeft = 100;
  voice.TargetRight = 60;
  voice.CurrentLeft = 100 * 128;
  voice.CurrentRight = 60 * 128;
  if (filtered) player::SetFilter(voice, 64 * 256, 32, song->OutputRate);
  const bool ramping = state.range(0) != 0;
  std::array<std::int32_t, 2 * kBlockFrames> mix{};
  std::uint32_t flip = 0;
  for (auto _ : state) {
    if (ramping) {
      flip ^= 1;
      voice.TargetLeft = flip ? 20 : 120;
    }
    player::MixVoices(*song, mix, 0, kBlockFrames);
    benchmark::DoNotOptimize(mix.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlockFrames);
}

void BM_MixOneVoice(benchmark::State& state) { MixOneVoice(state, false); }
BENCHMARK(BM_MixOneVoice)->Args({0, 13})->Args({1, 13})->Args({0, 5})->Args({0, 25})->Args({0, 50});

// The filter makes each frame wait for the one before: its rows beside the plain ones above.
void BM_MixFilteredVoice(benchmark::State& state) { MixOneVoice(state, true); }
BENCHMARK(BM_MixFilteredVoice)->Args({0, 13})->Args({1, 13})->Args({0, 5})->Args({0, 25});

// One voice on a 64-frame forward loop at a step of 0.7 frames: a pass of about 91 frames per
// loop turn, as the short loops of chip-like instruments give, so that the work of starting
// and ending passes shows beside the per-frame work.
void BM_MixShortLoop(benchmark::State& state) {
  BenchSample chip{64, player::kForwardLoop, 0, 64};
  player::Module module{};
  module.ChannelCount = 1;
  auto song = std::make_unique<Song>();
  song->Module = &module;
  Voice& voice = song->Voices[0];
  voice.SampleRef = &chip.sample;
  voice.StepInt = 0;
  voice.StepFrac = 0xB3333333;
  voice.TargetLeft = 100;
  voice.TargetRight = 60;
  voice.CurrentLeft = 100 * 128;
  voice.CurrentRight = 60 * 128;
  std::array<std::int32_t, 2 * kBlockFrames> mix{};
  for (auto _ : state) {
    player::MixVoices(*song, mix, 0, kBlockFrames);
    benchmark::DoNotOptimize(mix.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlockFrames);
}
BENCHMARK(BM_MixShortLoop);

// Sixteen voices left behind by new notes, at gain 0 on short forward loops of different
// lengths: nothing is added, but their loops still turn (items are their voice-frames).
void BM_MixSilentVoices(benchmark::State& state) {
  std::vector<std::unique_ptr<BenchSample>> samples;
  player::Module module{};
  module.ChannelCount = 16;
  auto song = std::make_unique<Song>();
  song->Module = &module;
  std::span<Voice> voices = std::span(song->Voices).first(32);
  for (std::uint32_t v = 0; v < 32; v += 2) {
    const std::uint32_t length = 32 + 7 * v;
    samples.push_back(std::make_unique<BenchSample>(length, player::kForwardLoop, 0, length));
    voices[v].SampleRef = &samples.back()->sample;
    voices[v].StepFrac = 0x80000000u + v * 0x1000000u;
  }
  std::array<std::int32_t, 2 * kBlockFrames> mix{};
  for (auto _ : state) {
    player::MixVoices(*song, mix, 0, kBlockFrames);
    benchmark::DoNotOptimize(mix.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlockFrames * 16);
}
BENCHMARK(BM_MixSilentVoices);

}  // namespace
