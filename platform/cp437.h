// Code page 437: the Unicode glyph of each console byte, control bytes included.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

char32_t Cp437ToUnicode(std::uint8_t byte);
// Appends the UTF-8 form of the byte's glyph.
void AppendCp437Glyph(std::string& out, std::uint8_t byte);

}  // namespace platform
