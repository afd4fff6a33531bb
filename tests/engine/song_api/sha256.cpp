// SHA-256 of byte streams, for the golden render test (the FIPS 180-4 hash, processed in
// 64-byte blocks).
#include "engine/song_api/sha256.h"

#include <bit>

namespace player::test {
namespace {

// The first 32 bits of the fractional parts of the cube roots of the first 64 primes.
constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The first 32 bits of the fractional parts of the square roots of the first 8 primes.
constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// Packs four bytes into one word, the first byte in the high bits, so message words and the length
// are read big-endian.
std::uint32_t BigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

Sha256::Sha256() : state_(kInitialState) {}

// Reads exactly 64 bytes at block: expands them into a 64-word schedule, runs 64 rounds on a copy
// of the state, then adds the result into state_. The state therefore carries from block to block,
// so blocks must arrive in message order.
void Sha256::Compress(const std::uint8_t* block) {
  std::array<std::uint32_t, 64> w{};
  for (int i = 0; i < 16; ++i) w[i] = BigEndian32(block + 4 * i);
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    // Unsigned 32-bit addition wraps modulo 2^32 here and in the rounds, which the mixing depends
    // on.
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  auto [a, b, c, d, e, f, g, h] = state_;
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
    const std::uint32_t choice = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + s1 + choice + kRoundConstants[i] + w[i];
    const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + majority;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const std::array<std::uint32_t, 8> add = {a, b, c, d, e, f, g, h};
  for (int i = 0; i < 8; ++i) state_[i] += add[i];
}

// Buffers bytes in block_ until it holds 64, compresses whole blocks straight from the input
// without copying, and keeps the tail for later. Example: with 10 bytes buffered and 100 arriving,
// 54 fill the buffer and it is compressed, then the last 46 are buffered.
void Sha256::Update(std::span<const std::uint8_t> bytes) {
  message_bytes_ += bytes.size();
  std::size_t at = 0;
  if (block_used_ != 0) {
    while (block_used_ < 64 && at < bytes.size()) block_[block_used_++] = bytes[at++];
    // The input ran out before the buffer filled, so nothing can be compressed yet.
    if (block_used_ < 64) return;
    Compress(block_.data());
    block_used_ = 0;
  }
  // at never exceeds bytes.size(), so the subtraction cannot wrap.
  for (; bytes.size() - at >= 64; at += 64) Compress(bytes.data() + at);
  while (at < bytes.size()) block_[block_used_++] = bytes[at++];
}

// Finalizes in place: the padding is compressed into state_ and message_bytes_ is kept, so a
// second call or a later Update no longer hashes the same message.
std::string Sha256::HexDigest() {
  // Padding: a one bit, zeros up to 8 bytes before a block's end, then the length in bits.
  const std::uint64_t bits = message_bytes_ * 8;
  block_[block_used_++] = 0x80;
  // Past 56 bytes the 8-byte length cannot fit. Example: 60 buffered bytes become 61 with the
  // marker, so this block is zero-filled and compressed, and the length goes into a fresh block.
  if (block_used_ > 56) {
    while (block_used_ < 64) block_[block_used_++] = 0;
    Compress(block_.data());
    block_used_ = 0;
  }
  while (block_used_ < 56) block_[block_used_++] = 0;
  for (int i = 7; i >= 0; --i) block_[block_used_++] = static_cast<std::uint8_t>(bits >> (8 * i));
  Compress(block_.data());
  block_used_ = 0;

  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Each of the eight words gives eight hex digits, high nibble first, for 64 characters.
  for (const std::uint32_t word : state_) {
    for (int shift = 28; shift >= 0; shift -= 4) hex += kDigits[(word >> shift) & 15];
  }
  return hex;
}

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.HexDigest();
}

}  // namespace player::test
