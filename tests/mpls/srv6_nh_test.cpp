#include "asic/l2_port.h"
#include "asic/srm.h"
#include "asic/srv6.h"
#include "rdesc/hw_prog_status_rdesc.h"
#include "support/card_test.h"
#include "tables/srv6nh.h"
#include "tables/srv6nhstats.h"

namespace {

using testing::Each;

srv_srv6nh_st next_hop(uint64_t npus, uint32_t tunnel_id = 100) {
  srv_srv6nh_st object({.srv6nh_id = 1});
  object.npu_mask.set(npus);
  object.tunnel_id.set(tunnel_id);
  object.srv6_type.set(0);
  object.sids.set(0, ipv6_bytes("fc00:0:1::"));
  object.sids.set(1, ipv6_bytes("fc00:0:2::"));
  object.num_sids.set(2);
  object.usid_levels.set(1);
  object.src.set(ipv6_bytes("2001:db8::1"));
  object.hop_limit.set(64);
  object.traffic_class.set(3);
  return object;
}

// Each worker handles its own NPU, or one call handles them all: the hardware ends the same.
class Srv6NextHops : public testing::TestWithParam<bool> {
 protected:
  Card card{{.settings = {{"npu_workers", GetParam() ? 1 : 0}}}};
};
INSTANTIATE_TEST_SUITE_P(Workers, Srv6NextHops, testing::Bool(), testing::PrintToStringParamName());

TEST_P(Srv6NextHops, PushTheSegmentListOnEachNpuAndFollowTheirMask) {
  ASSERT_EQ(card.create(next_hop(0b01)), result_ok);
  EXPECT_THAT(hw::srv6_encap.entries(0), ElementsAre(Has({{"tunnel_id", 100},
                                                          {"segments", "fc00:0:1::,fc00:0:2::"},
                                                          {"num_sids", 2},
                                                          {"source", "2001:db8::1"},
                                                          {"hop_limit", 64},
                                                          {"traffic_class", 3},
                                                          {"modify", 0}})));
  EXPECT_THAT(hw::srv6_encap.entries(1), IsEmpty());

  // The same list is modified where it is; another is made afresh.
  ASSERT_EQ(card.update(next_hop(0b01)), result_ok);
  EXPECT_THAT(hw::srv6_encap.entries(0), ElementsAre(Has({{"modify", 1}})));
  srv_srv6nh_st longer = next_hop(0b01);
  longer.sids.set(2, ipv6_bytes("fc00:0:3::"));
  longer.num_sids.set(3);
  ASSERT_EQ(card.update(longer), result_ok);
  EXPECT_THAT(hw::srv6_encap.entries(0), ElementsAre(Has({{"num_sids", 3}, {"modify", 0}})));

  // A move to another NPU and another tunnel leaves nothing at the old one.
  srv_srv6nh_st moved = next_hop(0b10, 200);
  ASSERT_EQ(card.update(moved), result_ok);
  EXPECT_THAT(hw::srv6_encap.entries(0), IsEmpty());
  EXPECT_THAT(hw::srv6_encap.entries(1), ElementsAre(Has({{"tunnel_id", 200}, {"num_sids", 2}})));

  ASSERT_EQ(card.remove(moved), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(Srv6NextHops, OnEveryNpuTheyFollowNoEncapsulation) {
  srv_srv6nh_st everywhere = next_hop(0);
  everywhere.all_npus.set(1);
  everywhere.srv6nh_encap_id.set(0x40001);
  ASSERT_EQ(card.create(everywhere), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::srv6_encap.entries(npu), ElementsAre(Has({{"next_encap", 0}})));

  srv_srv6nh_st one = next_hop(0b01);
  one.all_npus.set(0);
  one.srv6nh_encap_id.set(0x40001);
  ASSERT_EQ(card.update(one), result_ok);
  EXPECT_THAT(hw::srv6_encap.entries(0), ElementsAre(Has({{"next_encap", 0x40001}})));
  EXPECT_THAT(hw::srv6_encap.entries(1), IsEmpty());
}

TEST_P(Srv6NextHops, RefuseWhatTheSdkCouldNotReadOrProgram) {
  srv_srv6nh_st too_many = next_hop(0b11);
  too_many.num_sids.set(5);
  EXPECT_EQ(card.create(too_many), result_invalid_argument);
  ASSERT_EQ(card.remove(too_many), result_ok);

  srv_srv6nh_st recycled = next_hop(0b11);
  recycled.recycle_mode.set(1);
  EXPECT_EQ(card.create(recycled), result_invalid_argument);
  recycled.recycle_allowed.set(1);
  recycled.recycle_param.set(7);
  EXPECT_EQ(card.update(recycled), result_ok);
  EXPECT_THAT(hw::srv6_recycle_encap.entries(1), ElementsAre(Has({{"rif", 4001}, {"recycle_param", 7}})));

  // The second generation needs a micro-SID level for types 0 and 1.
  srv_srv6nh_st short_list = next_hop(0b11, 300);
  short_list.srv6nh_id.set(2);
  short_list.usid_levels.set(0);
  EXPECT_EQ(card.create(short_list), code_of(-4));
  EXPECT_THAT(hw::srv6_encap.entries(0), IsEmpty());
}

TEST_P(Srv6NextHops, AFailedUpdateOnAnNpuFailsTheUpdate) {
  ASSERT_EQ(card.create(next_hop(0b01)), result_ok);
  inject({.function = "dnxsdk_srv6_encap_create", .npu = 1});
  EXPECT_NE(card.update(next_hop(0b11)), result_ok);
}

// A next hop on no NPU has no statistics object; an update, which is no create, gives it one on no NPU. One on NPUs
// gives its counter ids back on each as it goes.
TEST_P(Srv6NextHops, CountOnlyOnTheirNpusAndGiveBackTheirCounterIdsThere) {
  srv_srv6nh_st nowhere = next_hop(0);
  nowhere.stats_enable.set(1);
  ASSERT_EQ(card.create(nowhere), result_ok);
  EXPECT_EQ(card.count(srv_srv6nhstats_st::own_table_id()), 0);
  nowhere.hop_limit.set(32);
  ASSERT_EQ(card.update(nowhere), result_ok);
  EXPECT_EQ(card.stored(srv_srv6nhstats_st({.key = {.stats_type = 46, .stats_id = 100}})).npu_mask, 0);
  ASSERT_EQ(card.remove(nowhere), result_ok);

  srv_srv6nh_st counted = next_hop(0b11);
  counted.stats_enable.set(1);
  ASSERT_EQ(card.create(counted), result_ok);
  calls();
  ASSERT_EQ(card.remove(counted), result_ok);
  const std::vector<asic::JournalEntry> removed = calls();
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(removed, Contains(Called("srm_dnx_cmn_srv6nhstats_id_cre",
                                         {{"type", 46}, {"npu", npu}, {"had_counter", 1}, {"release", 1}})))
        << npu;
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(Srv6NextHops, StatisticsThatStopOrChangeTheirKeyLeaveNoOldObjectOrCounter) {
  srv_srv6nh_st counted = next_hop(0b01);
  counted.stats_enable.set(1);
  ASSERT_EQ(card.create(counted), result_ok);
  const srv_srv6nhstats_st first({.key = {.stats_type = 46, .stats_id = 100}});
  EXPECT_EQ(card.stored(first).npu_bitmap, 0b01);

  // An EVPN next hop counts on the encapsulation after its tunnel's.
  counted.srv6_type.set(1);
  counted.usid_levels.set(1);
  ASSERT_EQ(card.update(counted), result_ok);
  EXPECT_EQ(card.count(srv_srv6nhstats_st::own_table_id()), 1);
  EXPECT_EQ(card.stored(srv_srv6nhstats_st({.key = {.stats_type = 46, .stats_id = 101}})).npu_bitmap, 0b01);
  EXPECT_THAT(hw::counter.entries(0), SizeIs(1));

  counted.stats_enable.set(0);
  ASSERT_EQ(card.update(counted), result_ok);
  EXPECT_EQ(card.count(srv_srv6nhstats_st::own_table_id()), 0);
  EXPECT_THAT(hw::counter.entries(0), IsEmpty());
  ASSERT_EQ(card.remove(counted), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An encapsulation is counted where it is made and where it goes, not where a create modifies it or where none was
// made; the second generation counts it among its tunnels as well. The status says which NPUs hold it.
class Srv6NextHopAccounts : public OnBothGenerations {
 protected:
  Card card{{.generation = generation(), .settings = {{"npu_workers", 0}}}};
};
ON_BOTH_GENERATIONS(Srv6NextHopAccounts);

TEST_P(Srv6NextHopAccounts, FollowWhatEachNpuHolds) {
  const auto accounts = [] {
    std::vector<std::string> seen;
    for (const asic::JournalEntry& call : calls()) {
      if (call.function != "jericho_encap_resource_stats_update" &&
          call.function != "jericho_encap_tunnels_resource_stats_update") {
        continue;
      }
      const Values& a = call.arguments;
      seen.push_back(std::to_string(a.number("npu")) + " op " + std::to_string(a.number("operation")) + " rc " +
                     std::to_string(a.number("sdk_result")) + " kind " + std::to_string(a.number("kind")) + " count " +
                     std::to_string(a.number("count")));
    }
    return seen;
  };
  const auto programmed = [&](uint32_t npu) {
    return (rdesc_hw_prog_status_rdesc_get_npu_cfg_state(card.stored(next_hop(0b11)).hw_prog_status_rdesc_id, npu) &
            npu_cfg_programmed) != 0;
  };
  // Each NPU's accounts, the second generation's tunnels first.
  const auto account = [&](uint32_t npu, int operation, int rc) {
    std::vector<std::string> lines;
    const std::string head = std::to_string(npu) + " op " + std::to_string(operation) + " rc " + std::to_string(rc);
    if (generation() == 2) lines.push_back(head + " kind 5 count 1");
    lines.push_back(head + " kind 10 count 1");
    return lines;
  };
  const auto joined = [](std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  };

  calls();
  inject({.function = "dnxsdk_srv6_encap_create", .npu = 1});
  EXPECT_EQ(card.create(next_hop(0b11)), injected_failure);
  EXPECT_EQ(accounts(), joined(account(0, 1, 0), account(1, 1, BCM_E_INTERNAL)));
  EXPECT_TRUE(programmed(0));
  EXPECT_FALSE(programmed(1));

  // NPU 0 is modified where it is; NPU 1 is made.
  ASSERT_EQ(card.update(next_hop(0b11)), result_ok);
  EXPECT_EQ(accounts(), account(1, 1, 0));
  EXPECT_TRUE(programmed(1));

  // An NPU that leaves gives its encapsulation up, and is marked so.
  ASSERT_EQ(card.update(next_hop(0b01)), result_ok);
  EXPECT_EQ(accounts(), account(1, 0, 0));
  EXPECT_FALSE(programmed(1));
  ASSERT_EQ(card.update(next_hop(0b11)), result_ok);
  EXPECT_EQ(accounts(), account(1, 1, 0));

  ASSERT_EQ(card.remove(next_hop(0b11)), result_ok);
  EXPECT_EQ(accounts(), joined(account(0, 0, 0), account(1, 0, 0)));

  // Nothing was made on NPU 1, so nothing goes there.
  inject({.function = "dnxsdk_srv6_encap_create", .npu = 1});
  EXPECT_EQ(card.create(next_hop(0b11)), injected_failure);
  accounts();
  ASSERT_EQ(card.remove(next_hop(0b11)), result_ok);
  EXPECT_EQ(accounts(), account(0, 0, 0));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

class FirstGenerationSrv6NextHops : public testing::Test {
 protected:
  static srv_srv6nh_st usid(uint32_t levels, uint32_t base_count) {
    srv_srv6nh_st object = next_hop(0b01);
    object.reps.set(2);
    object.usid_ok.set(1);
    object.usid_levels.set(levels);
    object.encap_arg1.set(base_count);
    return object;
  }

  Card card{{.generation = 1}};
};

TEST_F(FirstGenerationSrv6NextHops, TwoMicroSidLevelsShareTheCountAndTheInnerOneFollowsTheOuter) {
  ASSERT_EQ(card.create(usid(2, 5)), result_ok);
  EXPECT_THAT(hw::srv6_usid_encap.entries(0),
              ElementsAre(Has({{"tunnel_id", 100},
                               {"level", 1},
                               {"usid_count", 3},
                               {"width", 8},
                               {"kind", 2},
                               {"usid_attr", 0},
                               {"next_sid", 0}}),
                          Has({{"tunnel_id", 101}, {"level", 2}, {"usid_count", 2}, {"width", 4}, {"kind", 1}})));
  ASSERT_EQ(card.remove(usid(2, 5)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_F(FirstGenerationSrv6NextHops, CountedByBlocksTheOuterLevelCarriesTheSecondSidAlone) {
  srv_srv6nh_st full = usid(2, 0);
  full.carrier_mode.set(2);
  // A micro-SID block counts by its 16 bits, not by its low byte alone.
  full.sids.set(0, ipv6_bytes("fc00:0:100::"));
  full.sids.set(1, ipv6_bytes("fc00:0:2:3:4:5:6:7"));
  full.sids.set(2, ipv6_bytes("fc00:0:5::"));
  full.sids.set(3, ipv6_bytes("fc00:0:6::"));
  full.num_sids.set(4);
  ASSERT_EQ(card.create(full), result_ok);
  EXPECT_THAT(
      hw::srv6_usid_encap.entries(0),
      ElementsAre(Has({{"tunnel_id", 100},
                       {"level", 1},
                       {"usid_count", 1},
                       {"next_sid", 1},
                       {"segments", "fc00:0:100::,fc00:0:2:3:4:5:6:7,fc00:0:5::,fc00:0:6::"}}),
                  Has({{"tunnel_id", 101}, {"level", 2}, {"usid_count", 6}, {"segments", "fc00:0:2:3:4:5:6:7"}})));
  ASSERT_EQ(card.remove(full), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_F(FirstGenerationSrv6NextHops, AFailedInnerLevelTakesBackTheOuterOne) {
  inject({.function = "dnxsdk_srv6_usid_encap_create", .nth = 2});
  EXPECT_EQ(card.create(usid(2, 5)), injected_failure);
  EXPECT_THAT(hw::srv6_usid_encap.entries(0), IsEmpty());

  srv_srv6nh_st not_allowed = usid(3, 5);
  EXPECT_EQ(card.update(not_allowed), result_invalid_argument);
}

// The outer level that an update drops goes on each NPU and is counted off; a delete whose outer level cannot go
// stops there.
TEST_F(FirstGenerationSrv6NextHops, TheOuterLevelIsCountedOffWhenDroppedAndDeletedFirst) {
  srv_srv6nh_st two_levels = usid(2, 5);
  two_levels.npu_mask.set(0b11);
  ASSERT_EQ(card.create(two_levels), result_ok);
  calls();
  srv_srv6nh_st one_level = usid(1, 5);
  one_level.npu_mask.set(0b11);
  ASSERT_EQ(card.update(one_level), result_ok);
  EXPECT_THAT(calls_to("jericho_encap_resource_stats_update"),
              ElementsAre(Called("jericho_encap_resource_stats_update", {{"npu", 0}, {"operation", 0}, {"count", 1}}),
                          Called("jericho_encap_resource_stats_update", {{"npu", 1}, {"operation", 0}, {"count", 1}})));
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::srv6_usid_encap.entries(npu), SizeIs(1)) << npu;
  ASSERT_EQ(card.remove(one_level), result_ok);

  ASSERT_EQ(card.create(usid(2, 5)), result_ok);
  inject({.point = "SRV6_USID_ENCAP_DELETE_SRV6NH_INTERNAL_2"});
  EXPECT_EQ(card.remove(usid(2, 5)), injected_failure);
  EXPECT_THAT(hw::srv6_usid_encap.entries(0), SizeIs(2));
  lift_faults();
  ASSERT_EQ(card.remove(usid(2, 5)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_F(FirstGenerationSrv6NextHops, EvpnMakesTwoEncapsulationsAndLeavesNoneWhenTheSecondFails) {
  srv_srv6nh_st evpn = next_hop(0b01, 7);
  evpn.srv6_type.set(1);
  ASSERT_EQ(card.create(evpn), result_ok);
  // One level unless more are asked for, and uncounted unless the next hop counts.
  EXPECT_THAT(hw::srv6_evpn_encap.entries(0), ElementsAre(Has({{"tunnel_id", 8},
                                                               {"evpn_attr", 2},
                                                               {"traffic_class", 223},
                                                               {"flow_label", 0},
                                                               {"hop_limit", 60},
                                                               {"multi_level", 0},
                                                               {"counted", 0}})));
  EXPECT_THAT(hw::mpls_srv6_evpn_encap.entries(0),
              ElementsAre(Has({{"tunnel_id", 7}, {"srv6_encap", 0x4C000008}, {"vlan", 4095}})));
  EXPECT_THAT(hw::port_class.entries(0), Contains(Has({{"gport", 0x4C000007}, {"port_class", 10}, {"value", 2}})));
  ASSERT_EQ(card.remove(evpn), result_ok);

  inject({.function = "dnxsdk_mpls_srv6_evpn_encap_create"});
  EXPECT_EQ(card.create(evpn), injected_failure);
  EXPECT_THAT(hw::srv6_evpn_encap.entries(0), IsEmpty());
  ASSERT_EQ(card.remove(evpn), result_ok);

  inject({.function = "bcm_port_class_set"});
  EXPECT_EQ(card.create(evpn), injected_failure);
  EXPECT_THAT(hw::srv6_evpn_encap.entries(0), IsEmpty());
  EXPECT_THAT(hw::mpls_srv6_evpn_encap.entries(0), IsEmpty());
  ASSERT_EQ(card.remove(evpn), result_ok);

  // Where the pair was there before, a failure leaves it.
  ASSERT_EQ(card.create(evpn), result_ok);
  inject({.function = "bcm_port_class_set"});
  EXPECT_EQ(card.update(evpn), injected_failure);
  EXPECT_THAT(hw::srv6_evpn_encap.entries(0), SizeIs(1));
  EXPECT_THAT(hw::mpls_srv6_evpn_encap.entries(0), SizeIs(1));
  lift_faults();
  ASSERT_EQ(card.remove(evpn), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// What each form writes: the first generation's fixed header, the source of types 0 and 1 alone, the micro-SID kinds
// and counts, the EVPN pair's arguments, and the second generation's rule on lists too short for their type.
struct FormCase {
  const char* name;
  int generation;
  srv_srv6nh_st object;
  tuk_gulvatno result;
  const asic::Table* table;
  std::vector<Values> npu0;
};

std::vector<FormCase> form_cases() {
  const auto first_generation_usid = [](uint32_t type, uint32_t levels) {
    srv_srv6nh_st object = next_hop(0b01);
    object.srv6_type.set(type);
    object.reps.set(2);
    object.usid_ok.set(1);
    object.usid_levels.set(levels);
    object.encap_arg1.set(5);
    object.encap_arg2.set(9);
    return object;
  };
  srv_srv6nh_st typed = next_hop(0b01);
  typed.srv6_type.set(2);
  srv_srv6nh_st single_18 = first_generation_usid(18, 1);
  single_18.srv6nh_encap_id.set(0x40001);
  srv_srv6nh_st single_43 = first_generation_usid(43, 1);
  single_43.srv6nh_encap_id.set(0x40001);
  srv_srv6nh_st single_43_ll = first_generation_usid(43, 1);
  single_43_ll.ll_ipv6_encap_id.set(0x40002);
  srv_srv6nh_st single_18_alone = first_generation_usid(18, 1);
  single_18_alone.encap_arg1.clear();
  single_18_alone.stats_enable.set(1);
  srv_srv6nh_st single_43_everywhere = first_generation_usid(43, 1);
  single_43_everywhere.npu_mask.set(0);
  single_43_everywhere.all_npus.set(1);
  single_43_everywhere.ll_ipv6_encap_id.set(0x40002);
  srv_srv6nh_st single_plain = first_generation_usid(0, 1);
  single_plain.srv6nh_encap_id.set(0x40001);
  srv_srv6nh_st evpn = next_hop(0b01, 7);
  evpn.srv6_type.set(1);
  evpn.reps.set(2);
  evpn.encap_arg1.set(5);
  evpn.srv6nh_encap_id.set(0x40001);
  srv_srv6nh_st two_levels_18 = first_generation_usid(18, 2);
  two_levels_18.srv6nh_encap_id.set(0x40001);
  srv_srv6nh_st gen2_evpn_short = next_hop(0b01);
  gen2_evpn_short.srv6_type.set(1);
  gen2_evpn_short.usid_levels.set(0);
  srv_srv6nh_st gen2_type18 = next_hop(0b01);
  gen2_type18.srv6_type.set(18);
  gen2_type18.usid_levels.set(0);
  srv_srv6nh_st gen2_evpn = next_hop(0b01);
  gen2_evpn.srv6_type.set(1);
  srv_srv6nh_st type2_short = next_hop(0b01);
  type2_short.srv6_type.set(2);
  type2_short.carrier_mode.set(1);
  srv_srv6nh_st type2_long = type2_short;
  type2_long.usid_levels.set(2);
  return {
      {"FirstGenerationPlainHeader",
       1,
       next_hop(0b01),
       result_ok,
       &hw::srv6_encap,
       {{{"source", "2001:db8::1"},
         {"traffic_class", 223},
         {"hop_limit", 60},
         {"propagate_ttl", 0},
         {"propagate_cos", 0},
         {"flow_label", 0},
         {"counted", 0}}}},
      {"SourceOnlyForTypesZeroAndOne", 2, typed, result_ok, &hw::srv6_encap, {{{"source", "::"}, {"srv6_type", 2}}}},
      {"SecondGenerationEvpnIsAPlainList",
       2,
       gen2_evpn,
       result_ok,
       &hw::srv6_encap,
       {{{"source", "2001:db8::1"}, {"srv6_type", 1}, {"hop_limit", 64}}}},
      {"OneLevelOfType18FollowsItsNextEncapsulation",
       1,
       single_18,
       result_ok,
       &hw::srv6_usid_encap,
       {{{"level", 1}, {"usid_count", 5}, {"width", 4}, {"usid_attr", 9}, {"next_encap", 0x40001}, {"kind", 1}}}},
      {"OneLevelOfType18WithoutNextEncapsulationOrCount",
       1,
       single_18_alone,
       result_ok,
       &hw::srv6_usid_encap,
       {{{"usid_count", 0}, {"next_encap", 0}, {"kind", 2}, {"counted", 1}}}},
      {"OneLevelOfType43OnEveryNpuFollowsNothing",
       1,
       single_43_everywhere,
       result_ok,
       &hw::srv6_usid_encap,
       {{{"next_encap", 0}, {"kind", 2}}}},
      {"OneLevelOfType43FollowsOnlyALinkLevelEncapsulation",
       1,
       single_43,
       result_ok,
       &hw::srv6_usid_encap,
       {{{"next_encap", 0x40001}, {"kind", 2}}}},
      {"OneLevelOfType43OverALinkLevelEncapsulation",
       1,
       single_43_ll,
       result_ok,
       &hw::srv6_usid_encap,
       {{{"next_encap", 0x40002}, {"kind", 1}}}},
      {"OneLevelOfTypeZeroStandsAlone",
       1,
       single_plain,
       result_ok,
       &hw::srv6_usid_encap,
       {{{"next_encap", 0x40001}, {"kind", 2}}}},
      {"TwoLevelsOfAnotherTypeCountAtMostThreeOutside",
       1,
       first_generation_usid(2, 2),
       result_ok,
       &hw::srv6_usid_encap,
       {{{"tunnel_id", 100}, {"usid_count", 2}, {"width", 10}, {"next_encap", 0}, {"kind", 2}},
        {{"tunnel_id", 101}, {"usid_count", 3}, {"width", 4}, {"usid_attr", 9}}}},
      // The outer level leads to the next encapsulation, and the inner one to the outer.
      {"TwoLevelsOverANextEncapsulation",
       1,
       two_levels_18,
       result_ok,
       &hw::srv6_usid_encap,
       {{{"tunnel_id", 100}, {"next_sid", 0}, {"next_encap", 0}, {"kind", 2}},
        {{"tunnel_id", 101}, {"next_sid", 0}, {"next_encap", 0x40001}, {"kind", 1}}}},
      {"SecondGenerationEvpnNeedsAMicroSidLevel", 2, gen2_evpn_short, code_of(-4), &hw::srv6_encap, {}},
      {"SecondGenerationOtherTypesNeedNoLevel", 2, gen2_type18, result_ok, &hw::srv6_encap, {{{"srv6_type", 18}}}},
      {"EvpnWithItsArgumentAndLevels",
       1,
       evpn,
       result_ok,
       &hw::srv6_evpn_encap,
       {{{"tunnel_id", 8},
         {"evpn_attr", 5},
         {"multi_level", 1},
         {"next_encap", 0x40001},
         {"traffic_class", 223},
         {"hop_limit", 60}}}},
      {"ListOfType2NoLongerThanItsCarrierMode", 2, type2_short, code_of(-4), &hw::srv6_encap, {}},
      {"ListOfType2LongerThanItsCarrierMode", 2, type2_long, result_ok, &hw::srv6_encap, {{{"srv6_type", 2}}}},
  };
}

class Srv6NextHopForms : public testing::TestWithParam<FormCase> {
 protected:
  Card card{{.generation = GetParam().generation, .settings = {{"npu_workers", 0}}}};
};
INSTANTIATE_TEST_SUITE_P(Forms, Srv6NextHopForms, testing::ValuesIn(form_cases()),
                         [](const testing::TestParamInfo<FormCase>& param_info) { return param_info.param.name; });

TEST_P(Srv6NextHopForms, WriteTheirArgumentsAndTakeThemAwayWhole) {
  const FormCase& c = GetParam();
  EXPECT_EQ(card.create(c.object), c.result);
  std::vector<testing::Matcher<const Values&>> each;
  for (const Values& values : c.npu0) each.push_back(Has(values));
  EXPECT_THAT(c.table->entries(0), testing::ElementsAreArray(each));
  ASSERT_EQ(card.remove(c.object), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An NPU that stays in the mask has its encapsulation deleted and made afresh only on the second generation and only
// for another segment list; every other change, of the tunnel, the form or the micro-SID levels included, modifies
// what the NPU holds, and the SDK refuses to modify what is not there. A micro-SID form modified down to one level
// deletes its outer level after.
struct UpdateCase {
  const char* name;
  int generation;
  srv_srv6nh_st before;
  srv_srv6nh_st after;
  std::optional<services::Fault> failure;
  tuk_gulvatno result;
  const asic::Table* table;
  std::vector<Values> npu0;  // what the table holds on each NPU after the update
  std::vector<Values> npu1;
};

srv_srv6nh_st with_usid_levels(uint32_t levels, bool first_generation_form) {
  srv_srv6nh_st object = next_hop(0b01);
  object.usid_levels.set(levels);
  if (first_generation_form) {
    object.reps.set(2);
    object.usid_ok.set(1);
    object.encap_arg1.set(5);
  }
  return object;
}

std::vector<UpdateCase> update_cases() {
  srv_srv6nh_st recycled = next_hop(0b01);
  recycled.recycle_mode.set(1);
  recycled.recycle_allowed.set(1);
  srv_srv6nh_st longer = next_hop(0b11);
  longer.sids.set(2, ipv6_bytes("fc00:0:3::"));
  longer.num_sids.set(3);
  srv_srv6nh_st longer_here = next_hop(0b01);
  longer_here.sids.set(2, ipv6_bytes("fc00:0:3::"));
  longer_here.num_sids.set(3);
  srv_srv6nh_st fewer = next_hop(0b01);  // the same 64 bytes of SIDs
  fewer.num_sids.set(1);
  return {
      {"ALongerListOnTheFirstGeneration",
       1,
       next_hop(0b01),
       longer_here,
       {},
       result_ok,
       &hw::srv6_encap,
       {{{"tunnel_id", 100}, {"num_sids", 3}, {"modify", 1}}},
       {}},
      {"FewerOfTheSameSidsOnTheSecondGeneration",
       2,
       next_hop(0b01),
       fewer,
       {},
       result_ok,
       &hw::srv6_encap,
       {{{"tunnel_id", 100}, {"num_sids", 1}, {"modify", 0}}},
       {}},
      {"MoreLevelsOnTheSecondGeneration",
       2,
       next_hop(0b01),
       with_usid_levels(2, false),
       {},
       result_ok,
       &hw::srv6_encap,
       {{{"tunnel_id", 100}, {"num_sids", 2}, {"modify", 1}}},
       {}},
      {"AnotherTunnelOnTheSecondGeneration",
       2,
       next_hop(0b01),
       next_hop(0b01, 200),
       {},
       code_of(-7),
       &hw::srv6_encap,
       {{{"tunnel_id", 100}, {"modify", 0}}},
       {}},
      {"ARecycleFormOnTheSecondGeneration",
       2,
       next_hop(0b01),
       recycled,
       {},
       code_of(-7),
       &hw::srv6_recycle_encap,
       {},
       {}},
      {"OneLevelLessOnTheFirstGeneration",
       1,
       with_usid_levels(2, true),
       with_usid_levels(1, true),
       {},
       result_ok,
       &hw::srv6_usid_encap,
       {{{"tunnel_id", 100}, {"level", 1}, {"usid_count", 5}, {"width", 4}, {"modify", 1}}},
       {}},
      // The outer level that cannot go fails the update, and stays.
      {"AnOuterLevelThatCannotGo",
       1,
       with_usid_levels(2, true),
       with_usid_levels(1, true),
       services::Fault{.point = "SRV6_USID_ENCAP_DELETE_SRV6NH_INTERNAL_2", .npu = 0},
       injected_failure,
       &hw::srv6_usid_encap,
       {{{"tunnel_id", 100}, {"level", 1}, {"usid_count", 5}, {"modify", 1}},
        {{"tunnel_id", 101}, {"level", 2}, {"usid_count", 2}, {"modify", 0}}},
       {}},
      {"OneLevelMoreOnTheFirstGeneration",
       1,
       with_usid_levels(1, true),
       with_usid_levels(2, true),
       {},
       code_of(-7),
       &hw::srv6_usid_encap,
       {{{"tunnel_id", 100}, {"level", 1}, {"usid_count", 5}, {"modify", 0}}},
       {}},
      // Every staying NPU is deleted before the first is made again, so a make that fails on NPU 0 leaves NPU 1 bare.
      {"ALongerListWhoseMakeFailsOnTheFirstNpu",
       2,
       next_hop(0b11),
       longer,
       services::Fault{.function = "dnxsdk_srv6_encap_create", .npu = 0},
       injected_failure,
       &hw::srv6_encap,
       {},
       {}},
  };
}

class Srv6NextHopUpdates : public testing::TestWithParam<UpdateCase> {
 protected:
  // One call handles every NPU, in order.
  Card card{{.generation = GetParam().generation, .settings = {{"npu_workers", 0}}}};
};
INSTANTIATE_TEST_SUITE_P(Changes, Srv6NextHopUpdates, testing::ValuesIn(update_cases()),
                         [](const testing::TestParamInfo<UpdateCase>& param_info) { return param_info.param.name; });

TEST_P(Srv6NextHopUpdates, RemakeOnlyASecondGenerationSegmentListThatChanged) {
  const UpdateCase& c = GetParam();
  ASSERT_EQ(card.create(c.before), result_ok);
  if (c.failure) inject(*c.failure);
  EXPECT_EQ(card.update(c.after), c.result);
  const auto holds = [](const std::vector<Values>& entries) {
    std::vector<testing::Matcher<const Values&>> each;
    for (const Values& values : entries) each.push_back(Has(values));
    return testing::ElementsAreArray(each);
  };
  EXPECT_THAT(c.table->entries(0), holds(c.npu0));
  EXPECT_THAT(c.table->entries(1), holds(c.npu1));
  // What an update made, its delete takes away whole.
  if (c.result == result_ok) {
    ASSERT_EQ(card.remove(c.after), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

}  // namespace
