// Quotients rounded up through a reciprocal equal those of a division, at the edges of the
// divisor's and the dividend's ranges and at random.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "engine/model/fixed_point.h"

namespace player {
namespace {

std::uint64_t CeilQuotient(std::uint64_t dividend, std::uint64_t divisor) {
  return dividend / divisor + (dividend % divisor != 0 ? 1 : 0);
}

TEST(CeilDivider, GivesTheQuotientOfADivisionRoundedUp) {
  const std::uint64_t top = ~std::uint64_t{0};
  const std::uint64_t divisors[] = {
      1, 2, 3, 255, 4096, 0xFFFFFFFF, std::uint64_t{1} << 32, (std::uint64_t{32} << 32) + 7, top / 3, top - 1, top};
  std::mt19937_64 random(20261213);
  for (const std::uint64_t divisor : divisors) {
    const CeilDivider divide(divisor);
    const std::uint64_t dividends[] = {
        0,       1,   divisor - 1, divisor,       divisor + 1, 2 * divisor - 1, 2 * divisor, top - divisor,
        top - 1, top, random(),    random() >> 20};
    for (const std::uint64_t dividend : dividends) {
      EXPECT_EQ(divide(dividend), CeilQuotient(dividend, divisor)) << dividend << " / " << divisor;
    }
  }
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t divisor = (random() >> (random() % 64)) | 1;
    const std::uint64_t dividend = random() >> (random() % 64);
    ASSERT_EQ(CeilDivider(divisor)(dividend), CeilQuotient(dividend, divisor)) << dividend << " / " << divisor;
  }
}

}  // namespace
}  // namespace player
