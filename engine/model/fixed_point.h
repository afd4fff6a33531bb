// Two's complement wrap-around and the byte orders of the files: the arithmetic that the 32-bit
// fields of a playing song and the mixer's 32.32 positions follow, and the way the XM and MOD
// formats store their numbers. Computed in unsigned arithmetic, so nothing is undefined in C++.
// And quotients by one divisor, many times over.
#pragma once

#include <cstdint>

#include "platform/byte_order.h"

namespace player {

// A value cut to 32 bits, as a 32-bit machine keeps it.
constexpr std::int32_t Wrap32(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

constexpr std::int32_t WrapAdd32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t WrapSub32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr std::int32_t WrapMul32(std::int32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * b);
}

// Sums of 64-bit 32.32 positions, which wrap as well.
constexpr std::int64_t WrapAdd64(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

constexpr std::int64_t WrapSub64(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

// Numbers as the formats store them: XM little-endian, MOD big-endian.
using platform::Be16;
using platform::Le16;
using platform::Le32;
using platform::PutBe16;
using platform::PutLe16;
using platform::PutLe32;

// Quotients by one divisor (not 0), rounded up, through its reciprocal rather than a division
// each: for the mixer's many turns through one loop. The product with the reciprocal
// floor((2^64 - 1) / divisor) falls short of the quotient by at most one, which the remainder
// shows.
class CeilDivider {
 public:
  explicit constexpr CeilDivider(std::uint64_t divisor) : divisor_(divisor), reciprocal_(~std::uint64_t{0} / divisor) {}
  constexpr std::uint64_t operator()(std::uint64_t dividend) const {
    __extension__ using Product = unsigned __int128;
    std::uint64_t quotient = static_cast<std::uint64_t>((Product{dividend} * reciprocal_) >> 64);
    std::uint64_t remainder = dividend - quotient * divisor_;
    if (remainder >= divisor_) {
      ++quotient;
      remainder -= divisor_;
    }
    return quotient + (remainder != 0 ? 1 : 0);
  }

 private:
  std::uint64_t divisor_;
  std::uint64_t reciprocal_;
};

}  // namespace player
