// Writing numbers and texts into a module image being built: little-endian words and double
// words, a text cut to its field, and a four-character tag, each at an offset into the bytes.
// For the module writers; it includes nothing of the engine.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

inline void PutLe16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutLe32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i) & 0xFF);
}

// The text's bytes, at most `size` of them; the rest of the field keeps what it holds.
inline void PutText(std::vector<std::uint8_t>& out, std::size_t at, const std::string& text, std::size_t size) {
  for (std::size_t i = 0; i < std::min(text.size(), size); ++i) out[at + i] = static_cast<std::uint8_t>(text[i]);
}

inline void PutTag(std::vector<std::uint8_t>& out, std::size_t at, const char (&tag)[5]) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(tag[i]);
}

}  // namespace tools
