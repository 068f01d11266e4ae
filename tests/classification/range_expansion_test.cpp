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

// The expansion as a sequence of bit steps: from the top of the range down while the blocks fit, then from the bottom
// up to where the top's blocks began.
Pairs expand_by_steps(uint32_t width, uint32_t low, uint32_t high) {
  const uint64_t full = (uint64_t{1} << width) - 1;
  const uint64_t top = uint64_t{1} << (width - 1);
  uint64_t h = std::min<uint64_t>(high, full);
  uint64_t mask_h = full;
  uint64_t bit = 1;
  Pairs pairs;
  if (low > h) return pairs;
  if ((h & 1) != 0) {
    do {
      h &= ~bit;
      mask_h &= ~bit;
      bit <<= 1;
    } while (bit <= top && (h & bit) != 0);
  }
  while (low <= h) {
    pairs.emplace_back(h, mask_h);
    for (; bit <= top && (h & bit) == 0; bit <<= 1) mask_h &= ~bit;
    if (bit > top) break;
    h &= ~bit;
  }
  uint64_t l = low;
  uint64_t mask_l = full;
  uint64_t b = 1;
  if (bit != 0 && (l & 1) == 0) {
    do {
      mask_l &= ~b;
      b <<= 1;
    } while (b <= bit && (l & b) == 0);
  }
  while (b < bit) {
    pairs.emplace_back(l, mask_l);
    for (; b < bit && (l & b) != 0; b <<= 1) {
      l &= ~b;
      mask_l &= ~b;
    }
    l |= b;
  }
  return pairs;
}

