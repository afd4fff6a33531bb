// Choosing a render's container from --format or from the output's extension.
#include "program/xmcue/render_format.h"

#include <algorithm>
#include <cctype>

namespace xmcue {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

// The extension of the name's last part with its dot ("" when there is none; a leading dot
// marks a hidden file, not an extension).
std::string_view Extension(std::string_view output) {
  const std::size_t slash = output.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? output : output.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
}

}  // namespace

std::optional<RenderFormat> ParseRenderFormat(std::string_view word) {
  const std::string lower = Lower(word);
  if (lower == "wav") return RenderFormat::kWav;
  if (lower == "flac") return RenderFormat::kFlac;
  return std::nullopt;
}

std::string_view RenderFormatName(RenderFormat format) { return format == RenderFormat::kFlac ? "FLAC" : "WAV"; }

ChosenFormat ChooseRenderFormat(std::string_view output, std::optional<RenderFormat> asked, bool special, bool floats) {
  ChosenFormat chosen;
  const std::string lower = Lower(output);
  if (asked) {
    chosen.Format = *asked;
  } else if (lower.ends_with(".flac")) {
    chosen.Format = RenderFormat::kFlac;
  } else if (output != "-" && !special && !lower.ends_with(".wav") && !Extension(output).empty()) {
    chosen.ErrorName = output;
    chosen.Error = "unknown output format '" + std::string(Extension(output)) +
                   "'; the formats are .wav and .flac (or give --format wav or --format flac)";
    return chosen;
  }
  if (floats && chosen.Format == RenderFormat::kFlac) {
    chosen.ErrorName = "--float";
    chosen.Error = "FLAC files hold the 16-bit samples; leave out --float or write a WAV file";
  }
  return chosen;
}

}  // namespace xmcue
