// `xmcue render`: a module rendered offline, as fast as the machine allows, into a WAV or FLAC
// file whose samples are exactly those the sound card would be fed, or into a WAV file of the
// same sound as floats.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/song_api/xmcue.h"
#include "program/xmcue/command_line.h"
#include "program/xmcue/render_format.h"
#include "program/xmcue/wav_file.h"

namespace xmcue {

struct RenderLength {
  std::uint64_t Frames = 0;
  std::string Error;  // empty when Frames holds the length
};

// The frames to render: the first pass (PassFrames) and `loops` - 1 repeats (RepeatFrames each),
// cut at `frames` when given; `frames` alone when no loops were asked for, and then `song_info`,
// which measures the song, is not called. A song that does not end needs `frames`; nothing may
// exceed what a file of `format` (a WAV file: of `samples`) holds (said in time at `rate`).
RenderLength PlanRenderLength(std::optional<std::uint32_t> loops, std::optional<std::uint64_t> frames,
                              const std::function<XmcueInfo()>& song_info, std::uint32_t rate = XmcueDefaultRate,
                              WavSamples samples = WavSamples::kInt16, RenderFormat format = RenderFormat::kWav);

// Runs the command; returns the exit code.
int RunRender(const CommandLine& line);

}  // namespace xmcue
