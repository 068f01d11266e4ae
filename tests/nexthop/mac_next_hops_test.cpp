#include "asic/encap.h"
#include "support/card_test.h"
#include "tables/l2evpn_nh.h"
#include "tables/l3intf.h"
#include "tables/l3intftxstats.h"
#include "tables/macllnh.h"
#include "tables/macnh.h"

namespace {

srv_macllnh_st neighbour(uint64_t npu_mask, uint8_t proto = 2) {
  srv_macllnh_st hop({.intf = 7, .mac_addr = mac("02:00:00:00:00:01"), .l3txstats_proto = proto});
  hop.ll_npu_mask.set(npu_mask);
  hop.is_local.set(true);
  return hop;
}

class MacNextHops : public OnBothGenerations {
 protected:
  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(MacNextHops);

TEST_P(MacNextHops, AnNpuThatLeavesAMacNextHopsMaskDeletesItsEncapsulation) {
  srv_macnh_st hop({.vsi_npd = 3, .mac_addr = mac("02:00:00:00:00:02")});
  hop.encap_id.set(0x40100);
  ASSERT_EQ(card.create(hop), result_ok);
  hop.obj_npu_mask = 0b10;
  ASSERT_EQ(card.update(hop), result_ok);
  EXPECT_THAT(hw::l3_encap.entries(0), IsEmpty());
  EXPECT_THAT(hw::l3_encap.entries(1), SizeIs(1));
  ASSERT_EQ(card.remove(hop), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MacNextHops, AnNpuWhoseEncapsulationCannotBeDeletedAsItLeavesStaysInTheMaskUntilItIs) {
  srv_macnh_st hop({.vsi_npd = 3, .mac_addr = mac("02:00:00:00:00:02")});
  hop.encap_id.set(0x40100);
  ASSERT_EQ(card.create(hop), result_ok);
  inject({.function = "dnxsdk_l3_encap_delete", .npu = 0});
  hop.obj_npu_mask = 0b10;
  EXPECT_EQ(card.update(hop), injected_failure);
  EXPECT_EQ(card.stored(hop).obj_npu_mask, 0b11U);
  EXPECT_THAT(hw::l3_encap.entries(0), SizeIs(1));
  ASSERT_EQ(card.remove(hop), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MacNextHops, AnNpuThatJoinsAMacNextHopsMaskCreatesItsEncapsulation) {
  srv_macnh_st hop({.vsi_npd = 3, .mac_addr = mac("02:00:00:00:00:02")});
  hop.encap_id.set(0x40100);
  hop.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(hop), result_ok);
  hop.obj_npu_mask = 0b11;
  ASSERT_EQ(card.update(hop), result_ok);
  EXPECT_THAT(hw::l3_encap.entries(0), ElementsAre(Has({{"encap_id", 0x40100}})));
  EXPECT_THAT(hw::l3_encap.entries(1), ElementsAre(Has({{"encap_id", 0x40100}, {"mac", "02:00:00:00:00:02"}})));
  ASSERT_EQ(card.remove(hop), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The retry reaches only the NPU whose create failed, and sees a mask that already holds it.
TEST_P(MacNextHops, AJoiningNpuWhoseCreateFailedGetsItsEncapsulationFromTheRetry) {
  srv_macnh_st hop({.vsi_npd = 3, .mac_addr = mac("02:00:00:00:00:02")});
  hop.encap_id.set(0x40100);
  hop.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(hop), result_ok);
  hop.obj_npu_mask = 0b11;
  inject({.function = "dnxsdk_l3_encap_create", .npu = 1});
  EXPECT_EQ(card.update(hop), injected_failure);
  lift_faults();
  EXPECT_THAT(hw::l3_encap.entries(1), IsEmpty());

  EXPECT_EQ(card.retry(hop), result_ok);
  EXPECT_THAT(hw::l3_encap.entries(0), SizeIs(1));
  EXPECT_THAT(hw::l3_encap.entries(1), ElementsAre(Has({{"encap_id", 0x40100}, {"mac", "02:00:00:00:00:02"}})));
  ASSERT_EQ(card.remove(hop), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MacNextHops, ADroppedCreateTakesBackTheNpusBeforeTheFailure) {
  inject({.point = "ENCAP_CREATE_IPNH_CREATE", .npu = 1});
  EXPECT_EQ(card.create(neighbour(0b11)), injected_failure);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MacNextHops, AnUpdateCreatesTheEntryWhereThereWasNoRoomForIt) {
  srv_macllnh_st hop = neighbour(~uint64_t{0});
  hop.is_v6.set(true);
  inject({.point = "ENCAP_CREATE_IP6NH_CREATE", .npu = 1, .result = BCM_E_RESOURCE});
  EXPECT_EQ(card.create(hop), result_out_of_resource);
  calls();

  EXPECT_EQ(card.update(hop), result_ok);
  EXPECT_THAT(calls_to("jericho_encap_resource_stats_update"),
              ElementsAre(Called("jericho_encap_resource_stats_update", {{"npu", 1}, {"operation", 1}})));
  EXPECT_THAT(hw::l3_encap.entries(0), ElementsAre(Has({{"encap_id", 0x40000}, {"replace", 1}})));
  EXPECT_THAT(hw::l3_encap.entries(1), ElementsAre(Has({{"encap_id", 0x40000}, {"replace", 0}})));
}

TEST_P(MacNextHops, AnNpuThatAFailedUpdateDidNotLeaveIsClearedByTheDelete) {
  card.create(neighbour(0b10));
  inject({.point = "ENCAP_CREATE_IPNH_UPDATE"});
  EXPECT_EQ(card.update(neighbour(0b01)), injected_failure);
  card.remove(neighbour(0b01));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MacNextHops, AnNpuThatAFailedUpdateDidNotLeaveCanComeBack) {
  card.create(neighbour(0b10));
  inject({.point = "ENCAP_CREATE_IPNH_UPDATE"});
  EXPECT_EQ(card.update(neighbour(0b01)), injected_failure);
  EXPECT_EQ(card.update(neighbour(0b10)), result_ok);
}

TEST_P(MacNextHops, AnNpuThatAFailedCreateDidNotReachIsAccountedByTheUpdate) {
  inject({.point = "ENCAP_CREATE_IPNH_CREATE", .npu = 0, .result = BCM_E_RESOURCE});
  EXPECT_EQ(card.create(neighbour(0b11)), result_out_of_resource);
  calls();

  EXPECT_EQ(card.update(neighbour(0b11)), result_ok);
  EXPECT_THAT(calls_to("jericho_encap_resource_stats_update"), SizeIs(2));
}

// An NPU keeps its state through the updates: one that left and comes back creates its entry afresh, one whose
// replace failed still has its entry and replaces it, and the interface's MTU profile is bound only when it changes.
TEST_P(MacNextHops, AnUpdateWritesEachNpuAsItsStateSays) {
  srv_macllnh_st hop = neighbour(0b11);
  hop.l3intf_mtu_rdesc.set(3);
  ASSERT_EQ(card.create(hop), result_ok);
  const size_t bindings = generation() == 2 ? 2 : 0;
  EXPECT_THAT(calls_to("dnxsdk_set_tx_fwd_mtu_j2"), SizeIs(bindings));

  hop.ll_npu_mask.set(0b01);
  ASSERT_EQ(card.update(hop), result_ok);
  EXPECT_THAT(hw::l3_encap.entries(1), IsEmpty());

  hop.ll_npu_mask.set(0b11);
  calls();
  ASSERT_EQ(card.update(hop), result_ok);
  EXPECT_THAT(hw::l3_encap.entries(1), ElementsAre(Has({{"replace", 0}})));
  EXPECT_THAT(hw::l3_encap.entries(0), ElementsAre(Has({{"replace", 1}})));
  EXPECT_THAT(calls_to("dnxsdk_set_tx_fwd_mtu_j2"), IsEmpty());

  inject({.point = "ENCAP_CREATE_IPNH_UPDATE", .npu = 0});
  EXPECT_EQ(card.update(hop), injected_failure);
  lift_faults();
  EXPECT_EQ(card.update(hop), result_ok);
  EXPECT_THAT(hw::l3_encap.entries(0), ElementsAre(Has({{"replace", 1}})));

  hop.l3intf_mtu_rdesc.set(4);
  calls();
  ASSERT_EQ(card.update(hop), result_ok);
  const auto rebound = calls_to("dnxsdk_set_tx_fwd_mtu_j2");
  EXPECT_THAT(rebound, SizeIs(bindings));
  EXPECT_THAT(rebound, testing::Each(Called("dnxsdk_set_tx_fwd_mtu_j2", {{"profile", 4}})));
  calls();
  EXPECT_EQ(card.remove(hop), result_ok);
  EXPECT_THAT(calls_to("jericho_encap_resource_stats_update"),
              ElementsAre(Called("jericho_encap_resource_stats_update", {{"npu", 0}, {"operation", 0}}),
                          Called("jericho_encap_resource_stats_update", {{"npu", 1}, {"operation", 0}})));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A router interface that the next hop names is used as it is; the arguments 9 and 10 are 0 without a parameter and
// outside the one IPv6 case.
TEST_P(MacNextHops, AnEntryIsWrittenOnTheRouterInterfaceThatTheNextHopNames) {
  srv_macllnh_st hop = neighbour(0b01);
  hop.rif.set(5);
  ASSERT_EQ(card.create(hop), result_ok);
  EXPECT_THAT(hw::l3_encap.entries(0), ElementsAre(Has({{"rif", 5}, {"encap_attr_1", 0}, {"encap_attr_2", 0}})));
  EXPECT_THAT(calls_to("dnxsdk_set_tx_fwd_mtu_j2"), IsEmpty()) << "without an MTU profile";
}

// Its counters follow its NPUs in an update, also onto none.
TEST_P(MacNextHops, ItsCountersFollowItsNpusInAnUpdate) {
  srv_macllnh_st hop = neighbour(0b11);
  ASSERT_EQ(card.create(hop), result_ok);
  // Of the type for protocol 2 over IPv4.
  const srv_l3intftxstats_st counters(
      {.adjacency = {.intf = 7, .stats_type = 17, .nh_mac_addr = mac("02:00:00:00:00:01")}});
  ASSERT_EQ(card.stored(counters).npu_mask, 0b11U);
  for (const uint64_t mask : {0b01, 0b00}) {
    hop.ll_npu_mask.set(mask);
    ASSERT_EQ(card.update(hop), result_ok);
    EXPECT_EQ(card.stored(counters).npu_mask, mask);
  }
  ASSERT_EQ(card.remove(hop), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MacNextHops, AnAcEntryHasItsOwnAccountAndNoCounters) {
  srv_macllnh_st hop = neighbour(0b01, /*proto=*/1);
  hop.encap_kind.set(2);
  card.create(hop);
  const auto counted = calls_to("jericho_encap_AC_resource_stats_update");
  EXPECT_THAT(counted, SizeIs(generation() == 2 ? 1 : 0));
  EXPECT_THAT(counted, testing::Each(Called("jericho_encap_AC_resource_stats_update", {{"kind", 0}})));
  EXPECT_EQ(card.count(srv_l3intftxstats_st::own_table_id()), 0);
  EXPECT_THAT(hw::l3_encap.entries(0), ElementsAre(Has({{"arp", 0}, {"encap_attr_1", 0}, {"encap_attr_2", 1}})));

  hop.use_encap_param.set(true);
  hop.encap_param.set(9);
  card.update(hop);
  EXPECT_THAT(hw::l3_encap.entries(0), ElementsAre(Has({{"encap_attr_1", 9}, {"encap_attr_2", 2}})));
}

TEST_P(MacNextHops, NothingIsProgrammedWithoutARouterInterface) {
  srv_macllnh_st hop = neighbour(0b11);
  hop.intf.set(0);
  EXPECT_EQ(card.create(hop), result_ok);
  EXPECT_THAT(calls(), IsEmpty());

  // Nothing was written to replace once it has one.
  hop.rif.set(5);
  EXPECT_EQ(card.update(hop), result_ok);
  EXPECT_THAT(calls_to("jericho_encap_resource_stats_update"), SizeIs(2));
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::l3_encap.entries(npu), ElementsAre(Has({{"replace", 0}})));
  EXPECT_EQ(card.remove(hop), result_ok);
  calls();

  srv_l2evpn_nh_st evpn({.nh_id = 1});
  evpn.npu_mask.set(0b11);
  evpn.l3intf.set(7);
  EXPECT_EQ(card.create(evpn), result_object_not_found);
  EXPECT_THAT(calls(), IsEmpty());
}

TEST_P(MacNextHops, AHalfCreatedEvpnNextHopCanBeDeleted) {
  card.create(srv_l3intf_st({.ifh = 7}));
  card.mark_baseline();
  srv_l2evpn_nh_st evpn({.nh_id = 1});
  evpn.npu_mask.set(0b11);
  evpn.l3intf.set(7);
  inject({.function = "dnxsdk_l2_encap_create", .npu = 1});
  EXPECT_EQ(card.create(evpn), injected_failure);
  EXPECT_EQ(card.remove(evpn), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(MacNextHops, AFailedMoveOfAnEvpnNextHopStillLeavesTheOldNpu) {
  card.create(srv_l3intf_st({.ifh = 7}));
  srv_l2evpn_nh_st evpn({.nh_id = 1});
  evpn.npu_mask.set(0b10);
  evpn.l3intf.set(7);
  EXPECT_EQ(card.create(evpn), result_ok);

  evpn.npu_mask.set(0b01);
  inject({.function = "dnxsdk_l2_encap_create"});
  EXPECT_EQ(card.update(evpn), injected_failure);
  EXPECT_THAT(hw::l2_encap.entries(1), IsEmpty());
}

class EvpnNextHops : public OnBothGenerations {
 protected:
  EvpnNextHops() {
    card.create(srv_l3intf_st({.ifh = 7}));
    card.mark_baseline();
  }

  static srv_l2evpn_nh_st next_hop(uint32_t id, uint64_t npu_mask) {
    srv_l2evpn_nh_st hop({.nh_id = id});
    hop.npu_mask.set(npu_mask);
    hop.l3intf.set(7);
    hop.nh_mac_addr.set(mac("02:00:00:00:00:09"));
    return hop;
  }

  Card card{{.npus = 3, .generation = generation()}};
};
ON_BOTH_GENERATIONS(EvpnNextHops);

// The source address is the interface's and the destination the next hop's, each as its first four bytes below its
// last two. A next hop without an id takes the one that the SDK gives the first NPU, and names it on the others and on
// those that join.
TEST_P(EvpnNextHops, AnEncapsulationRewritesBothAddressesUnderOneIdOnEveryNpu) {
  srv_l3intf_st intf({.ifh = 8});
  intf.l3a_mac_addr.set(mac("00:11:22:33:44:55"));
  ASSERT_EQ(card.create(intf), result_ok);
  srv_l2evpn_nh_st hop = next_hop(1, 0b101);
  hop.l3intf.set(8);
  hop.encap_option.set(5);
  ASSERT_EQ(card.create(hop), result_ok);

  const std::vector<Values> made = hw::l2_encap.entries(0);
  ASSERT_THAT(
      made,
      ElementsAre(
          Has({{"source_mac", 0x445500112233}, {"destination_mac", 0x000902000000}, {"option", 5}, {"reserved", 0}})));
  const auto encap_id = static_cast<uint32_t>(made[0].number("encap_id"));
  EXPECT_EQ(hw::l2_encap.entries(2), made);
  EXPECT_TRUE(hw::encap_ids.is_held(0, encap_id));
  EXPECT_TRUE(hw::encap_ids.is_held(2, encap_id));
  // An NPU that joins gets the same, its source address read from the interface again.
  hop.npu_mask.set(0b111);
  ASSERT_EQ(card.update(hop), result_ok);
  EXPECT_EQ(hw::l2_encap.entries(1), made);
  EXPECT_EQ(card.remove(hop), result_ok);
  card.remove(intf);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Without its encapsulation an NPU of the mask forwards nothing; a retry that sees the mask unchanged must still make
// it there, on each NPU that lacks it, and later updates, leaves, joins and the delete find each NPU as it is.
TEST_P(EvpnNextHops, AFailedJoinIsFinishedByItsRetry) {
  struct Case {
    uint64_t joined;
    uint32_t failing_npu;
  };
  uint32_t id = 0;
  for (const Case& join : {Case{0b011, 1}, Case{0b111, 1}, Case{0b111, 2}}) {
    SCOPED_TRACE(testing::Message() << "joining " << join.joined << ", failing on NPU " << join.failing_npu);
    srv_l2evpn_nh_st hop = next_hop(++id, 0b001);
    ASSERT_EQ(card.create(hop), result_ok);
    ASSERT_THAT(hw::l2_encap.entries(0), SizeIs(1));
    const int64_t encap_id = hw::l2_encap.entries(0)[0].number("encap_id");
    hop.npu_mask.set(join.joined);
    inject({.function = "dnxsdk_l2_encap_create", .npu = join.failing_npu});
    EXPECT_EQ(card.update(hop), injected_failure);
    lift_faults();
    calls();

    const auto expect_held_on = [&](uint64_t mask) {
      for (const uint32_t npu : {0, 1, 2}) {
        if ((mask >> npu & 1) != 0) {
          EXPECT_THAT(hw::l2_encap.entries(npu), ElementsAre(Has({{"encap_id", encap_id}}))) << "NPU " << npu;
        } else {
          EXPECT_THAT(hw::l2_encap.entries(npu), IsEmpty()) << "NPU " << npu;
        }
      }
    };
    const auto expect_nothing_refused = [] {
      for (const asic::JournalEntry& call : calls()) EXPECT_GE(call.result, 0) << call;
    };
    EXPECT_EQ(card.retry(hop), result_ok);
    expect_held_on(join.joined);
    expect_nothing_refused();
    hop.nh_mac_addr.set(mac("02:00:00:00:00:0a"));
    EXPECT_EQ(card.update(hop), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_l2_encap_create"), IsEmpty());

    hop.npu_mask.set(0b001);
    EXPECT_EQ(card.update(hop), result_ok);
    expect_held_on(0b001);
    hop.npu_mask.set(join.joined);
    EXPECT_EQ(card.update(hop), result_ok);
    expect_held_on(join.joined);
    EXPECT_EQ(card.remove(hop), result_ok);
    expect_nothing_refused();
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// The delete that could not be done as the NPU left is done by the next update that reaches the next hop, or by its
// delete; one of a create that failed is not tried at all.
TEST_P(EvpnNextHops, WhatAnNpuCouldNotDeleteAsItLeftIsDeletedLater) {
  for (const bool deleted_by_update : {true, false}) {
    srv_l2evpn_nh_st hop = next_hop(deleted_by_update ? 1 : 2, 0b011);
    ASSERT_EQ(card.create(hop), result_ok);
    hop.npu_mask.set(0b001);
    inject({.function = "dnxsdk_l2_encap_delete", .npu = 1});
    EXPECT_EQ(card.update(hop), result_ok);
    lift_faults();
    EXPECT_THAT(hw::l2_encap.entries(1), SizeIs(1));
    if (deleted_by_update) {
      hop.nh_mac_addr.set(mac("02:00:00:00:00:0a"));
      EXPECT_EQ(card.update(hop), result_ok);
      EXPECT_THAT(hw::l2_encap.entries(1), IsEmpty());
    }
    EXPECT_EQ(card.remove(hop), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty()) << "deleted by an update: " << deleted_by_update;
  }

  srv_l2evpn_nh_st hop = next_hop(3, 0b111);
  inject({.function = "dnxsdk_l2_encap_create", .npu = 1});
  EXPECT_EQ(card.create(hop), injected_failure);
  lift_faults();
  calls();
  EXPECT_EQ(card.remove(hop), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_encap_delete"), ElementsAre(Called("dnxsdk_l2_encap_delete", {{"npu", 0}})));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
