// The container a render writes: WAV or FLAC, chosen by --format or by the output's name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xmcue {

enum class RenderFormat : unsigned char { kWav, kFlac };

// "wav" or "flac", in any case; nothing for another word.
std::optional<RenderFormat> ParseRenderFormat(std::string_view word);

std::string_view RenderFormatName(RenderFormat format);  // "WAV" or "FLAC"

struct ChosenFormat {
  RenderFormat Format = RenderFormat::kWav;
  // When not empty, the render is refused: "xmcue: ErrorName: Error", as a usage error.
  std::string ErrorName;
  std::string Error;
};

// The format for `output`: `asked` (--format) when given, whatever the name; otherwise FLAC for
// a name ending in .flac and WAV for one ending in .wav (in any case), for "-" (standard output),
// for a name without an extension and for a device or a pipe (`special`). Another extension is
// refused, and so are float samples (`floats`) in FLAC, which holds the 16-bit samples.
ChosenFormat ChooseRenderFormat(std::string_view output, std::optional<RenderFormat> asked, bool special, bool floats);

}  // namespace xmcue
