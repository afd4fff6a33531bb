// Fuzz target: any bytes as a module from memory, loaded and, when the load succeeds, played for
// up to three seconds with order jumps, pause and volume changes chosen by the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/module_play.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  auto source = std::make_unique<player::ModuleSource>();
  player::SelectMemorySource(*source, data, static_cast<std::uint32_t>(size));
  player::SongHeap heap;
  const fuzz::PlayReport report = fuzz::PlayModule(*source, heap, fuzz::ReadControls(input));
  if (!report.Broken.empty()) {
    std::fprintf(stderr, "broken rule: %s\n", report.Broken.c_str());
    std::abort();
  }
  return 0;
}
