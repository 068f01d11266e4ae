#include "asic/oam.h"
#include "interfaces/l2intf_test.h"
#include "sdk/oam.h"
#include "support/card_test.h"
#include "tables/cfmdefmps.h"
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
  srv_cfmofflmep_st first = local_mep(0x100, 5);
  first.mep_word.set(12);
  ASSERT_EQ(card.create(first), result_ok);
  ASSERT_EQ(card.create(local_mep(0x101, 6)), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_dummy_cfm_offmp_create"), SizeIs(1));
  EXPECT_THAT(hw::cfm_dummy_offmp.entries(1), ElementsAre(Has({{"mep_word", 12}})));
  EXPECT_EQ(cfm_dummy_config_done[1], 1);
  EXPECT_EQ(dnxsdk_dummy_cfm_offmp_create(1, 12, nullptr), BCM_E_EXISTS);  // the engine holds one an NPU
  EXPECT_EQ(hw::cfm_lmep.size(1), 2);
  EXPECT_EQ(card.stored(stats_of(0x100)).hw_lmep_id, 5);

  inject({.function = "dnxsdk_cfm_lmep_create", .result = BCM_E_UNIT});
  EXPECT_EQ(card.create(local_mep(0x102, 7)), result_ok);
  EXPECT_EQ(card.find(stats_of(0x102)), nullptr);

  srv_cfmofflmep_st beyond_card = local_mep(0x103, 8);
  beyond_card.npu_id.set(7);
  EXPECT_EQ(card.create(beyond_card), result_invalid_argument);

  // A dummy point that cannot be replaced fails the MEP, and the next MEP of the NPU tries again.
  uint32_t intf = 0x104;
  for (const char* function : {"dnxsdk_dummy_cfm_offmp_delete", "dnxsdk_dummy_cfm_offmp_create"}) {
    srv_cfmofflmep_st on_npu_0 = local_mep(intf++, 9);
    on_npu_0.npu_id.set(0);
    inject({.function = function});
    EXPECT_EQ(card.create(on_npu_0), sdk_failure) << function;
    EXPECT_EQ(cfm_dummy_config_done[0], 0) << function;
    EXPECT_EQ(hw::cfm_lmep.size(0), 0) << function;
  }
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
  // Its delete has nothing to take from the engine.
  calls();
  ASSERT_EQ(card.remove(mep), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_cfm_endpoint_delete"), IsEmpty());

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
  // Its statistics object went with it out of the engine, and does not come back.
  EXPECT_EQ(card.find(stats_of(0x100)), nullptr);
}

srv_cfmdefmps_st default_points(uint64_t mp_key, uint8_t port_mp, uint8_t bdl_mp) {
  srv_cfmdefmps_st points({.mp_key = mp_key});
  points.port_mp.set(port_mp);
  points.bdl_mp.set(bdl_mp);
  return points;
}

std::vector<uint32_t> port_ids(const srv_cfmdefmps_st& points, uint32_t npu) {
  return {points.port_mp_id1[npu], points.port_mp_id2[npu], points.port_mp_id3[npu],
          points.port_mp_id4[npu], points.port_mp_id5[npu], points.port_mp_id6[npu]};
}

std::vector<uint32_t> bundle_ids(const srv_cfmdefmps_st& points, uint32_t npu) {
  return {points.bdl_mp_id1[npu], points.bdl_mp_id2[npu], points.bdl_mp_id3[npu], points.bdl_mp_id4[npu]};
}

// The engine gives a port's six points from 0x100 and a bundle's four from 0x200; the object keeps them in its own
// order. A create makes the port points when asked for both; an update adds the kind that the object lacks on its
// first NPUs.
TEST(CfmDefaultPoints, EachKindKeepsTheEnginesIdsInItsOrderAndAnUpdateAddsTheOther) {
  Card card;
  const std::vector<uint32_t> made_for_ports = {0x102, 0x103, 0x100, 0x101, 0x104, 0x105};
  const std::vector<uint32_t> made_for_bundles = {0x202, 0x203, 0x200, 0x201};
  const std::vector<uint32_t> none_of_6(6, 0);
  const std::vector<uint32_t> none_of_4(4, 0);

  srv_cfmdefmps_st ports = default_points(1, /*port_mp=*/1, /*bdl_mp=*/0);
  ASSERT_EQ(card.create(ports), result_ok);
  EXPECT_THAT(hw::cfm_default_mp.entries(1), ElementsAre(Has({{"bundle", 0}, {"mp_key", 1}})));
  for (const uint32_t npu : {0, 1}) {
    EXPECT_EQ(port_ids(card.stored(ports), npu), made_for_ports) << npu;
    EXPECT_EQ(bundle_ids(card.stored(ports), npu), none_of_4) << npu;
  }
  ports.npu_count.set(8);  // more than the card has
  ASSERT_EQ(card.update(ports), result_ok);
  EXPECT_EQ(card.stored(ports).bdl_mp, 1);
  for (const uint32_t npu : {0, 1}) EXPECT_EQ(bundle_ids(card.stored(ports), npu), made_for_bundles) << npu;

  srv_cfmdefmps_st bundles = default_points(2, /*port_mp=*/0, /*bdl_mp=*/1);
  ASSERT_EQ(card.create(bundles), result_ok);
  EXPECT_EQ(bundle_ids(card.stored(bundles), 1), made_for_bundles);
  EXPECT_EQ(port_ids(card.stored(bundles), 1), none_of_6);
  bundles.npu_count.set(1);
  ASSERT_EQ(card.update(bundles), result_ok);
  EXPECT_EQ(card.stored(bundles).port_mp, 1);
  EXPECT_EQ(port_ids(card.stored(bundles), 0), made_for_ports);
  EXPECT_EQ(port_ids(card.stored(bundles), 1), none_of_6);

  srv_cfmdefmps_st both = default_points(3, /*port_mp=*/1, /*bdl_mp=*/1);
  calls();
  ASSERT_EQ(card.create(both), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_dummy_cfm_mp_create_bdl"), IsEmpty());
  EXPECT_EQ(port_ids(card.stored(both), 0), made_for_ports);
  both.npu_count.set(2);
  calls();
  ASSERT_EQ(card.update(both), result_ok);
  EXPECT_THAT(calls(), IsEmpty());

  // An object without points gets none, and an update of no NPUs makes none.
  srv_cfmdefmps_st neither = default_points(5, /*port_mp=*/0, /*bdl_mp=*/0);
  srv_cfmdefmps_st no_npus = default_points(6, /*port_mp=*/1, /*bdl_mp=*/0);
  ASSERT_EQ(card.create(neither), result_ok);
  ASSERT_EQ(card.create(no_npus), result_ok);
  neither.npu_count.set(2);
  no_npus.npu_count.set(0);
  calls();
  ASSERT_EQ(card.update(neither), result_ok);
  ASSERT_EQ(card.update(no_npus), result_ok);
  no_npus.npu_count.set(-1);
  ASSERT_EQ(card.update(no_npus), result_ok);
  EXPECT_THAT(calls(), IsEmpty());
  EXPECT_EQ(card.stored(neither).port_mp, 0);
  EXPECT_EQ(card.stored(no_npus).bdl_mp, 0);

  // An update answers the first NPU that failed, and the others keep what they made; the kind is not added yet, so
  // the retry adds it on the NPU that lacks it alone.
  for (const uint32_t failing_npu : {0, 1}) {
    SCOPED_TRACE(failing_npu);
    srv_cfmdefmps_st failing = default_points(10 + failing_npu, /*port_mp=*/1, /*bdl_mp=*/0);
    ASSERT_EQ(card.create(failing), result_ok);
    failing.npu_count.set(2);
    inject({.function = "dnxsdk_dummy_cfm_mp_create_bdl", .npu = failing_npu});
    EXPECT_EQ(card.update(failing), sdk_failure);
    const uint32_t other_npu = 1 - failing_npu;
    EXPECT_EQ(bundle_ids(card.stored(failing), other_npu), made_for_bundles);
    EXPECT_FALSE(card.stored(failing).bdl_mp_id1.is_set(failing_npu));
    EXPECT_EQ(card.stored(failing).bdl_mp, 0);
    calls();
    ASSERT_EQ(card.retry(failing), result_ok);
    EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_dummy_cfm_mp_create_bdl", {{"npu", failing_npu}})));
    EXPECT_EQ(bundle_ids(card.stored(failing), failing_npu), made_for_bundles);
    EXPECT_EQ(card.stored(failing).bdl_mp, 1);
  }

  // Points of an NPU that the card does not have are refused before the engine is asked.
  srv_cfmdefmps_st beyond_card = default_points(7, /*port_mp=*/1, /*bdl_mp=*/0);
  beyond_card.npu_id.set(7);
  calls();
  EXPECT_EQ(srv_cfmdefmps_create(&beyond_card), result_invalid_argument);
  EXPECT_THAT(calls(), IsEmpty());
}

// Each argument its own value; the MEP is named by its ICC id, of which the engine takes the low 16 bits, and an up
// MEP takes the NPU's up word, a down MEP its down word.
srv_cfmofflmep_st every_argument(uint32_t intf, uint8_t dir) {
  srv_cfmofflmep_st mep({.intf = intf, .level = 2, .dir = dir});
  mep.npu_id.set(1);
  mep.mep_word.set(11);
  mep.lmep_w1.set(21);
  mep.lmep_w2.set(22);
  mep.lmep_h1.set(31);
  mep.lmep_h2.set(32);
  mep.lmep_h3.set(33);
  mep.lmep_h4.set(34);
  mep.lmep_h5.set(35);
  mep.lmep_h6.set(36);
  mep.lmep_b1.set(41);
  mep.lmep_b2.set(42);
  mep.lmep_b3.set(43);
  mep.lmep_b4.set(44);
  mep.lmep_b5.set(45);
  mep.lmep_b6.set(46);
  mep.lmep_b7.set(47);
  mep.lmep_npu_a.set(1, 51);
  mep.lmep_npu_up.set(1, 52);
  mep.lmep_npu_down.set(1, 53);
  mep.icc_mode.set(1);
  mep.hw_icc_lmep_id.set(0x10000 + intf);
  mep.hw_lmep_id.set(9);
  return mep;
}

TEST(CfmLocalMep, ItsCallsCarryEveryArgumentInItsPlace) {
  Card card;
  for (const uint8_t dir : {0, 1}) {
    SCOPED_TRACE(int{dir});
    const uint32_t intf = 0x100 + dir;
    srv_cfmofflmep_st mep = every_argument(intf, dir);
    ASSERT_EQ(card.create(mep), result_ok);
    const Values expected = {
        {"mep_word", 11}, {"level", 2},    {"lmep_w2", 22},  {"dir", dir},    {"lmep_h1", 31},
        {"lmep_h2", 32},  {"lmep_b2", 42}, {"lmep_h6", 36},  {"lmep_b1", 41}, {"lmep_b3", 43},
        {"lmep_h5", 35},  {"lmep_h3", 33}, {"lmep_h4", 34},  {"lmep_b5", 45}, {"lmep_b4", 44},
        {"lmep_b6", 46},  {"lmep_w1", 21}, {"npu_word", 51}, {"lmep_b7", 47}, {"direction_word", dir != 0 ? 52 : 53},
        {"intf", intf}};
    EXPECT_THAT(hw::cfm_lmep.find(1, {intf}).value_or(Values{}), Has(expected));
    const srv_cfmhwoffrxstats_st stats = card.stored(srv_cfmhwoffrxstats_st(
        {.stats_key = intf | uint64_t{2} << 32 | uint64_t{dir} << 40, .counter_kind = dir != 0 ? 33U : 32U}));
    EXPECT_EQ(stats.hw_lmep_id, intf);
    EXPECT_EQ(stats.npu_id, 1);
    EXPECT_EQ(stats.num_counters, 2);
    // Counted on the MEP's core selector 1, with no counters of its own.
    EXPECT_EQ(stats.stats_ids->core, 1);
    EXPECT_EQ(stats.stats_ids->core0_id, 0);
    EXPECT_EQ(stats.stats_ids->core1_id, 0);

    mep.lmep_h3.set(63);
    mep.lmep_npu_up.set(1, 72);
    mep.lmep_npu_down.set(1, 73);
    ASSERT_EQ(card.update(mep), result_ok);
    EXPECT_THAT(hw::cfm_lmep.find(1, {intf}).value_or(Values{}),
                Has({{"lmep_h3", 63}, {"lmep_h4", 34}, {"direction_word", dir != 0 ? 72 : 73}}));

    calls();
    ASSERT_EQ(card.remove(mep), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_cfm_endpoint_delete"),
                ElementsAre(Called("dnxsdk_cfm_endpoint_delete", {{"lmep_id", intf}, {"lmep_w1", 21}})));
  }
  EXPECT_EQ(hw::cfm_lmep.size(1), 0);
  EXPECT_EQ(card.find(stats_of(0x100)), nullptr);
  EXPECT_EQ(card.find(srv_cfmhwoffrxstats_st(
                {.stats_key = 0x101 | uint64_t{2} << 32 | uint64_t{1} << 40, .counter_kind = 33})),
            nullptr);
}

// A MEP's update takes back the statistics dispatcher's mark for a hardware read; a MEP whose statistics object
// cannot be allocated is made and changed all the same, without one.
TEST(CfmLocalMep, ItsStatisticsObjectIsRefreshedUnmarkedAndMayBeMissing) {
  Card card;
  srv_cfmofflmep_st mep = local_mep(0x100, 5);
  ASSERT_EQ(card.create(mep), result_ok);
  srv_cfmhwoffrxstats_st marked = stats_of(0x100);
  marked.upd_hw.set(1);
  marked.npu_id.set(0);
  marked.num_counters.set(5);
  ASSERT_EQ(card.update(marked), result_ok);
  ASSERT_EQ(card.stored(marked).upd_hw, 1);
  ASSERT_EQ(card.update(mep), result_ok);
  EXPECT_EQ(card.stored(marked).upd_hw, 0);
  EXPECT_EQ(card.stored(marked).npu_id, 1);
  EXPECT_EQ(card.stored(marked).num_counters, 2);
  EXPECT_EQ(card.stored(marked).hw_lmep_id, 5);

  // A MEP that finds its statistics object there takes the mark back too.
  srv_cfmhwoffrxstats_st early = stats_of(0x102);
  early.upd_hw.set(1);
  ASSERT_EQ(card.create(early), result_ok);
  ASSERT_EQ(card.create(local_mep(0x102, 7)), result_ok);
  EXPECT_EQ(card.stored(early).upd_hw, 0);
  EXPECT_EQ(card.stored(early).hw_lmep_id, 7);

  srv_cfmofflmep_st unstated = local_mep(0x101, 6);
  inject({.function = "vog_obj_ctor"});
  EXPECT_EQ(card.create(unstated), result_ok);
  EXPECT_EQ(card.find(stats_of(0x101)), nullptr);
  unstated.lmep_h3.set(63);
  inject({.function = "vog_obj_ctor"});
  EXPECT_EQ(card.update(unstated), result_ok);
  EXPECT_EQ(card.find(stats_of(0x101)), nullptr);
  EXPECT_THAT(hw::cfm_lmep.find(1, {6}).value_or(Values{}), Has({{"lmep_h3", 63}}));
}

// A MEP whose mask has no NPU of the card is not taken from the engine by its delete.
TEST(CfmLocalMep, AMepOfNoNpuOfTheCardIsNotDeletedFromTheEngine) {
  Card card;
  srv_cfmofflmep_st mep = local_mep(0x100, 5);
  ASSERT_EQ(card.create(mep), result_ok);
  srv_cfmoffrmep_st remote({.intf = 0x100, .level = 2, .dir = 0, .name = 4});
  remote.device.set(1);
  remote.hw_rmep_id.set(31);
  ASSERT_EQ(card.create(remote), result_ok);
  mep.npu_mask.set(0b100);
  remote.npu_mask.set(0b100);
  ASSERT_EQ(card.update(mep), result_ok);
  ASSERT_EQ(card.update(remote), result_ok);
  calls();
  ASSERT_EQ(card.remove(remote), result_ok);
  ASSERT_EQ(card.remove(mep), result_ok);
  EXPECT_THAT(calls(), IsEmpty());
  EXPECT_EQ(hw::cfm_lmep.size(1), 1);
  EXPECT_EQ(hw::cfm_rmep.size(1), 1);
}

// A remote MEP is made, changed, toggled and deleted under its engine id on its device; one that is out of the engine
// is not changed.
TEST(CfmRemoteMep, IsMadeChangedToggledAndDeletedOnItsDevice) {
  Card card;
  srv_cfmoffrmep_st remote({.intf = 0x100, .level = 2, .dir = 1, .name = 4});
  remote.device.set(1);
  remote.hw_rmep_id.set(31);
  remote.ccm_period.set(3);
  remote.hw_lmep_id.set(21);
  ASSERT_EQ(card.create(remote), result_ok);
  EXPECT_THAT(
      hw::cfm_rmep.find(1, {31}).value_or(Values{}),
      Has({{"name", 4}, {"lmep_id", 21}, {"ccm_period", 3}, {"intf", 0x100}, {"level", 2}, {"dir", 1}, {"is_new", 1}}));
  const uint64_t leaf = card.stored(remote).timer_leaf;
  EXPECT_NE(leaf, 0);

  remote.ccm_period.set(5);
  calls();
  ASSERT_EQ(card.update(remote), result_ok);
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_cfm_rmep_update",
                                          {{"npu", 1}, {"hw_rmep_id", 31}, {"ccm_period", 5}, {"timer_leaf", leaf}})));
  EXPECT_THAT(hw::cfm_rmep.find(1, {31}).value_or(Values{}), Has({{"ccm_period", 5}}));

  remote.toggle_state.set(1);
  ASSERT_EQ(card.update(remote), result_ok);
  EXPECT_EQ(card.stored(remote).toggle_state, 0);
  remote.toggle_state.set(0);
  ASSERT_EQ(card.update(remote), result_ok);
  EXPECT_THAT(hw::cfm_rmep.find(1, {31}).value_or(Values{}), Has({{"toggles", 1}}));

  remote.rmep_off.set(1);
  remote.ccm_period.set(6);
  calls();
  ASSERT_EQ(card.update(remote), result_ok);
  EXPECT_THAT(calls(), IsEmpty());

  remote.rmep_off.set(0);
  ASSERT_EQ(card.update(remote), result_ok);
  ASSERT_EQ(card.remove(remote), result_ok);
  EXPECT_EQ(hw::cfm_rmep.size(1), 0);
  EXPECT_EQ(hw::cfm_timer_leaves.in_use(), 0);

  // One that is out of the engine gives back only its timer entry, and keeps the MEP while it cannot.
  ASSERT_EQ(card.create(remote), result_ok);
  remote.rmep_off.set(1);
  ASSERT_EQ(card.update(remote), result_ok);
  const int64_t its_leaf = static_cast<int64_t>(card.stored(remote).timer_leaf.get());
  inject({.function = "dnxsdk_cfm_rmep_remove_timer_entry"});
  EXPECT_EQ(card.remove(remote), sdk_failure);
  ASSERT_NE(card.find(remote), nullptr);
  EXPECT_EQ(hw::cfm_timer_leaves.in_use(), 1);
  calls();
  ASSERT_EQ(card.remove(remote), result_ok);
  EXPECT_THAT(calls(), ElementsAre(Called("dnxsdk_cfm_rmep_remove_timer_entry", {{"timer_leaf", its_leaf}})));
  EXPECT_EQ(hw::cfm_timer_leaves.in_use(), 0);
  EXPECT_EQ(card.find(remote), nullptr);

  // A timer entry that the engine no longer has lets the MEP go.
  remote.hw_rmep_id.set(32);
  ASSERT_EQ(card.create(remote), result_ok);
  inject({.function = "dnxsdk_cfm_rmep_remove_timer_entry", .result = BCM_E_NOT_FOUND});
  EXPECT_EQ(card.remove(remote), result_ok);
  EXPECT_EQ(card.find(remote), nullptr);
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

  // Until the point is active, an update makes no MEP where one is missing.
  calls();
  ASSERT_EQ(card.update(point(0b11)), result_ok);
  EXPECT_THAT(calls_to("cfm_nonoff_hw_lmep_create"), IsEmpty());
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

