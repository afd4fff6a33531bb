// A module file as the commands see it: its bytes read whole, the loader's reasons as lines,
// and durations as the commands show them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/formats/module_loader.h"
#include "engine/model/output_format.h"

namespace xmcue {

// Reads the whole file into `bytes`, and no more of it than the largest module can take. Empty
// when it was read; else the system's reason, that it is too large to be a module, or that its
// bytes cannot be held in memory.
std::string ReadModuleFile(const std::string& path, std::vector<std::uint8_t>& bytes);

// The loader's reason for refusing a module, as one line.
std::string RefusalText(const player::LoadRefusal& refusal);
// Why a module could not be loaded, as the commands say it: the refusal, or that the memory
// for it cannot be had.
std::string LoadFailureText(const player::LoadRefusal& refusal);
// "not enough memory to load it", with "(needs N MiB)" when the bytes needed are known (not 0).
std::string NoMemoryText(std::uint64_t needed_bytes);

// "3:07" or "1:02:03" for a number of frames at `rate`, whole seconds rounded down.
std::string FormatDuration(std::uint64_t frames, std::uint32_t rate = player::kOutputRate);

}  // namespace xmcue
