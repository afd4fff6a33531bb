// A module file as the commands see it: its bytes read whole, the loader's reasons as lines,
// and durations as the commands show them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/module_loader.h"
#include "player/output_format.h"

namespace xmcue {

// Reads the whole file into `bytes`, and no more of it than the largest module can take. Empty
// when it was read; else the system's reason, or that it is too large to be a module.
std::string ReadModuleFile(const std::string& path, std::vector<std::uint8_t>& bytes);

// The loader's reason for refusing a module, as one line.
std::string RefusalText(const player::LoadRefusal& refusal);

// "3:07" or "1:02:03" for a number of frames at `rate`, whole seconds rounded down.
std::string FormatDuration(std::uint64_t frames, std::uint32_t rate = player::kOutputRate);

}  // namespace xmcue
