// The block conversion's portable and wide forms give the scalar form's samples and levels for
// sums at every edge of the rounding and the limit and for random sums, at every gain they
// serve, for whole blocks and for runs of any length.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <iostream>
#include <random>
#include <vector>

#include "engine/mix/block_conversion.h"
#include "engine/mix/cpu_features.h"

namespace player {
namespace {

using WideForm = bool (*)(const std::int32_t*, std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t[2]);

struct Form {
  const char* name;
  bool available;
  WideForm convert;
};

// Sums around each rounding edge (multiples of 16320 plus or minus half of it), around the
// limit and at the ends of the 32-bit range, with both signs, then random ones.
std::vector<std::int32_t> EdgeAndRandomSums() {
  std::vector<std::int32_t> sums;
  const std::int64_t edges[] = {
      0, 8160, 16320, 16320 * 100 + 8160, 16320LL * 32767, 16320LL * 32767 + 8160, 16320LL * 32768, 534765599, INT_MAX};
  for (const std::int64_t edge : edges) {
    for (std::int64_t delta = -2; delta <= 2; ++delta) {
      const std::int64_t sum = edge + delta;
      if (sum > INT_MAX) continue;
      sums.push_back(static_cast<std::int32_t>(sum));
      sums.push_back(static_cast<std::int32_t>(-sum));
    }
  }
  sums.push_back(INT_MIN);
  std::mt19937 random(20261213);
  while (sums.size() % (2 * kBlockFrames) != 0 || sums.size() < 64 * kBlockFrames) {
    const int scale = static_cast<int>(random() % 32);  // magnitudes of every size
    sums.push_back(static_cast<std::int32_t>(random()) >> scale);
  }
  return sums;
}

bool Portable(const std::int32_t* mix, std::uint8_t* out, std::uint32_t frames, std::uint32_t gain,
              std::uint32_t sums[2]) {
  ConvertBlockPortable(mix, out, frames, gain, sums);
  return true;
}

TEST(ConvertBlock, PortableAndWideFormsGiveTheScalarFormsSamplesAndLevels) {
  const Form forms[] = {{"portable", true, Portable},
                        {"AVX2", HasAvx2(), ConvertBlockAvx2},
                        {"AVX-512", HasAvx512(), ConvertBlockAvx512}};
  const std::uint32_t gains[] = {1, 130, 8231, 26029, 32767, kUnityGain, 65536, 4000000000u};
  const std::vector<std::int32_t> sums = EdgeAndRandomSums();
  for (const Form& form : forms) {
    if (!form.available) {
      std::cout << "the processor has no " << form.name << "; that form is not checked\n";
      continue;
    }
    for (const std::uint32_t gain : gains) {
      for (std::size_t block = 0; block < sums.size(); block += 2 * kBlockFrames) {
        // Whole blocks, and runs of frames that leave each form a part of its group over.
        const std::uint32_t counts[] = {kBlockFrames, 1, 7, 8, 15, 17, 1000};
        const std::uint32_t frames = counts[block / (2 * kBlockFrames) % std::size(counts)];
        std::array<std::uint8_t, kBlockBytes> scalar{};
        std::array<std::uint8_t, kBlockBytes> wide{};
        std::uint32_t scalar_levels[2] = {5, 7};
        std::uint32_t wide_levels[2] = {5, 7};
        ConvertBlockScalar(sums.data() + block, scalar.data(), frames, gain, scalar_levels);
        if (!form.convert(sums.data() + block, wide.data(), frames, gain, wide_levels)) {
          EXPECT_TRUE(gain > kUnityGain) << form.name << " declined gain " << gain;
          EXPECT_EQ(wide, (std::array<std::uint8_t, kBlockBytes>{}));
          continue;
        }
        ASSERT_EQ(wide, scalar) << form.name << " at gain " << gain << ", block " << block << ", " << frames
                                << " frames";
        ASSERT_EQ(wide_levels[0], scalar_levels[0]) << form.name << " at gain " << gain;
        ASSERT_EQ(wide_levels[1], scalar_levels[1]) << form.name << " at gain " << gain;
      }
    }
  }
}

}  // namespace
}  // namespace player