TEST(RangeExpansion, GivesItsPairsInTheOrderOfItsSteps) {
  for (uint32_t low = 0; low < 256; ++low) {
    for (uint32_t high = low; high < 256; ++high) {
      ASSERT_EQ(expand(8, low, high), expand_by_steps(8, low, high)) << low << "-" << high;
    }
  }
  for (uint32_t low = 0; low < 65536; low += 97) {
    for (uint32_t high = low; high < 65536; high += 389) {
      ASSERT_EQ(expand(16, low, high), expand_by_steps(16, low, high)) << low << "-" << high;
    }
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

// Each entry is followed by its copies with the other pairs, in the order of the pairs and of the ranges.
TEST(RangeExpansion, CopiesEachEntryOncePerPairInOrder) {
  const Card card;
  uint32_t count = 3;
  auto* entries = static_cast<tuk_filter_vm_t*>(std::calloc(count, sizeof(tuk_filter_vm_t)));
  for (uint8_t i = 0; i < count; ++i) entries[i].protocol = {uint8_t(i + 1), 0xFF};
  const tuk_range_array_t ranges{.ranges = {{1000, 2000}, {5, 0}}, .count = 2};
  Pairs expected = expand(16, 1000, 2000);
  expected.emplace_back(5, 0xFFFF);
  traces();
  ASSERT_EQ(tuk_filter_entry_range_expand(&entries, &count, tuk_range_type_en::DST_PORT, &ranges, VOG_IPPBR_EVENT__(),
                                          VOG_IPPBR_ERROR__()),
            result_ok);
  ASSERT_EQ(count, 27);
  for (uint32_t i = 0; i < 3; ++i) {
    for (uint32_t j = 0; j < 9; ++j) {
      const tuk_filter_vm_t& entry = entries[i * 9 + j];
      EXPECT_EQ(entry.protocol.value, i + 1);
      const std::pair<uint32_t, uint32_t> port(entry.dst_port.value, entry.dst_port.mask);
      EXPECT_EQ(port, expected[j]) << i << " " << j;
      EXPECT_EQ(entry.src_port.mask, 0);
    }
  }
  EXPECT_THAT(traces(), ElementsAre(Traced("VOG_IPPBR_EVENT__", {1, 3, 9, 27})));

  // One pair rewrites the entries in place; none leaves them as they are.
  tuk_filter_vm_t* const list = entries;
  const tuk_range_array_t one{.ranges = {{6, 0}}, .count = 1};
  ASSERT_EQ(tuk_filter_entry_range_expand(&entries, &count, tuk_range_type_en::PROTO, &one, VOG_IPPBR_EVENT__(),
                                          VOG_IPPBR_ERROR__()),
            result_ok);
  EXPECT_EQ(entries, list);
  EXPECT_EQ(count, 27);
  EXPECT_EQ(entries[26].protocol.value, 6);
  EXPECT_THAT(traces(), ElementsAre(Traced("VOG_IPPBR_EVENT__", {3, 27, 1, 27})));
  const tuk_range_array_t upside_down{.ranges = {{9, 8}}, .count = 1};
  ASSERT_EQ(tuk_filter_entry_range_expand(&entries, &count, tuk_range_type_en::PROTO, &upside_down, VOG_IPPBR_EVENT__(),
                                          VOG_IPPBR_ERROR__()),
            result_ok);
  EXPECT_EQ(count, 27);
  EXPECT_EQ(entries[26].protocol.value, 6);
  EXPECT_THAT(traces(), IsEmpty());
  std::free(entries);
}

// A rule may have 1024 entries, and no more.
TEST(RangeExpansion, StopsAtItsLimitOfEntries) {
  const Card card;
  for (const auto& [old_count, expected] : {std::pair{32U, result_ok}, {33U, 0x4F9C0016}}) {
    uint32_t count = old_count;
    auto* entries = static_cast<tuk_filter_vm_t*>(std::calloc(count, sizeof(tuk_filter_vm_t)));
    const tuk_range_array_t ranges{.ranges = {{1, 65534}, {0, 0}, {65535, 0}}, .count = 3};  // 30 + 1 + 1 pairs
    traces();
    EXPECT_EQ(tuk_filter_entry_range_expand(&entries, &count, tuk_range_type_en::SRC_PORT, &ranges, VOG_IPPBR_EVENT__(),
                                            VOG_IPPBR_ERROR__()),
              expected);
    EXPECT_EQ(count, expected == result_ok ? 1024 : old_count);
    if (expected != result_ok) {
      EXPECT_THAT(traces(), ElementsAre(Traced("VOG_IPPBR_ERROR__", {1024, 33, 32})));
    }
    std::free(entries);
  }
  uint32_t count = 1;
  tuk_filter_vm_t* entries = nullptr;
  traces();
  EXPECT_EQ(tuk_filter_entry_range_expand(&entries, &count, tuk_range_type_en{5}, nullptr, VOG_IPPBR_EVENT__(),
                                          VOG_IPPBR_ERROR__()),
            0x4F9C0016);
  EXPECT_THAT(traces(), ElementsAre(Traced("VOG_IPPBR_ERROR__", {5, 9})));
}

// A rule's list of entry ids lives in the shared memory of its table, zeroed, until it is freed.
TEST(FilterEntryLists, AreHeldInTheWindowOfTheirApplication) {
  const Card card;
  tuk_filter_entry_list_t list{.count = 7, .ids = reinterpret_cast<uint32_t*>(&list)};
  inject({.function = "shmwin_malloc"});
  EXPECT_EQ(tuk_filter_entry_list_alloc(77, 3, &list), 0xCF90CC0C);
  EXPECT_EQ(list.ids, nullptr);
  EXPECT_THAT(card.leftovers(), IsEmpty());
  lift_faults();

  ASSERT_EQ(tuk_filter_entry_list_alloc(77, 3, &list), result_ok);
  EXPECT_EQ(list.count, 3);
  EXPECT_THAT(std::vector(list.ids, list.ids + 3), ElementsAre(0, 0, 0));
  EXPECT_THAT(card.leftovers(), ElementsAre(services::Item{"shared_memory", "in window 77"}));
  tuk_filter_entry_list_free(&list);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.ids, nullptr);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // A list of no ids takes no memory, which its free would not give back.
  ASSERT_EQ(tuk_filter_entry_list_alloc(77, 0, &list), result_ok);
  tuk_filter_entry_list_free(&list);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(RangeExpansion, PrefixMasksStayWithinTheirWidth) {
  using Mask = std::array<uint8_t, 4>;
  for (const auto& [length, expected] :
       {std::pair(20, Mask{0xFF, 0xFF, 0xF0, 0}), {40, {0xFF, 0xFF, 0xFF, 0xFF}}, {-9, {}}}) {
    Mask mask{1, 1, 1, 1};
    EXPECT_EQ(tuk_filter_generate_prefix_mask(mask.data(), length, 32), 4);
    EXPECT_EQ(mask, expected) << length;
  }
}

TEST(FilterNames, NameEachKeyFieldAndRangeTypeAndNothingElse) {
  const std::vector<std::string_view> fields{"NONE",  "DSCP",      "TCP_FLAGS", "SRC_PORT", "DST_PORT",
                                             "PROTO", "ICMP_TYPE", "PKT_LEN",   "FRAG_OPT", "<Invalid>"};
  for (uint32_t field = 0; field < fields.size(); ++field) {
    EXPECT_EQ(tuk_filter_key_field_str(static_cast<FilterKeyField>(field)), fields[field]) << field;
  }
  const std::vector<std::string_view> types{"SRC_PORT", "DST_PORT", "DSCP", "PROTO", "PKT_LEN", "<Invalid>"};
  for (uint32_t type = 0; type < types.size(); ++type) {
    EXPECT_EQ(tuk_filter_range_type_str(static_cast<tuk_range_type_en>(type)), types[type]) << type;
  }
}

}  // namespace
