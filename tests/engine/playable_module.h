// Small modules that make sound, for tests of the render loop and the player interface.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/xm_writer.h"

namespace player::test {

// A two-channel song with a looping instrument and notes on every fourth row, `rows` rows per
// pattern, the given order table, at `speed` and `tempo`.
tools::XmModule PlayableModule(std::uint16_t rows = 16, std::vector<std::uint8_t> orders = {0, 1},
                               std::uint16_t speed = 6, std::uint16_t tempo = 125);

std::vector<std::uint8_t> PlayableBytes(std::uint16_t rows = 16, std::vector<std::uint8_t> orders = {0, 1},
                                        std::uint16_t speed = 6, std::uint16_t tempo = 125);

}  // namespace player::test
