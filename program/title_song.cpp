// The song data module's resource table: the title song under the name "TITLESONG".
#include "program/title_song.h"

namespace program {
namespace {

constexpr platform::ResourceEntry kSfxEntries[] = {{"TITLESONG", 0, TitleSong, kTitleSongBytes}};

}  // namespace

const platform::ResourceTable SfxResources{kSfxEntries};

}  // namespace program
