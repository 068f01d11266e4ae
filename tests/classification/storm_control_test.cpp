#include "asic/filter.h"
#include "asic/policer.h"
#include "support/card_test.h"
#include "tables/puntstormcontrol.h"

namespace {

constexpr uint32_t first_dynamic_policer = 0x5000 + 306;

srv_puntstormcontrol_st control(uint32_t punt_type, uint32_t port_in_lif = 0x800123) {
  srv_puntstormcontrol_st request(
      {.intf = 0x100, .punt_type = punt_type, .intf_kind = 1, .sys_port = 0x45, .port_in_lif = port_in_lif});
  request.has_port_fields.set(1);
  request.rate.set(1000);
  request.burst.set(64);
  return request;
}

struct StormEntry {
  int generation;
  uint32_t punt_type;
  Values entry;
};

class StormControlEntries : public testing::TestWithParam<StormEntry> {};

TEST_P(StormControlEntries, MatchThePortAndThePuntType) {
  const StormEntry& expected = GetParam();
  const Card card({.generation = expected.generation});
  ASSERT_EQ(card.create(control(expected.punt_type)), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries(0), ElementsAre(testing::AllOf(Has({{"stage", 29},
                                                                         {"group", 104},
                                                                         {"tm_port_var", 0x2000},
                                                                         {"meter", first_dynamic_policer},
                                                                         {"installed", true}}),
                                                                    Has(expected.entry))));
  EXPECT_THAT(hw::policer.entries_where(0, {{"policer_id", first_dynamic_policer}}), SizeIs(2));

  ASSERT_EQ(card.remove(control(expected.punt_type)), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries(0), IsEmpty());
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());
  EXPECT_EQ(hw::kmrt_dynamic_policers.in_use(), 0);
}

INSTANTIATE_TEST_SUITE_P(PuntTypes, StormControlEntries,
                         testing::Values(StormEntry{2,
                                                    0,
                                                    {{"priority", 0x7FFFFFFE},
                                                     {"src_port", 0x6C000045},
                                                     {"dst_port", 0x4000},
                                                     {"dst_port_mask", 0x4000},
                                                     {"in_lif", 0x123}}},
                                         StormEntry{2, 1, {{"priority", 0x7FFFFFFF}, {"dst_port", 0x8000}}},
                                         StormEntry{2, 2, {{"priority", 0x7FFFFFFE}, {"dst_port", 0x8000}}},
                                         StormEntry{1,
                                                    0,
                                                    {{"priority", 0x7FFFFFFE},
                                                     {"src_port", 0x45},
                                                     {"dst_port", 0x243C4000},
                                                     {"dst_port_mask", 0x74000},
                                                     {"invalid_next", 1}}}));

TEST(StormControl, AnInLifGportOfAnotherKindMatchesNoLif) {
  const Card card;
  ASSERT_EQ(card.create(control(1, 0x1000123)), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries(0), ElementsAre(Has({{"in_lif", 0xFFFFFFFF}})));
}

TEST(StormControl, AFailureLeavesNeitherEntryNorPolicers) {
  const Card card;
  inject({.function = "dnx_filter_field_entry_install", .npu = 0});
  EXPECT_THAT(card.create(control(1)).per_npu(), ElementsAre(injected_failure, result_ok));
  EXPECT_THAT(hw::tcam_entry.entries(0), IsEmpty());
  EXPECT_THAT(hw::policer.entries(0), IsEmpty());

  inject({.function = "dnxsdk_policer_create", .npu = 1, .nth = 2});
  EXPECT_THAT(card.create(control(2)).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(hw::policer.entries_where(1, {{"policer_id", first_dynamic_policer + 1}}), IsEmpty());
}

TEST(StormControl, AnUpdateChangesTheRatesAlone) {
  const Card card;
  srv_puntstormcontrol_st request = control(1);
  ASSERT_EQ(card.create(request), result_ok);
  calls();
  request.rate.set(5000);
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(hw::policer.entries(0), ElementsAre(Has({{"cir", 5000}}), Has({{"cir", 5000}})));
  EXPECT_THAT(calls_to("dnx_filter_field_entry_create"), IsEmpty());

  srv_puntstormcontrol_st read = control(1);
  ASSERT_EQ(card.get(read), result_ok);
  EXPECT_EQ(read.rate, 5000);
}

TEST(StormControl, AnNpuThatLeavesTheMaskGivesUpItsEntryAndPolicers) {
  const Card card;
  ASSERT_EQ(card.create(control(1)), result_ok);
  srv_puntstormcontrol_st request = control(1);
  request.obj_npu_mask = 0b01;
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(hw::tcam_entry.entries(1), IsEmpty());
  EXPECT_THAT(hw::policer.entries(1), IsEmpty());
  EXPECT_THAT(hw::tcam_entry.entries(0), SizeIs(1));
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
