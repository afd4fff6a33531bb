// Playing a song once, to the end of its last notes: the module's bytes with one more order
// position after the last, naming a pattern the file does not store (which plays as empty rows),
// and the restart position pointing at it. The song then plays its first pass unchanged, goes
// on into silence instead of starting over, and the player itself lets the last notes ring out.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "program/xmcue/module_file.h"

namespace xmcue {

// The bytes with the silent ending added; none when the module has no room for it (256 order
// positions or 256 patterns, or an order table outside its header).
std::optional<std::vector<std::uint8_t>> WithSilentEnding(const std::vector<std::uint8_t>& bytes);

// The module with a silent ending when the song ends at the end of its order list and the
// ending leaves every row of its first pass as it was; none otherwise. `module` must be loaded.
std::optional<std::vector<std::uint8_t>> SilentEndingFor(ModuleFile& module);

}  // namespace xmcue
