// The output volume's gains, one for each level.
#include "engine/mix/volume.h"

namespace player {
namespace {

// Level n is the integer nearest to 32768 x 10^(-(25 - n) / 10); level 0 holds 1.
constexpr std::uint16_t kVolumeTable[kFullVolume + 1] = {1,    130,  164,   207,   260,   328,   413,   519,  654,
                                                         823,  1036, 1305,  1642,  2068,  2603,  3277,  4125, 5193,
                                                         6538, 8231, 10362, 13045, 16423, 20675, 26029, 32768};

}  // namespace

std::uint32_t VolumeGain(std::uint32_t level) { return kVolumeTable[level > kFullVolume ? kFullVolume : level]; }

}  // namespace player
