#include "asic/oam.h"
#include "interfaces/l2intf_test.h"
#include "sdk/oam.h"
#include "support/card_test.h"
#include "tables/cfmhwoffrxstats.h"
#include "tables/cfmmaid.h"
#include "tables/cfmnonoff.h"
#include "tables/cfmofflmep.h"
#include "tables/cfmoffrmep.h"

namespace {

// These tables answer the SDK's result as it stands.
const tuk_gulvatno sdk_failure = static_cast<tuk_gulvatno>(BCM_E_INTERNAL);

using namespace l2intf_test;

srv_cfmofflmep_st local_mep(uint32_t intf, uint32_t lmep_id) {
  srv_cfmofflmep_st mep({.intf = intf, .level = 2, .dir = 0});
  mep.npu_id.set(1);
  mep.hw_lmep_id.set(lmep_id);
  return mep;
}

const srv_cfmhwoffrxstats_st stats_of(uint32_t intf) {
  return srv_cfmhwoffrxstats_st({.stats_key = intf | uint64_t{2} << 32, .counter_kind = 32});
}

TEST(CfmLocalMep, TheFirstOfAnNpuReplacesItsDummyPointAndAnEngineWithNothingToDoIsSuccess) {
  Card card;
  ASSERT_EQ(card.create(local_mep(0x100, 5)), result_ok);
  ASSERT_EQ(card.create(local_mep(0x101, 6)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_dummy_cfm_offmp_create"), SizeIs(1));
  EXPECT_EQ(cfm_dummy_config_done[1], 1);
  EXPECT_EQ(hw::cfm_lmep.size(1), 2);
  EXPECT_EQ(card.stored(stats_of(0x100)).hw_lmep_id, 5);

  inject({.function = "dnxsdk_cfm_lmep_create", .result = BCM_E_UNIT});
  EXPECT_EQ(card.create(local_mep(0x102, 7)), result_ok);
  EXPECT_EQ(card.find(stats_of(0x102)), nullptr);

  srv_cfmofflmep_st beyond_card = local_mep(0x103, 8);
  beyond_card.npu_id.set(7);
  EXPECT_EQ(card.create(beyond_card), result_invalid_argument);
}

TEST(CfmLocalMep, AnEndpointThatCannotBeMadeAgainStaysOutOfTheEngine) {
  Card card;
  srv_cfmofflmep_st mep = local_mep(0x100, 5);
  ASSERT_EQ(card.create(mep), result_ok);
  mep.offload_off.set(1);
  inject({.function = "dnxsdk_cfm_lmep_create"});
  EXPECT_EQ(card.update(mep), sdk_failure);
  EXPECT_EQ(card.stored(mep).offload_off, 1);
  EXPECT_EQ(hw::cfm_lmep.size(1), 0);

  // An endpoint that could not be deleted is still in the engine.
  inject({.function = "dnxsdk_cfm_endpoint_delete"});
  ASSERT_EQ(card.create(local_mep(0x101, 6)), result_ok);
  srv_cfmofflmep_st other = local_mep(0x101, 6);
  other.offload_off.set(1);
  EXPECT_EQ(card.update(other), sdk_failure);
  EXPECT_EQ(card.stored(other).offload_off, 0);
}

// The object has room for four names, whatever count it gives.
TEST(CfmLocalMep, AnEndpointBackInTheEngineBringsAtMostFourRemoteMeps) {
  Card card;
  srv_cfmofflmep_st mep = local_mep(0x100, 5);
  mep.rmep_names.assign({2, 3, 4, 6});
  mep.rmep_count.set(6);
  ASSERT_EQ(card.create(mep), result_ok);
  for (const uint16_t name : {0, 2, 6}) {
    srv_cfmoffrmep_st remote({.intf = 0x100, .level = 2, .dir = 0, .name = name});
    remote.device.set(1);
    remote.hw_rmep_id.set(30 + name);
    ASSERT_EQ(card.create(remote), result_ok);
  }

  mep.offload_off.set(1);
  calls();
  ASSERT_EQ(card.update(mep), result_ok);
  std::vector<int64_t> restored;
  for (const asic::JournalEntry& call : calls_to("dnxsdk_cfm_rmep_create")) {
    restored.push_back(call.arguments.number("name"));
  }
  EXPECT_THAT(restored, ElementsAre(2, 6));
  EXPECT_EQ(card.stored(mep).offload_off, 0);
}

srv_cfmnonoff_st point(uint64_t npu_mask) {
  srv_cfmnonoff_st mep({.intf = sub_ifh, .nonoff_level = 3, .nonoff_dir = 1});
  mep.npu_mask.set(npu_mask);
  mep.mp_ids_3.set(0, 40);
  mep.mp_ids_3.set(1, 41);
  return mep;
}

TEST(CfmNonOffloaded, OnlyTheMepsThatArePresentAreDeleted) {
  Card card;
  inject({.function = "cfm_nonoff_hw_lmep_create", .npu = 1});
  EXPECT_EQ(card.create(point(0b11)), sdk_failure);
  EXPECT_EQ(card.stored(point(0)).programmed_mask, 0b01);

  // NPU 1 has no MEP to delete, and NPU 0 keeps its own while the point is active.
  srv_cfmnonoff_st leave = point(0b10);
  leave.nonoff_active.set(1);
  calls();
  ASSERT_EQ(card.update(leave), result_ok);
  EXPECT_THAT(calls_to("cfm_nonoff_hw_lmep_delete"), IsEmpty());
  EXPECT_EQ(card.stored(point(0)).programmed_mask, 0b11);

  leave.nonoff_active.set(0);
  leave.npu_mask.set(0);
  ASSERT_EQ(card.update(leave), result_ok);
  EXPECT_EQ(hw::cfm_nonoff_lmep.size(0), 0);
  EXPECT_EQ(hw::cfm_nonoff_lmep.size(1), 0);
  calls();
  EXPECT_EQ(card.remove(point(0)), result_ok);
  EXPECT_THAT(calls_to("cfm_nonoff_hw_lmep_delete"), IsEmpty());
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A create or update answers the first NPU that failed, even when a later one succeeds; a retry or the next update
// makes the missing MEP alone.
TEST(CfmNonOffloaded, AnNpuThatFailsIsAnsweredAndMadeLaterThereAlone) {
  Card card;
  inject({.function = "cfm_nonoff_hw_lmep_create", .npu = 0});
  EXPECT_EQ(card.create(point(0b11)), sdk_failure);
  EXPECT_EQ(card.stored(point(0)).programmed_mask, 0b10);
  calls();
  ASSERT_EQ(card.retry(point(0)), result_ok);
  EXPECT_THAT(calls_to("cfm_nonoff_hw_lmep_create"), ElementsAre(Called("cfm_nonoff_hw_lmep_create", {{"npu", 0}})));
  EXPECT_EQ(card.stored(point(0)).programmed_mask, 0b11);
  EXPECT_EQ(hw::cfm_nonoff_lmep.size(0), 1);
  EXPECT_EQ(hw::cfm_nonoff_lmep.size(1), 1);

  srv_cfmnonoff_st later({.intf = sub_ifh + 1, .nonoff_level = 3, .nonoff_dir = 1});
  ASSERT_EQ(card.create(later), result_ok);
  srv_cfmnonoff_st both = point(0b11);
  both.intf.set(sub_ifh + 1);
  both.nonoff_active.set(1);
  inject({.function = "cfm_nonoff_hw_lmep_create", .npu = 0});
  EXPECT_EQ(card.update(both), sdk_failure);
  EXPECT_EQ(card.stored(later).programmed_mask, 0b10);
  calls();
  ASSERT_EQ(card.update(both), result_ok);
  EXPECT_THAT(calls_to("cfm_nonoff_hw_lmep_create"), ElementsAre(Called("cfm_nonoff_hw_lmep_create", {{"npu", 0}})));
  EXPECT_EQ(card.stored(later).programmed_mask, 0b11);
}

// A delete that fails on one NPU keeps the point for a repeat, which deletes only the MEP left; a MEP that the
// platform no longer has does not keep it.
TEST(CfmNonOffloaded, ADeleteThatFailsOnOneNpuIsRepeatedThereAlone) {
  Card card;
  ASSERT_EQ(card.create(point(0b11)), result_ok);
  inject({.function = "cfm_nonoff_hw_lmep_delete", .npu = 0});
  EXPECT_EQ(card.remove(point(0)), sdk_failure);
  EXPECT_EQ(card.stored(point(0)).programmed_mask, 0b01);
  EXPECT_EQ(hw::cfm_nonoff_lmep.size(0), 1);
  EXPECT_EQ(hw::cfm_nonoff_lmep.size(1), 0);
  calls();
  ASSERT_EQ(card.remove(point(0)), result_ok);
  EXPECT_THAT(calls_to("cfm_nonoff_hw_lmep_delete"), ElementsAre(Called("cfm_nonoff_hw_lmep_delete", {{"npu", 0}})));
  EXPECT_EQ(card.find(point(0)), nullptr);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  ASSERT_EQ(card.create(point(0b11)), result_ok);
  inject({.function = "cfm_nonoff_hw_lmep_delete", .npu = 1, .result = BCM_E_NOT_FOUND});
  EXPECT_EQ(card.remove(point(0)), result_ok);
  EXPECT_EQ(card.find(point(0)), nullptr);
}

srv_cfmmaid_st group() {
  srv_cfmmaid_st maid({.maid_key = 0x3412});
  maid.group_word.set(7);
  return maid;
}

// A group is made on every NPU; a delete that fails on one keeps the group there for the repeat, and one that the
// engine no longer has is gone.
TEST(CfmGroup, ADeleteThatFailsOnOneNpuIsRepeatedThere) {
  Card card;
  ASSERT_EQ(card.create(group()), result_ok);
  EXPECT_EQ(hw::cfm_group.size(0), 1);
  EXPECT_EQ(hw::cfm_group.size(1), 1);
  inject({.function = "dnxsdk_cfm_off_group_delete", .npu = 1});
  EXPECT_THAT(card.remove(group()).per_npu(), ElementsAre(result_ok, sdk_failure));
  EXPECT_EQ(hw::cfm_group.size(0), 0);
  EXPECT_EQ(hw::cfm_group.size(1), 1);
  ASSERT_NE(card.find(group()), nullptr);
  EXPECT_FALSE(card.stored(group()).group_ids.is_set(0));
  EXPECT_TRUE(card.stored(group()).group_ids.is_set(1));
  ASSERT_EQ(card.remove(group()), result_ok);
  EXPECT_EQ(card.find(group()), nullptr);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  ASSERT_EQ(card.create(group()), result_ok);
  inject({.function = "dnxsdk_cfm_off_group_delete", .npu = 0, .result = BCM_E_NOT_FOUND});
  EXPECT_EQ(card.remove(group()), result_ok);
  EXPECT_EQ(card.find(group()), nullptr);
}

class CfmProtection : public OnBothGenerations {};

TEST_P(CfmProtection, ASubInterfaceMakesItsMaintenancePointAgainOnEveryNpu) {
  Card card({.generation = generation()});
  srv_l2intf_st l2intf = sub_interface(0b11);
  l2intf.intf_type.set(2);
  l2intf.lagport_gport.set(0x0C000003);
  l2intf.cfm_mp_bm.set(1 << (8 + 3));
  srv_cfmnonoff_st mep = point(0b11);
  mep.mep_sel.set(0);
  ASSERT_EQ(card.create(mep), result_ok);
  ASSERT_EQ(card.create(l2intf), result_ok);
  const std::vector<int64_t> made = {column(hw::cfm_nonoff_lmep, 0, "hw_lmep_id")[0],
                                     column(hw::cfm_nonoff_lmep, 1, "hw_lmep_id")[0]};

  srv_l2intf_st protect = change(0x800);
  protect.is_protected.set(1);
  protect.protection_mode.set(2);
  protect.bport_change_npu_mask.set(0b11);
  protect.ing_failover_id.set(0, 77);
  protect.ing_failover_id.set(1, 77);
  calls();
  ASSERT_EQ(card.update(protect), result_ok);
  // Each NPU's pass of the sub-interface tells the point, which makes its MEPs again on both NPUs each time.
  const std::vector<asic::JournalEntry> journal = calls();
  EXPECT_THAT(journal, Contains(Called("cfm_nonoff_hw_lmep_delete", {{"npu", 0}, {"hw_lmep_id", made[0]}})));
  EXPECT_THAT(journal, Contains(Called("cfm_nonoff_hw_lmep_delete", {{"npu", 1}, {"hw_lmep_id", made[1]}})));
  EXPECT_THAT(journal, Contains(Called("cfm_nonoff_hw_lmep_create", {{"npu", 1}, {"mp_id", 41}})));
  EXPECT_EQ(hw::cfm_nonoff_lmep.size(0), 1);
  EXPECT_EQ(hw::cfm_nonoff_lmep.size(1), 1);
  EXPECT_EQ(card.stored(mep).nonoff_recreate, 0);
}
ON_BOTH_GENERATIONS(CfmProtection);

}  // namespace