// Each of the eight maintenance points is chosen by the MEP's type, selector, level and kind; the MEP is made on it
// with every word in its place, made again when asked, and deleted with its selector.
TEST(CfmNonOffloaded, EachMepSitsOnThePointOfItsKindWithEveryWordInItsPlace) {
  Card card;
  struct Case {
    uint32_t mep_type;
    uint16_t mep_sel;
    uint8_t level;
    uint32_t kind;
    uint32_t point;  // which of mp_ids_1 ... mp_ids_8
  };
  uint32_t intf = 0x500;
  for (const Case& c : {Case{0, 1, 3, 0, 1}, Case{0, 1, 0, 0, 2}, Case{0, 0, 3, 0, 3}, Case{0, 0, 3, 4, 4},
                        Case{2, 1, 3, 0, 5}, Case{2, 1, 0, 0, 6}, Case{2, 0, 3, 0, 7}, Case{2, 0, 3, 4, 8}}) {
    SCOPED_TRACE(c.point);
    srv_cfmnonoff_st mep({.intf = ++intf, .nonoff_level = c.level, .nonoff_dir = 1});
    mep.npu_mask.set(0b10);
    mep.mep_type.set(c.mep_type);
    mep.mep_sel.set(c.mep_sel);
    mep.nonoff_kind.set(c.kind);
    mep.nonoff_word.set(61);
    mep.nonoff_key.set(62);
    mep.nonoff_aux.set(63);
    mep.nonoff_npu_word.set(0, 70);
    mep.nonoff_npu_word.set(1, 71);
    // Point k of NPU n has the id 100 x intf + 10 x k + n.
    for (const uint32_t npu : {0, 1}) {
      const uint32_t base = 100 * intf + npu;
      mep.mp_ids_1.set(npu, base + 10);
      mep.mp_ids_2.set(npu, base + 20);
      mep.mp_ids_3.set(npu, base + 30);
      mep.mp_ids_4.set(npu, base + 40);
      mep.mp_ids_5.set(npu, base + 50);
      mep.mp_ids_6.set(npu, base + 60);
      mep.mp_ids_7.set(npu, base + 70);
      mep.mp_ids_8.set(npu, base + 80);
    }
    ASSERT_EQ(card.create(mep), result_ok);
    const Values made = {{"dir", 1},
                         {"mep_sel", c.mep_sel},
                         {"word", 61},
                         {"level", c.level},
                         {"kind", c.kind},
                         {"npu_word", 71},
                         {"mep_type", c.mep_type},
                         {"mp_id", 100 * intf + 10 * c.point + 1},
                         {"key", 62},
                         {"aux", 63}};
    EXPECT_THAT(hw::cfm_nonoff_lmep.entries_where(1, {{"mp_id", 100 * intf + 10 * c.point + 1}}),
                ElementsAre(Has(made)));

    // Made again only when the update asks for it.
    mep.nonoff_active.set(1);
    mep.nonoff_word.set(64);
    calls();
    ASSERT_EQ(card.update(mep), result_ok);
    EXPECT_THAT(calls(), IsEmpty());
    mep.nonoff_recreate.set(1);
    ASSERT_EQ(card.update(mep), result_ok);
    EXPECT_THAT(hw::cfm_nonoff_lmep.entries_where(1, {{"mp_id", 100 * intf + 10 * c.point + 1}}),
                ElementsAre(Has({{"word", 64}})));

    calls();
    ASSERT_EQ(card.remove(mep), result_ok);
    EXPECT_THAT(calls(), ElementsAre(Called("cfm_nonoff_hw_lmep_delete",
                                            {{"npu", 1}, {"mep_sel", c.mep_sel}, {"reserved", 0}})));
  }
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

  // Not found on NPU 1 while NPU 0 fails: only NPU 0 is left for the repeat.
  ASSERT_EQ(card.create(point(0b11)), result_ok);
  inject({.function = "cfm_nonoff_hw_lmep_delete", .npu = 0});
  inject({.function = "cfm_nonoff_hw_lmep_delete", .npu = 1, .result = BCM_E_NOT_FOUND});
  EXPECT_EQ(card.remove(point(0)), sdk_failure);
  EXPECT_EQ(card.stored(point(0)).programmed_mask, 0b01);
  calls();
  EXPECT_EQ(card.remove(point(0)), result_ok);
  EXPECT_THAT(calls_to("cfm_nonoff_hw_lmep_delete"), ElementsAre(Called("cfm_nonoff_hw_lmep_delete", {{"npu", 0}})));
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
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::cfm_group.entries(npu), ElementsAre(Has({{"maid_key", 0x3412}, {"group_word", 7}})));
    EXPECT_EQ(card.stored(group()).group_ids[npu], hw::cfm_group.entries(npu)[0].number("group_id"));
  }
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

  // A group of an NPU that the card does not have is refused before the engine is asked.
  srv_cfmmaid_st beyond_card = group();
  beyond_card.npu_id.set(7);
  calls();
  EXPECT_EQ(srv_cfmmaid_create(&beyond_card), result_invalid_argument);
  EXPECT_THAT(calls(), IsEmpty());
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
