// Checks that each banner block has the size, line layout and block elements the title screen is
// laid out for, so that the three blocks fill 19 rows of a 120-column screen without wrapping.
#include "program/banner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace program {
namespace {

constexpr char kFullBlock = '\xDB';
constexpr char kLowerHalf = '\xDC';
constexpr char kUpperHalf = '\xDF';
constexpr std::string_view kLineEnd = "\r\n";

struct BlockLayout {
  std::string name;
  std::string_view block;
  std::size_t bytes;
  std::vector<std::size_t> lineWidths;
  std::ptrdiff_t fullBlocks;
  std::ptrdiff_t lowerHalves;
  std::ptrdiff_t upperHalves;
};

const BlockLayout kLayouts[] = {
    {"Block1", BannerBlock1, 834, {37, 89, 115, 116, 119, 116, 115, 113}, 171, 1, 8},
    {"Block2", BannerBlock2, 335, {112, 110, 109}, 122, 1, 1},
    {"Block3", BannerBlock3, 893, {118, 118, 118, 118, 111, 111, 111, 74}, 208, 0, 3},
};

void PrintTo(const BlockLayout& layout, std::ostream* os) { *os << layout.name; }

bool IsBlockElement(char c) { return c == kFullBlock || c == kLowerHalf || c == kUpperHalf; }

// Splits at each CR LF; a block ending with CR LF would yield an empty last line.
std::vector<std::string_view> SplitLines(std::string_view block) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t end = block.find(kLineEnd);
    lines.push_back(block.substr(0, end));
    if (end == std::string_view::npos) return lines;
    block.remove_prefix(end + kLineEnd.size());
  }
}

class Banner : public testing::TestWithParam<BlockLayout> {};

TEST_P(Banner, LinesHaveTheirWidthsAndEndOnABlockElement) {
  const BlockLayout& layout = GetParam();
  EXPECT_FALSE(layout.block.ends_with(kLineEnd));

  const std::vector<std::string_view> lines = SplitLines(layout.block);
  std::vector<std::size_t> widths;
  for (std::string_view line : lines) widths.push_back(line.size());
  EXPECT_EQ(widths, layout.lineWidths);

  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    const std::string_view line = lines[i];
    // CR and LF appear only together, as the separators split off above.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos);
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || IsBlockElement(c); }))
        << "a byte other than a space or a block element";
    // Each line ends on a block element, so none carries trailing spaces.
    ASSERT_FALSE(line.empty());
    EXPECT_TRUE(IsBlockElement(line.back()));
  }
}

TEST_P(Banner, HasItsSizeAndBlockElements) {
  const BlockLayout& layout = GetParam();
  const std::string_view block = layout.block;
  EXPECT_EQ(block.size(), layout.bytes);
  EXPECT_EQ(std::count(block.begin(), block.end(), kFullBlock), layout.fullBlocks);
  EXPECT_EQ(std::count(block.begin(), block.end(), kLowerHalf), layout.lowerHalves);
  EXPECT_EQ(std::count(block.begin(), block.end(), kUpperHalf), layout.upperHalves);
}

INSTANTIATE_TEST_SUITE_P(, Banner, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<BlockLayout>& info) { return info.param.name; });

}  // namespace
}  // namespace program
