// Fuzz target: the console device and the key decoder on an in-memory console of any size, fed
// any output bytes and any key bytes a terminal could send, with colours, sizes, cursor moves and
// scrolls between them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/console_play.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const std::string broken = fuzz::PlayConsole(data, size); !broken.empty()) {
    std::fprintf(stderr, "broken rule: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
