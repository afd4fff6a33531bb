// The title song's score: six patterns of 64 rows for 18 channels, in A minor at 125 beats a
// minute, and the order in which they play.
#pragma once

#include <cstdint>
#include <vector>

#include "composition.h"

namespace tools {

inline constexpr int kTitleChannels = 18;
inline constexpr int kTitleRows = 64;

// Intro (pattern 1), theme (0) twice, second theme (2, 3), theme twice, breakdown (4) and a
// two-bar turnaround (5) that breaks back to the intro.
inline const std::vector<std::uint8_t> kTitleOrders = {1, 0, 0, 2, 3, 0, 0, 4, 5};

std::vector<SongPattern> TitlePatterns();

}  // namespace tools
