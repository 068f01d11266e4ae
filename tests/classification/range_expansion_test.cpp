#include <cstdlib>

#include "classification/filter_helper.h"
#include "support/card_test.h"
#include "tables/ippbr.h"

namespace {

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

Pairs expand(uint32_t width, uint32_t low, uint32_t high) {
  std::array<match32_t, 64> room;
  Pairs pairs;
  for (const match32_t& pair : std::span(room.data(), tuk_filter_one_range_expand(width, low, high, room.data())))
    pairs.emplace_back(pair.value, pair.mask);
  return pairs;
}

// Every value of the range matches one pair, and no other value matches any.
bool is_exact(uint32_t width, uint32_t low, uint32_t high) {
  const Pairs pairs = expand(width, low, high);
  for (uint32_t value = 0; value >> width == 0; ++value) {
    int matches = 0;
    for (const auto& [wanted, mask] : pairs) matches += (value & mask) == wanted;
    if (matches != (low <= value && value <= high ? 1 : 0)) return false;
  }
  return pairs.size() <= 2 * width - 2;
}

TEST(RangeExpansion, IsExactForEveryRangeOfEightBits) {
  for (uint32_t low = 0; low < 256; ++low) {
    for (uint32_t high = 0; high < 256; ++high) ASSERT_TRUE(is_exact(8, low, high)) << low << "-" << high;
  }
}

TEST(RangeExpansion, IsExactForChosenRangesOfSixteenBits) {
  for (const auto& [low, high] :
       Pairs{{0, 0}, {0, 65535}, {1, 65534}, {1000, 2000}, {1024, 65535}, {32767, 32768}, {65535, 65535}, {5, 70000}}) {
    EXPECT_TRUE(is_exact(16, low, high)) << low << "-" << high;
  }
}

TEST(RangeExpansion, GivesTheBlocksAtTheTopFirst) {
  EXPECT_EQ(expand(16, 1000, 2000), (Pairs{{0x7D0, 0xFFFF},
                                           {0x7C0, 0xFFF0},
                                           {0x780, 0xFFC0},
                                           {0x700, 0xFF80},
                                           {0x600, 0xFF00},
                                           {0x400, 0xFE00},
                                           {0x3E8, 0xFFF8},
                                           {0x3F0, 0xFFF0}}));
  EXPECT_EQ(expand(8, 10, 20), (Pairs{{0x14, 0xFF}, {0x10, 0xFC}, {0x0A, 0xFE}, {0x0C, 0xFC}}));
  EXPECT_EQ(expand(32, 0, 0xFFFFFFFF), (Pairs{{0, 0}}));
  EXPECT_THAT(expand(0, 0, 0), IsEmpty());
  EXPECT_THAT(expand(33, 0, 1), IsEmpty());
  EXPECT_THAT(expand(8, 256, 300), IsEmpty());
}

TEST(RangeExpansion, ARefusedExpansionLeavesTheListAlone) {
  uint32_t count = 40;
  auto* entries = static_cast<tuk_filter_vm_t*>(std::calloc(count, sizeof(tuk_filter_vm_t)));
  const auto multiply = [&](tuk_range_type_en type, const tuk_range_array_t& ranges) {
    return tuk_filter_entry_range_expand(&entries, &count, type, &ranges, VOG_IPPBR_EVENT__(), VOG_IPPBR_ERROR__());
  };
  EXPECT_EQ(multiply(tuk_range_type_en::SRC_PORT, {.ranges = {{1, 16382}}, .count = 1}), 0x4F9C0016);  // 26 pairs
  EXPECT_EQ(multiply(tuk_range_type_en::SRC_PORT, {.count = 11}), 0x4F9C0016);
  EXPECT_EQ(multiply(tuk_range_type_en{5}, {}), 0x4F9C0016);
  EXPECT_EQ(multiply(tuk_range_type_en::DSCP, {.ranges = {{10, 0}}, .count = 1}), result_ok);
  EXPECT_EQ(count, 40);
  EXPECT_EQ(multiply(tuk_range_type_en::SRC_PORT, {.ranges = {{1, 8190}, {9000, 0}}, .count = 2}), result_ok);
  ASSERT_EQ(count, 1000);
  EXPECT_EQ(entries[999].src_port.value, 9000);
  EXPECT_EQ(entries[999].tos.value, 0x28);
  EXPECT_EQ(entries[999].tos.mask, 0xFC);
  std::free(entries);
}

TEST(RangeExpansion, PrefixMasksStayWithinTheirWidth) {
  using Mask = std::array<uint8_t, 4>;
  for (const auto& [length, expected] :
       {std::pair(20, Mask{0xFF, 0xFF, 0xF0, 0}), {40, {0xFF, 0xFF, 0xFF, 0xFF}}, {-9, {}}}) {
    Mask mask{1, 1, 1, 1};
    tuk_filter_generate_prefix_mask(mask.data(), length, 32);
    EXPECT_EQ(mask, expected) << length;
  }
}

}  // namespace
