// The title screen's banner: three blocks of block-character artwork that the title program prints
// one under the other, in light blue, yellow and light red.
#pragma once

#include <string_view>

namespace program {

// Code page 437 bytes: spaces and the block elements 0xDB, 0xDC and 0xDF. A block's lines are
// separated by CR LF, and no block ends with a line end of its own.
extern const std::string_view BannerBlock1;  // light blue: a melody of notes
extern const std::string_view BannerBlock2;  // yellow: the sound wave under the melody
extern const std::string_view BannerBlock3;  // light red: the name, two beamed notes and a rule

}  // namespace program
