// Fuzz target: any bytes as a module file, read through the file source and its 8 KB cache, then
// played as from memory. A sound file must load and play exactly as the same bytes through a
// source without cache; a file whose open or reads fail must be rejected or play, cleanly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/memory_files.h"
#include "fuzz/module_play.h"

namespace {

[[noreturn]] void Broken(const std::string& rule) {
  std::fprintf(stderr, "broken rule: %s\n", rule.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const fuzz::PlayControls controls = fuzz::ReadControls(input);
  // The byte before the controls: bit 7 asks for a fault, bits 5-6 choose it, bits 0-4 the read
  // it starts at.
  const std::uint8_t fault_byte = size > fuzz::kControlBytes ? data[size - fuzz::kControlBytes - 1] : 0;
  const bool faulty = (fault_byte & 0x80) != 0;
  const auto fault = faulty ? static_cast<fuzz::FileFault>(1 + (fault_byte >> 5 & 3) % 3) : fuzz::FileFault::kNone;

  fuzz::MemoryFiles files(input, fault, fault_byte & 0x1F);
  auto source = std::make_unique<player::ModuleSource>();
  player::SelectFileSource(*source, "module.xm", files);
  const fuzz::PlayReport from_file = fuzz::PlayModule(*source, controls);
  if (!from_file.Broken.empty()) Broken(from_file.Broken);
  if (const std::string rule = files.Broken(); !rule.empty()) Broken(rule);
  if (faulty) return 0;

  fuzz::SelectUncachedFileSource(*source, input);
  const fuzz::PlayReport uncached = fuzz::PlayModule(*source, controls);
  if (uncached.Loaded != from_file.Loaded || uncached.BlocksRendered != from_file.BlocksRendered ||
      uncached.Ended != from_file.Ended || uncached.Digest != from_file.Digest) {
    Broken("the cached file source loaded otherwise than the same bytes without cache");
  }
  return 0;
}
