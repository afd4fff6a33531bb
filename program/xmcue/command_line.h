// What the user asked for on the command line: the command, its files and options, or the one
// thing that was not understood.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/song_api/xmcue.h"
#include "program/xmcue/render_format.h"

namespace xmcue {

enum class CommandKind { kNone, kPlay, kRender, kInfo };

struct CommandLine {
  CommandKind Command = CommandKind::kNone;
  bool Help = false;     // --help: the program's, or the command's when one was given
  bool Version = false;  // --version
  std::vector<std::string> Files;
  // play
  bool Loop = false;
  bool Paused = false;
  std::optional<std::uint32_t> Order;
  bool Shuffle = false;                 // the files in a random order
  std::optional<std::string> Playlist;  // a file naming more files to play
  std::optional<std::string> Device;    // the sound device, as XMCUE_AUDIO_DEVICE names it
  // play and render
  std::optional<std::uint32_t> Volume;  // level 0..25
  std::optional<std::uint32_t> Loops;   // passes, 1..kMaxLoops
  // render's --seconds and play's --time: where each song stops, as output frames at the
  // output rate
  std::optional<std::uint64_t> Frames;
  // render
  // "-" for standard output; a name ending in '/' or an existing folder takes a file per module
  std::optional<std::string> Output;
  std::optional<std::uint32_t> Rate;   // output frames a second, 8000..192000
  bool Float = false;                  // 32-bit float samples instead of 16-bit
  bool Exact = false;                  // end at the passes' end, without the ring-out
  std::optional<RenderFormat> Format;  // --format; otherwise the output's name decides
  std::optional<std::uint32_t> Jobs;   // songs rendered at once into a folder, 1..kMaxJobs
  // info
  bool Json = false;
};

inline constexpr std::uint32_t kMaxLoops = 1000;
inline constexpr double kMaxSeconds = 86400;
inline constexpr std::uint32_t kMaxJobs = 1024;

struct ParsedCommandLine {
  bool Ok = false;
  CommandLine Line;
  // When not Ok: the word that was not understood and why, for "xmcue: NAME: reason".
  std::string ErrorName;
  std::string ErrorReason;
};

// Parses the arguments after the program name. Options may stand before, between or after the
// files, in the forms "--name value" and "--name=value"; "--" ends the options.
ParsedCommandLine ParseCommandLine(std::span<const std::string_view> args);

std::string_view CommandName(CommandKind command);

}  // namespace xmcue
