// SHA-256 of byte streams, for the golden render test: a render's output is checked against the
// digest recorded for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace player::test {

class Sha256 {
 public:
  Sha256();

  // Adds bytes to the message.
  void Update(std::span<const std::uint8_t> bytes);

  // The digest of the whole message as 64 lower-case hexadecimal digits; the object is spent.
  std::string HexDigest();

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> block_{};
  std::size_t block_used_ = 0;
  std::uint64_t message_bytes_ = 0;
};

// The digest of one byte string, in hexadecimal.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace player::test
