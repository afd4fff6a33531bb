// The table of the live view's keys, the help made from it and the lookup of a key in it.
#include "program/xmcue/play_keys.h"

#include <array>
#include <cstdint>

namespace xmcue {
namespace {

// A key: a character (any of `Characters`) or a special key (any of `Special`, 0 for none).
struct Binding {
  Command Do;
  int Value;
  std::string_view Characters;
  std::array<std::uint16_t, 2> Special;
};

// A line of the table: how the help shows its keys and what they do, and the keys themselves,
// each with its action.
struct KeyLine {
  PlayKey Help;
  std::array<Binding, 2> Bindings;
};

// The digits mute the channel they name: 1-9 and 0 for channel 10 (Value is then counted from
// the character).
constexpr std::string_view kChannelDigits = "1234567890";

constexpr KeyLine kLines[] = {
    {{"space", "pause or resume"}, {{{Command::kPause, 0, " ", {}}}}},
    {{"+ -", "volume up or down"}, {{{Command::kVolumeUp, 0, "+=", {}}, {Command::kVolumeDown, 0, "-_", {}}}}},
    {{"left right", "back or on 5 seconds"},
     {{{Command::kSeek, -5, "", {platform::kVkLeft}}, {Command::kSeek, 5, "", {platform::kVkRight}}}}},
    {{"down up", "back or on 30 seconds (also PageDown PageUp)"},
     {{{Command::kSeek, -30, "", {platform::kVkDown, platform::kVkNext}},
       {Command::kSeek, 30, "", {platform::kVkUp, platform::kVkPrior}}}}},
    {{"[ ] or , .", "previous or next order position"},
     {{{Command::kPreviousOrder, 0, "[,", {}}, {Command::kNextOrder, 0, "].", {}}}}},
    {{"p n", "previous or next file"}, {{{Command::kPreviousFile, 0, "pP", {}}, {Command::kNextFile, 0, "nN", {}}}}},
    {{"l", "repeat the song without end, or not"}, {{{Command::kLoop, 0, "lL", {}}}}},
    {{"1-9 0", "mute or unmute channel 1-9, 10"}, {{{Command::kMute, 0, kChannelDigits, {}}}}},
    {{"i", "instrument and sample names"}, {{{Command::kNames, 0, "iI", {}}}}},
    {{"? h", "this help"}, {{{Command::kHelp, 0, "?hH", {}}}}},
    {{"q Escape", "quit"}, {{{Command::kQuit, 0, "qQ", {platform::kVkEscape}}}}},
};

constexpr std::array<PlayKey, std::size(kLines)> HelpOf() {
  std::array<PlayKey, std::size(kLines)> help{};
  for (std::size_t i = 0; i < std::size(kLines); ++i) help[i] = kLines[i].Help;
  return help;
}

constexpr std::array<PlayKey, std::size(kLines)> kHelp = HelpOf();

constexpr std::uint32_t kAltPressed = platform::kLeftAltPressed | platform::kRightAltPressed;

}  // namespace

std::span<const PlayKey> PlayKeys() { return kHelp; }

Action ActionForKey(const platform::InputRecord& key) {
  if (!key.KeyDown || (key.ControlKeyState & kAltPressed) != 0) return {};
  const char c = static_cast<char>(key.AsciiChar);
  for (const KeyLine& line : kLines) {
    for (const Binding& binding : line.Bindings) {
      if (binding.Do == Command::kNone) continue;
      for (const std::uint16_t special : binding.Special) {
        if (special != 0 && key.VirtualKeyCode == special) return {binding.Do, binding.Value};
      }
      if (c == '\0') continue;
      if (const std::size_t at = binding.Characters.find(c); at != std::string_view::npos) {
        return {binding.Do, binding.Do == Command::kMute ? static_cast<int>(at) : binding.Value};
      }
    }
  }
  return {};
}

}  // namespace xmcue
