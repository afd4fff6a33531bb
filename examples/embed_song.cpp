// Plays a module linked into the program: its bytes are a resource in the program's resource
// table, and MusicPlay finds them by name ("embed_song memory" plays the same bytes straight
// from memory). Enter stops it.
#include <xmcue/player.h>
#include <xmcue/resource_table.h>

#include <cstdio>
#include <cstring>

#include "tune.h"

namespace {

// The program's resources: one module, under the name "TUNE".
constexpr platform::ResourceEntry kEntries[] = {{"TUNE", 0, tune::kBytes.data(), tune::kBytes.size()}};
constexpr platform::ResourceTable kResources{kEntries};

}  // namespace

int main(int argc, char** argv) {
  platform::RegisterProgramResources(&kResources);
  const bool from_memory = argc > 1 && std::strcmp(argv[1], "memory") == 0;
  void* playing = from_memory ? MusicPlay(tune::kBytes.data(), tune::kBytes.size(), MusicFromMemory)
                              : MusicPlay("TUNE", 0, MusicFromResource);  // 0: the program's table
  if (playing == nullptr) {
    std::fprintf(stderr, "embed_song: no sound device\n");
    return 1;
  }
  std::printf("Playing \"%s\" from %s; press Enter to stop.\n", MusicGetTitle(),
              from_memory ? "memory" : "the program's resources");
  std::getchar();
  MusicStop();
  return 0;
}
