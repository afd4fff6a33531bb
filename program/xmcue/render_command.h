// `xmcue render`: a module rendered offline, as fast as the machine allows, into a WAV file
// whose samples are exactly those the sound card would be fed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "player/output_format.h"
#include "player/song_length.h"
#include "program/xmcue/command_line.h"

namespace xmcue {

struct RenderLength {
  std::uint64_t Frames = 0;
  std::string Error;  // empty when Frames holds the length
};

// The frames to render: the first pass and `loops` - 1 repeats of `repeat_frames` each, cut at
// `frames` when given; `frames` alone when no loops were asked for. A song that does not end
// needs `frames`; nothing may exceed what a WAV file holds (said in time at `rate`).
RenderLength PlanRenderLength(const player::PassLength& pass, std::uint64_t repeat_frames,
                              std::optional<std::uint32_t> loops, std::optional<std::uint64_t> frames,
                              std::uint32_t rate = player::kOutputRate);

// The player's output gain for a volume level 0..25.
std::uint32_t GainForLevel(std::uint32_t level);

// Runs the command; returns the exit code.
int RunRender(const CommandLine& line);

}  // namespace xmcue
