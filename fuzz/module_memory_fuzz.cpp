// Fuzz target: any bytes as a module from memory, loaded and, when the load succeeds, measured
// as `xmcue info` and `xmcue play` measure every file (a silent run of one pass, here with a
// lower row limit), then played for up to three seconds with order jumps, pause and volume
// changes chosen by the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/module_play.h"
#include "engine/playback/song_length.h"

namespace {

// Everything of a song's playing state that the silent run promises to leave as it was.
std::uint64_t PlayingState(const player::Song& song) {
  std::uint64_t digest = 0xCBF29CE484222325u;
  const auto mix = [&](const void* bytes, std::size_t count) {
    fuzz::Mix(digest, static_cast<const std::uint8_t*>(bytes), count);
  };
  mix(song.Voices.data(), 2 * song.Module->ChannelCount * sizeof(player::Voice));
  mix(song.Channels.data(), song.Module->ChannelCount * sizeof(player::Channel));
  const std::int32_t words[] = {static_cast<std::int32_t>(song.TickFramesLeft),
                                song.GlobalVolume,
                                song.Tick,
                                song.Speed,
                                song.Order,
                                song.Row,
                                song.PatternDelay,
                                song.LoopCarryRow,
                                static_cast<std::int32_t>(song.Pending.load()),
                                static_cast<std::int32_t>(song.TickFrames),
                                song.GlobalVolumeSlideMemory,
                                static_cast<std::int32_t>(song.OutputRate)};
  mix(words, sizeof words);
  mix(song.Finetunes.get(), song.Module->SampleCount + 1);
  return digest;
}

std::string MeasureOnePass(const player::Song& song) {
  const std::uint64_t before = PlayingState(song);
  const player::PassLength pass = player::MeasurePass(*song.Module, song.OutputRate, fuzz::kPassRows);
  if (PlayingState(song) != before) return "the silent pass changed the song's playing state";
  if (pass.End != player::PassEnd::kLimit && pass.Rows > fuzz::kPassRows) return "a pass longer than its row limit";
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  auto source = std::make_unique<player::ModuleSource>();
  player::SelectMemorySource(*source, data, static_cast<std::uint32_t>(size));
  const fuzz::PlayReport report = fuzz::PlayModule(*source, fuzz::ReadControls(input), MeasureOnePass);
  if (!report.Broken.empty()) {
    std::fprintf(stderr, "broken rule: %s\n", report.Broken.c_str());
    std::abort();
  }
  return 0;
}
