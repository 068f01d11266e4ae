#include "asic/bridge.h"
#include "asic/bridge_port.h"
#include "asic/fec.h"
#include "asic/global.h"
#include "asic/l2_port.h"
#include "asic/multicast.h"
#include "asic/tm.h"
#include "interfaces/l2intf_test.h"
#include "l2/l2bridge.h"
#include "l2/l2bridgeport.h"
#include "sdk/bridge.h"
#include "sdk/global.h"
#include "sdk/multicast.h"
#include "services/settings.h"
#include "tables/erpl2protect.h"
#include "tables/l2bridge.h"
#include "tables/l2bridgeport.h"
#include "tables/l2intfrxstats.h"
#include "tables/l2intftxstats.h"
#include "tables/l2macstatic.h"
#include "tables/l2protect.h"
#include "tables/l2vpnstats.h"

namespace {

using l2intf_test::sub_ifh;

constexpr uint32_t lif = 0x44000000 | l2intf_test::lif_gport;  // the sub-interface's LIF
constexpr uint32_t sys_port = 0x0C000005;
constexpr uint32_t encap = 0x40001;
constexpr uint16_t pp_port = 13;
constexpr uint16_t vsi = 10;
constexpr uint32_t flood_group = 5000;
constexpr uint32_t second_group = 6000;
// The group through which a port of flood mode 1 floods.
constexpr uint32_t ingress_flood_group = 7000;

class BridgePort : public OnBothGenerations {
 protected:
  BridgePort() {
    card.create(l2intf_test::sub_interface());
    card.create(bridge());
    for (const uint32_t npu : {0, 1}) dnx_ipmc_ingress_mc_id_create(/*trans=*/0, npu, ingress_flood_group, /*kind=*/0);
  }

  // The bridge of the port's VSI, on every NPU, with its flooding group and a snooping pair whose first group is the
  // ports' second group.
  static srv_l2bridge_st bridge() {
    srv_l2bridge_st object({.bridge_id = 5});
    object.vsi.set(vsi);
    object.flood_mcid.set(flood_group);
    object.snoop_mode.set(2);
    object.snoop_mcid.set(second_group);
    object.snoop_copy_mcid.set(second_group + 1);
    return object;
  }

  // A single port on NPU 0 of a card of two.
  srv_l2bridgeport_st port() const {
    srv_l2bridgeport_st object({.bport_ifh = sub_ifh});
    object.npu_mask.set(0b01);
    object.member_count.set(1);
    object.vsi.set(vsi);
    object.xid.set(77);
    object.gport_lif.set(lif);
    object.pp_port.set(pp_port);
    object.sys_port.set(sys_port);
    object.encap_id.set(encap);
    object.flood_mcid.set(flood_group);
    object.l2intf_refkey.set(card.handle(srv_l2intf_st({.intf = sub_ifh})));
    return object;
  }

  uint32_t learn_fec() const { return card.stored(port()).learn_fec_id; }

  static constexpr uint32_t flood_gport = 0x44001234;
  static constexpr uint32_t flood_encap = 0x40077;

  // The port in flood mode `mode`, which floods through the ingress group by its gport and encapsulation.
  static srv_l2bridgeport_st in_flood_mode(srv_l2bridgeport_st object, uint32_t mode) {
    object.flood_mode.set(mode);
    object.ing_flood_mcid.set(ingress_flood_group);
    object.bport_gport.set(flood_gport);
    object.mc_encap.set(flood_encap);
    return object;
  }

  // The port updated to each flood mode in turn, each update followed by the bridge's flood-mode event.
  void move_through(srv_l2bridgeport_st& object, std::span<const uint32_t> modes) const {
    for (const uint32_t mode : modes) {
      object.flood_mode.set(mode);
      ASSERT_EQ(card.update(object), result_ok);
      ASSERT_EQ(card.raise_event(port(), /*source_table=*/137, /*mask=*/1, framework::Delivery::update), result_ok);
    }
  }

  // Neither the bridge's flood group nor the ingress group holds anything on either NPU.
  static void expect_both_groups_empty() {
    for (const uint32_t npu : {0U, 1U}) {
      EXPECT_THAT(hw::flood_member.entries(npu), IsEmpty()) << "NPU " << npu;
      EXPECT_THAT(hw::ingress_member.entries_where(npu, {{"mcid", ingress_flood_group}}), IsEmpty()) << "NPU " << npu;
    }
  }

  std::vector<services::Item> leftovers() const {
    card.remove(port());
    card.remove(bridge());
    for (const uint32_t npu : {0, 1}) dnxsdk_multicast_destroy(npu, ingress_flood_group);
    card.remove(srv_l2intf_st({.intf = sub_ifh}));
    for (const uint32_t npu : {0, 1}) card.remove(srv_extlif_st({.ifhandle = sub_ifh, .npu_id = npu}));
    return card.leftovers();
  }

  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(BridgePort);

TEST_P(BridgePort, LearnsOnEveryNpuAndJoinsTheBridgeOnlyOnItsOwn) {
  srv_l2bridgeport_st object = port();
  object.bport_update_op.set(bport_op_orientation | bport_op_uuc_block);
  ASSERT_EQ(card.create(object), result_ok);
  EXPECT_EQ(card.stored(port()).bport_update_op, 0) << "a create leaves no request for the next update";
  const uint32_t fec = learn_fec();
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::fec.entries(npu), Contains(Has({{"fec_id", fec}, {"destination", sys_port}, {"encap", encap}})));
  }
  EXPECT_THAT(hw::bridge_port.entries(0), ElementsAre(Has({{"vsi", vsi}, {"lif", lif}, {"pp_port", pp_port}})));
  EXPECT_THAT(hw::bridge_port.entries(1), IsEmpty());
  EXPECT_THAT(hw::learn_info.entries(0), ElementsAre(Has({{"lif", lif}, {"learn_fec", fec}})));
  EXPECT_THAT(hw::flood_member.entries(0), ElementsAre(Has({{"group", flood_group}, {"port", pp_port}})));
  const srv_l2vpnstats_st& circuit = card.stored(srv_l2vpnstats_st({.key = 77}));
  EXPECT_EQ(circuit.ac_ifh, sub_ifh);
  EXPECT_EQ(circuit.is_ac_seg, 1);
  EXPECT_EQ(circuit.npu_mask, 0b01);
  EXPECT_EQ(circuit.orphan_flag, 1);

  EXPECT_THAT(leftovers(), IsEmpty());
}

// The bridge add carries the port's unknown-unicast block and learn flags, the delete its learn flag, and the
// delete's MAC flush its flush attribute.
TEST_P(BridgePort, TheBridgeAddDeleteAndFlushCarryThePortsFlags) {
  for (const uint32_t flags : {0U, bport_flag_uuc_block, bport_flag_learn, bport_flag_flush_attr}) {
    SCOPED_TRACE(flags);
    const auto bit = [&](uint32_t flag) { return flags == flag ? 1 : 0; };
    srv_l2bridgeport_st object = port();
    object.bport_flags.set(flags);
    ASSERT_EQ(card.create(object), result_ok);
    EXPECT_THAT(hw::bridge_port.entries(0),
                ElementsAre(Has({{"uuc_block", bit(bport_flag_uuc_block)}, {"learn", bit(bport_flag_learn)}})));
    calls();
    ASSERT_EQ(card.remove(object), result_ok);
    EXPECT_THAT(calls_to("dnxsdk_l2_bridge_port_delete"),
                ElementsAre(Called("dnxsdk_l2_bridge_port_delete", {{"learn", bit(bport_flag_learn)}})));
    EXPECT_THAT(hw::mac_flush_request.entries(0), ElementsAre(Has({{"flush_attr", bit(bport_flag_flush_attr)}})));
    card.end_batch();
  }
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_P(BridgePort, AFailedLearnFecIdGivesBackWhatOtherNpusTookAndLeavesNothingToRelease) {
  inject({.function = "dnxsdk_fec_id_allocate", .nth = 2});
  EXPECT_EQ(card.create(port()), injected_failure);
  EXPECT_EQ(hw::fec_ids.in_use(), 0);
  EXPECT_THAT(hw::fec.entries(0), IsEmpty()) << "no FEC is written for an id that the port does not own";
  EXPECT_FALSE(card.stored(port()).learn_fec_id.is_set());

  lift_faults();
  const size_t bad_frees = hw::fec_ids.bad_frees();
  EXPECT_THAT(leftovers(), IsEmpty());
  EXPECT_EQ(hw::fec_ids.bad_frees(), bad_frees);
}

TEST_P(BridgePort, ProtectionReplacesTheLearnFecByAPairAndFreesTheOldId) {
  ASSERT_EQ(card.create(port()), result_ok);
  const uint32_t single = learn_fec();
  srv_l2bridgeport_st protect({.bport_ifh = sub_ifh});
  protect.fec_protect_mode.set(2);
  protect.fgid_data.set(0x1234);
  protect.learn_fec_failover_id.set(9);
  protect.encap_id.set(encap + 1);  // and the primary is written once more, without an encapsulation
  ASSERT_EQ(card.update(protect), result_ok);

  const uint32_t pair = learn_fec();
  EXPECT_NE(pair, single);
  EXPECT_EQ(pair % 2, 0) << "a pair starts at an even id";
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(
        hw::fec.entries(npu),
        ElementsAre(
            Has({{"fec_id", pair}, {"destination", sys_port}, {"encap", 0}, {"failover_id", 9}, {"protecting", 0}}),
            Has({{"fec_id", pair + 1},
                 {"destination", 0x2C001234},
                 {"encap", 0},
                 {"protecting", 1},
                 {"failover_id", 9},
                 {"plain", 0}})));
    EXPECT_FALSE(hw::fec_ids.is_held(npu, single));
  }
  EXPECT_THAT(hw::learn_info.entries(0), ElementsAre(Has({{"learn_fec", pair}})));
  EXPECT_THAT(leftovers(), IsEmpty());
}

// The failover FEC of a pair is written first; when it fails, the primary is not written.
TEST_P(BridgePort, APairWhoseFailoverFecFailsWritesNoPrimary) {
  srv_l2bridgeport_st object = port();
  object.fec_protect_mode.set(1);
  inject({.function = "dnxsdk_l3_fec_create", .npu = 0, .nth = 1});
  EXPECT_EQ(card.create(object).per_npu()[0], injected_failure);
  EXPECT_THAT(hw::fec.entries(0), IsEmpty());
  lift_faults();
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_P(BridgePort, ProtectionWhoseIdsCannotBeHadFailsAndKeepsTheOldLearnFec) {
  ASSERT_EQ(card.create(port()), result_ok);
  const uint32_t single = learn_fec();
  srv_l2bridgeport_st protect({.bport_ifh = sub_ifh});
  protect.fec_protect_mode.set(1);
  inject({.function = "dnxsdk_fec_id_allocate", .nth = 2});

  EXPECT_EQ(card.update(protect), injected_failure);
  EXPECT_EQ(learn_fec(), single);
  EXPECT_EQ(card.stored(port()).fec_protect_mode, 0);
  EXPECT_EQ(hw::fec_ids.in_use(), 1);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::fec.entries(npu), ElementsAre(Has({{"fec_id", single}})));
  lift_faults();
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_P(BridgePort, ARingPortAssociatedAgainKeepsItsRingsLookupIdThoughItsInterfaceIsProtectedAlready) {
  srv_erpl2protect_st ring({.instance_id = 4});
  ring.instance_state.set(1);
  ASSERT_EQ(card.create(ring), result_ok);
  const uint32_t lookup_id = card.stored(ring).l2_lookup_id;
  srv_l2bridgeport_st object = port();
  object.protection_mode.set(erp_protection);
  object.protect_id.set(4);
  ASSERT_EQ(card.create(object), result_ok);
  ASSERT_EQ(card.stored(srv_l2intf_st({.intf = sub_ifh})).is_protected, 1);

  srv_l2bridgeport_st unassociated = card.stored(object);
  unassociated.bport_prot_associated.set(0);
  ASSERT_EQ(srv_l2bridgeport_l2protect_handle(&unassociated, /*changed=*/0, /*add=*/1), result_ok);
  for (const uint32_t npu : {0, 1})
    EXPECT_THAT(hw::erp_lookup.entries(npu), ElementsAre(Has({{"lookup_id", lookup_id}})));
  card.remove(object);
  card.remove(ring);
}

TEST_P(BridgePort, AFailedFloodMemberIsTheCreatesAnswerThoughTheSecondGroupFollows) {
  srv_l2bridgeport_st object = port();
  object.bport_flags.set(bport_flag_dhcp_snoop | bport_flag_second_group);
  object.second_mcid.set(6000);
  inject({.function = "dnxsdk_l2_bridge_port_update_multicast", .nth = 1});

  EXPECT_EQ(card.create(object), injected_failure);
  EXPECT_THAT(hw::flood_member.entries(0), ElementsAre(Has({{"group", 6000}})));
  lift_faults();
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A port of flood mode 1 joins only an ingress group that its NPU holds, and its create answers the refusal.
TEST_P(BridgePort, APortOfTheIngressFloodModeNeedsItsIngressGroupOnTheNpu) {
  srv_l2bridgeport_st object = port();
  object.flood_mode.set(1);
  object.ing_flood_mcid.set(ingress_flood_group + 1);
  object.bport_gport.set(0x44001234);
  EXPECT_EQ(card.create(object), code_of(BCM_E_NOT_FOUND));
  EXPECT_THAT(hw::ingress_member.entries_where(0, {{"mcid", ingress_flood_group + 1}}), IsEmpty());
  EXPECT_THAT(hw::flood_member.entries(0), IsEmpty());
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A bundle with an active member in a slot for each NPU given.
srv_l2bridgeport_st bundle_port(srv_l2bridgeport_st object, std::vector<uint32_t> npus) {
  object.member_count.set(npus.size());
  object.npu_mask.set(0);
  for (uint32_t slot = 0; slot < npus.size(); ++slot) {
    object.bm_state.set(slot, member_active);
    object.npu_id_array.set(slot, npus[slot]);
    object.pp_port_array.set(slot, 20 + slot);
    object.npu_mask.set(object.npu_mask | 1 << npus[slot]);
  }
  object.bum_pp_port.set(20);
  object.bum_npu_id.set(npus[0]);
  return object;
}

TEST_P(BridgePort, ABundleJoinsTheBridgeOnceAnNpuWithItsFirstMember) {
  ASSERT_EQ(card.create(bundle_port(port(), {0, 0, 0})), result_ok);
  EXPECT_THAT(hw::bridge_port.entries(0), ElementsAre(Has({{"pp_port", 20}})));
  EXPECT_EQ(calls_to("dnxsdk_l2_bridge_port_add").size(), 1);
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A bundle with members on both NPUs floods through the member that carries the flooding, on its NPU alone.
TEST_P(BridgePort, ABundleOnTwoNpusIsAFloodMemberOnlyWhereItsFloodingMemberIs) {
  ASSERT_EQ(card.create(bundle_port(port(), {0, 1})), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::bridge_port.entries(npu), SizeIs(1)) << npu;
  EXPECT_THAT(hw::flood_member.entries(0), ElementsAre(Has({{"group", flood_group}, {"port", 20}})));
  EXPECT_THAT(hw::flood_member.entries(1), IsEmpty());
  ASSERT_EQ(card.remove(port()), result_ok);
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_P(BridgePort, TheFloodMemberFollowsTheMemberThatCarriesTheFlooding) {
  srv_l2bridgeport_st object = bundle_port(port(), {0, 0});
  object.bum_pp_port.set(1);
  ASSERT_EQ(card.create(object), result_ok);
  ASSERT_THAT(hw::flood_member.entries(0), ElementsAre(Has({{"group", flood_group}, {"port", 1}})));
  srv_l2bridgeport_st moved({.bport_ifh = sub_ifh});
  moved.bum_pp_port.set(21);
  ASSERT_EQ(card.update(moved), result_ok);
  EXPECT_THAT(hw::flood_member.entries(0), ElementsAre(Has({{"group", flood_group}, {"port", 21}})));
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_P(BridgePort, ABundleWithoutAMemberThatCarriesTheFloodingIsNoFloodMember) {
  srv_l2bridgeport_st object = bundle_port(port(), {0, 0});
  object.bum_pp_port.set(0);
  ASSERT_EQ(card.create(object), result_ok);
  EXPECT_THAT(hw::bridge_port.entries(0), SizeIs(1));
  EXPECT_THAT(hw::flood_member.entries(0), IsEmpty());

  // Once a member carries it, it becomes one, with nothing to leave before.
  srv_l2bridgeport_st carried({.bport_ifh = sub_ifh});
  carried.bum_pp_port.set(21);
  traces();
  ASSERT_EQ(card.update(carried), result_ok);
  EXPECT_THAT(hw::flood_member.entries(0), ElementsAre(Has({{"group", flood_group}, {"port", 21}})));
  EXPECT_THAT(traces(), Not(Contains(testing::Field(&services::Trace::point, "VOG_L2BRIDGEPORT_ERROR__"))));
  ASSERT_EQ(card.remove(port()), result_ok);
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_P(BridgePort, AMemberArrivingOnAnNpuAddsThePortThereAndAFailedAddFailsTheUpdate) {
  ASSERT_EQ(card.create(bundle_port(port(), {0, 0})), result_ok);
  srv_l2bridgeport_st grown = bundle_port(port(), {0, 0, 1});
  grown.bport_update_op.set(bport_op_members_moved);
  inject({.function = "dnxsdk_l2_bridge_port_add", .npu = 1});

  EXPECT_THAT(card.update(grown).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(hw::learn_info.entries(1), ElementsAre(Has({{"lif", lif}})));
  EXPECT_EQ(card.stored(port()).change_npu_mask, 0) << "the update is finished all the same";

  lift_faults();
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A slot that changes without a member in it before or after has not arrived: the member that has comes in its place.
TEST_P(BridgePort, OnlyAMemberThatArrivesPutsThePortOnTheBridge) {
  srv_l2bridgeport_st port_of_two = bundle_port(port(), {0, 0, 1});
  port_of_two.bm_state.set(2, member_none);
  port_of_two.npu_mask.set(0b01);
  ASSERT_EQ(card.create(port_of_two), result_ok);

  srv_l2bridgeport_st grown = bundle_port(port(), {0, 0, 1, 1});
  grown.bm_state.set(2, member_none);
  grown.pp_port_array.set(2, 30);
  grown.bport_update_op.set(bport_op_members_moved);
  ASSERT_EQ(card.update(grown), result_ok);
  // The second generation names a bundle's member by the port's own PP port in an update.
  EXPECT_THAT(hw::bridge_port.entries(1), ElementsAre(Has({{"pp_port", generation() == 1 ? 23 : pp_port}})));
  EXPECT_THAT(leftovers(), IsEmpty());
}

// An inactive member is on the NPU all the same: one that arrives beside it finds the port on the bridge there.
TEST_P(BridgePort, AMemberThatArrivesBesideAnInactiveOneAddsNothing) {
  constexpr uint32_t inactive = 1;
  srv_l2bridgeport_st standing = bundle_port(port(), {0, 1});
  standing.bm_state.set(1, inactive);
  ASSERT_EQ(card.create(standing), result_ok);
  ASSERT_THAT(hw::bridge_port.entries(1), SizeIs(1));

  srv_l2bridgeport_st grown = bundle_port(port(), {0, 1, 1});
  grown.bm_state.set(1, inactive);
  grown.bport_update_op.set(bport_op_members_moved);
  calls();
  EXPECT_THAT(card.update(grown).per_npu(), ElementsAre(result_ok, result_ok));
  EXPECT_THAT(calls_to("dnxsdk_l2_bridge_port_add"), IsEmpty());
  EXPECT_THAT(leftovers(), IsEmpty());
}

// The members leave NPU 0 for NPU 1. The client's mask still names NPU 0 alone, but the port is programmed where its
// members went, and its delete is due there.
TEST_P(BridgePort, ABundleThatFollowsItsMembersToAnotherNpuIsDeletedThere) {
  ASSERT_EQ(card.create(bundle_port(port(), {0, 0})), result_ok);
  srv_l2bridgeport_st moved = bundle_port(port(), {0, 0, 1, 1});
  moved.npu_mask.set(0b01);
  moved.bm_state.set(0, 0);
  moved.bm_state.set(1, 0);
  moved.bum_npu_id.set(1);
  moved.bum_pp_port.set(22);
  moved.bport_update_op.set(bport_op_members_moved);
  ASSERT_EQ(card.update(moved), result_ok);
  // The second generation adds a bundle's members in an update under the port's own PP port.
  const uint32_t member_pp_port = generation() == 2 ? pp_port : 22;
  ASSERT_THAT(hw::bridge_port.entries(1), ElementsAre(Has({{"pp_port", member_pp_port}})));
  ASSERT_THAT(hw::flood_member.entries(1), ElementsAre(Has({{"group", flood_group}, {"port", 22}})));

  ASSERT_EQ(card.remove(port()), result_ok);
  EXPECT_THAT(hw::bridge_port.entries(1), IsEmpty());
  EXPECT_THAT(hw::flood_member.entries(1), IsEmpty());
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_P(BridgePort, AFailedBridgeAddStaysTheUpdatesAnswerWhenALaterStepFailsToo) {
  ASSERT_EQ(card.create(bundle_port(port(), {0})), result_ok);
  srv_l2bridgeport_st grown = bundle_port(port(), {0, 1});
  grown.bport_update_op.set(bport_op_members_moved | bport_op_uuc_block);
  inject({.function = "dnxsdk_l2_bridge_port_add", .npu = 1});
  inject({.function = "dnxsdk_l2bridgeport_update_uuc_block", .npu = 1, .result = BCM_E_FULL});

  EXPECT_THAT(card.update(grown).per_npu(), ElementsAre(result_ok, injected_failure));
  lift_faults();
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_P(BridgePort, ASinglePortThatGainsItsNpuJoinsTheBridgeThereAndLeavesItWhenItGoes) {
  srv_l2bridgeport_st away = port();
  away.npu_mask.set(0);
  ASSERT_EQ(card.create(away), result_ok);
  ASSERT_THAT(hw::bridge_port.entries(0), IsEmpty());

  srv_l2bridgeport_st arrives = port();
  arrives.npu_mask.set(0b10);
  arrives.bport_update_op.set(bport_op_members_moved);
  ASSERT_EQ(card.update(arrives), result_ok);
  EXPECT_THAT(hw::bridge_port.entries(0), IsEmpty());
  EXPECT_THAT(hw::bridge_port.entries(1), ElementsAre(Has({{"vsi", vsi}, {"lif", lif}, {"pp_port", pp_port}})));
  EXPECT_THAT(hw::learn_info.entries(1), ElementsAre(Has({{"lif", lif}})));

  srv_l2bridgeport_st leaves = port();
  leaves.npu_mask.set(0);
  leaves.bport_update_op.set(bport_op_members_moved);
  leaves.next_obj.set(card.handle(srv_l2intf_st({.intf = sub_ifh})));
  ASSERT_EQ(card.update(leaves), result_ok);
  EXPECT_THAT(hw::bridge_port.entries(1), IsEmpty());
  EXPECT_THAT(hw::learn_info.entries(1), IsEmpty());
  EXPECT_FALSE(card.stored(port()).next_obj.is_set()) << "a port on no NPU has no next object";
  EXPECT_THAT(leftovers(), IsEmpty());
}

// Straight from one NPU to the other, in one update: it leaves the first as it would leave for no NPU.
TEST_P(BridgePort, ASinglePortThatMovesToAnotherNpuTakesEverythingAlong) {
  srv_l2bridgeport_st moved = port();
  moved.bport_flags.set(bport_flag_dhcp_snoop);
  ASSERT_EQ(card.create(moved), result_ok);
  moved.npu_mask.set(0b10);
  moved.bport_update_op.set(bport_op_members_moved);
  calls();
  ASSERT_EQ(card.update(moved), result_ok);
  // The port leaves the bridge under the PP port of its one member.
  EXPECT_THAT(calls_to("dnxsdk_l2_bridge_port_delete"),
              ElementsAre(Called("dnxsdk_l2_bridge_port_delete", {{"npu", 0}, {"pp_port", pp_port}})));

  EXPECT_THAT(hw::bridge_port.entries(0), IsEmpty());
  EXPECT_THAT(hw::learn_info.entries(0), IsEmpty());
  EXPECT_THAT(hw::flood_member.entries(0), IsEmpty());
  EXPECT_THAT(hw::bridge_port.entries(1), ElementsAre(Has({{"vsi", vsi}, {"lif", lif}, {"pp_port", pp_port}})));
  EXPECT_THAT(hw::learn_info.entries(1), ElementsAre(Has({{"lif", lif}, {"learn_fec", learn_fec()}})));
  EXPECT_THAT(hw::flood_member.entries(1), ElementsAre(Has({{"group", flood_group}, {"port", pp_port}})));
  EXPECT_THAT(hw::bridge_port_dhcp_snoop.entries(0), ElementsAre(Has({{"enable", 0}})));
  EXPECT_THAT(hw::bridge_port_dhcp_snoop.entries(1), ElementsAre(Has({{"enable", 1}})));
  EXPECT_THAT(leftovers(), IsEmpty());
}

// The event finds the port in its new flood mode, and moves it out of the old mode's group into the new one's on each
// of its NPUs: by its gport in the ingress group, by each member's port in the bridge's flood group. The egress delete
// names the LIF where the egress add names the flooding's encapsulation. Whatever the event put in a group, the port's
// delete takes out again, also where the port that carries the flooding is not a member's own.
TEST_P(BridgePort, TheBridgesFloodModeEventMovesTheMembersBetweenItsGroups) {
  // An egress call of the first move that finds the group otherwise than the event expects.
  struct Refusal {
    uint32_t npu;
    uint32_t port;
    int result;
  };
  struct Case {
    const char* what;
    srv_l2bridgeport_st object;
    std::vector<std::vector<uint32_t>> ports;  // of the members, by NPU
    std::vector<uint32_t> modes;               // the first is the create's
    std::vector<Refusal> refused;
    int64_t mirror_recycle = 1;
    // The generation on which the port that carries the flooding is none of the members' own, so that the delete's
    // removal of the flood member finds nothing once the event has put the members in.
    int carrier_apart_on = 0;
  };
  srv_l2bridgeport_st single = port();
  single.npu_mask.set(0b11);
  srv_l2bridgeport_st recycled = port();
  recycled.rcy_index.set(3);
  srv_l2bridgeport_st single_lif = bundle_port(port(), {0, 0});
  single_lif.bport_lif_mode.set(single_lif_mode);
  single_lif.single_lif_pp_port.set(77);
  srv_l2bridgeport_st with_inactive = bundle_port(port(), {0, 0});
  with_inactive.bm_state.set(1, 1);  // configured, not active
  const Case cases[] = {
      {"a single port on both NPUs", single, {{pp_port}, {pp_port}}, {0, 1}, {}},
      // Its update on NPU 0 takes the member as moved from NPU 1, whose NPU the create stored last, and joins it
      // there before the event does.
      {"a single port on both NPUs, to the flood group",
       single,
       {{pp_port}, {pp_port}},
       {1, 0},
       {{0, pp_port, BCM_E_EXISTS}}},
      {"a bundle of two members on NPU 0", bundle_port(port(), {0, 0}), {{20, 21}, {}}, {1, 0, 1}, {}},
      {"a bundle of two members on NPU 0, left in the flood group",
       bundle_port(port(), {0, 0}),
       {{20, 21}, {}},
       {1, 0},
       {}},
      // The create put only the member that carries the flooding in the group.
      {"a bundle of two members on NPU 0, out of the flood group",
       bundle_port(port(), {0, 0}),
       {{20, 21}, {}},
       {0, 1},
       {{0, 21, BCM_E_NOT_FOUND}}},
      {"a single port flooded through the recycle port", recycled, {{pp_port}, {}}, {1, 0}, {}, 0, 1},
      {"a bundle of one LIF", single_lif, {{20, 21}, {}}, {1, 0}, {}, 1, 2},
      {"a bundle with a member that is not active", with_inactive, {{20, 21}, {}}, {1, 0}, {}},
  };
  const auto multicast = [] {
    std::vector<asic::JournalEntry> moves = calls();
    std::erase_if(moves, [](const asic::JournalEntry& entry) {
      return entry.function.find("_multicast_") == std::string_view::npos;
    });
    return moves;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setting::mirror_recycle.set(c.mirror_recycle);
    srv_l2bridgeport_st object = in_flood_mode(c.object, c.modes.front());
    ASSERT_EQ(card.create(object), result_ok);
    for (size_t step = 1; step < c.modes.size(); ++step) {
      const uint32_t mode = c.modes[step];
      SCOPED_TRACE(testing::Message() << "to flood mode " << mode);
      object.flood_mode.set(mode);
      ASSERT_EQ(card.update(object), result_ok);
      calls();
      ASSERT_EQ(card.raise_event(port(), /*source_table=*/137, /*mask=*/1, framework::Delivery::update), result_ok);

      std::vector<testing::Matcher<const asic::JournalEntry&>> expected;
      for (uint32_t npu = 0; npu < 2; ++npu) {
        if ((object.npu_mask >> npu & 1) == 0) continue;
        const auto ingress = [&](const char* function) {
          expected.push_back(Called(
              function, {{"npu", npu}, {"mcid", ingress_flood_group}, {"port", flood_gport}, {"encap", flood_encap}}));
        };
        if (mode == 0) ingress("dnxsdk_l2_multicast_ingress_delete");
        for (const uint32_t member : c.ports[npu]) {
          expected.push_back(
              mode == 0 ? Called("dnxsdk_l2_multicast_egress_add",
                                 {{"npu", npu}, {"group", flood_group}, {"port", member}, {"mc_encap", flood_encap}})
                        : Called("dnxsdk_l2_multicast_egress_delete",
                                 {{"npu", npu}, {"group", flood_group}, {"port", member}, {"encap_or_lif", lif}}));
        }
        if (mode == 1) ingress("dnxsdk_l2_multicast_ingress_add");
      }
      const std::vector<asic::JournalEntry> moves = multicast();
      EXPECT_THAT(moves, ElementsAreArray(expected));
      for (const asic::JournalEntry& move : moves) {
        int answer = BCM_E_NONE;
        for (const Refusal& refusal : c.refused) {
          if (step == 1 && move.function.find("_egress_") != std::string_view::npos &&
              move.arguments.number("npu") == refusal.npu && move.arguments.number("port") == refusal.port) {
            answer = refusal.result;
          }
        }
        EXPECT_EQ(move.result, answer) << move;
      }

      // What each NPU's groups hold: the port in the new mode's group alone.
      for (const uint32_t npu : {0U, 1U}) {
        SCOPED_TRACE(testing::Message() << "NPU " << npu);
        std::vector<uint32_t> in_flood_group;
        for (const asic::Values& member : hw::flood_member.entries_where(npu, {{"group", flood_group}})) {
          in_flood_group.push_back(member.number("port"));
        }
        EXPECT_THAT(in_flood_group,
                    testing::UnorderedElementsAreArray(mode == 0 ? c.ports[npu] : std::vector<uint32_t>{}));
        const std::vector<asic::Values> in_ingress_group =
            hw::ingress_member.entries_where(npu, {{"mcid", ingress_flood_group}});
        if (mode == 1 && !c.ports[npu].empty()) {
          EXPECT_THAT(in_ingress_group, ElementsAre(Has({{"port", flood_gport}, {"lif", flood_encap}})));
        } else {
          EXPECT_THAT(in_ingress_group, IsEmpty());
        }
      }
    }
    EXPECT_THAT(hw::bridge_port.entries(0), SizeIs(1)) << "nothing else changes";
    // The port's delete takes it out of the group that the event put it in, each member as the event would.
    calls();
    ASSERT_EQ(card.remove(port()), result_ok);
    for (const asic::JournalEntry& call : calls()) {
      if (call.function.find("multicast") == std::string_view::npos) continue;
      const bool finds_nothing =
          call.function == "dnxsdk_l2_bridge_port_update_multicast" && c.carrier_apart_on == generation();
      EXPECT_EQ(call.result, finds_nothing ? BCM_E_NOT_FOUND : BCM_E_NONE) << call;
      if (call.function == "dnxsdk_l2_multicast_egress_delete") {
        EXPECT_THAT(call, Called("dnxsdk_l2_multicast_egress_delete", {{"group", flood_group}, {"encap_or_lif", lif}}));
      }
    }
    expect_both_groups_empty();
  }
  setting::mirror_recycle.set(1);
}

// A move to the ingress group names the members' own ports, so that the member that carries the flooding stays in
// the flood group where its port is none of theirs: the first generation's recycle port, the port of a single LIF.
// The port's delete takes it out where its create or an update put it there, and only there.
TEST_P(BridgePort, TheDeleteTakesOutTheFloodMemberThatAMoveToTheIngressGroupLeaves) {
  srv_l2bridgeport_st recycled = port();
  recycled.npu_mask.set(0b11);
  recycled.rcy_index.set(3);
  // Its members at PP ports 1 and 2, the first carrying the flooding.
  srv_l2bridgeport_st single_lif = bundle_port(port(), {0, 0});
  single_lif.bport_lif_mode.set(single_lif_mode);
  single_lif.pp_port_array.set(0, 1);
  single_lif.pp_port_array.set(1, 2);
  single_lif.bum_pp_port.set(1);
  struct Case {
    const char* what;
    srv_l2bridgeport_st object;
    int64_t mirror_recycle;
  };
  // On both NPUs, the single port's update to the flood group joins its flood member on NPU 0 (its create stored
  // NPU 1's), before the event moves it there.
  const Case cases[] = {
      {"a single port on both NPUs flooded through the recycle port", recycled, 0},
      {"a bundle of one LIF", single_lif, 1},
  };
  for (const Case& c : cases) {
    for (const std::vector<uint32_t>& modes : {std::vector<uint32_t>{0, 1}, {0, 1, 0, 1}, {1, 0, 1}}) {
      SCOPED_TRACE(testing::Message() << c.what << ", flood modes " << testing::PrintToString(modes));
      setting::mirror_recycle.set(c.mirror_recycle);
      srv_l2bridgeport_st object = in_flood_mode(c.object, modes.front());
      ASSERT_EQ(card.create(object), result_ok);
      ASSERT_NO_FATAL_FAILURE(move_through(object, std::span(modes).subspan(1)));
      calls();
      ASSERT_EQ(card.remove(port()), result_ok);
      for (const asic::JournalEntry& call : calls()) {
        if (call.function.find("multicast") != std::string_view::npos) {
          EXPECT_EQ(call.result, BCM_E_NONE) << call;
        }
      }
      expect_both_groups_empty();
    }
  }
  setting::mirror_recycle.set(1);
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A member that leaves its NPU after the event put it in the flood group takes its entry there along, out of the
// delete's reach: a bundle's member, or a single port that moves to the other NPU. After a move to the ingress group,
// a port that leaves the NPU altogether takes along the member that carries the flooding, which that move left in the
// flood group, and so does a change of that member. A port that comes back finds nothing of the event's there.
TEST_P(BridgePort, AMemberThatLeavesAfterTheEventTakesItsEntryInTheFloodGroupAlong) {
  srv_l2bridgeport_st bundle = bundle_port(port(), {0, 0});
  srv_l2bridgeport_st bundle_left = bundle;
  bundle_left.bm_state.set(1, member_none);
  srv_l2bridgeport_st recycled = port();
  recycled.rcy_index.set(3);
  srv_l2bridgeport_st recycled_moved = recycled;
  recycled_moved.npu_mask.set(0b10);
  // Both members of a bundle of one LIF leave NPU 0 for a new one on NPU 1, which carries the flooding from there.
  srv_l2bridgeport_st single_lif = bundle_port(port(), {0, 0});
  single_lif.bport_lif_mode.set(single_lif_mode);
  single_lif.single_lif_pp_port.set(77);
  srv_l2bridgeport_st single_lif_moved = bundle_port(single_lif, {0, 0, 1});
  single_lif_moved.bm_state.set(0, member_none);
  single_lif_moved.bm_state.set(1, member_none);
  single_lif_moved.npu_mask.set(0b10);
  single_lif_moved.bum_pp_port.set(22);
  single_lif_moved.bum_npu_id.set(1);
  // A member whose PP port changes leaves by its old one: the single port's, or a bundle's second member's.
  srv_l2bridgeport_st recycled_renumbered = recycled;
  recycled_renumbered.pp_port.set(pp_port + 1);
  srv_l2bridgeport_st bundle_renumbered = bundle;
  bundle_renumbered.pp_port_array.set(1, 23);
  // The member that carries the flooding changes in the ingress flood mode: a bundle of one LIF's to its second
  // member, and that of a bundle on both NPUs, flooded through the recycle port, to its member on NPU 1.
  srv_l2bridgeport_st single_lif_carried = single_lif;
  single_lif_carried.bum_pp_port.set(21);
  srv_l2bridgeport_st spread = bundle_port(port(), {0, 1});
  spread.rcy_index.set(3);
  srv_l2bridgeport_st spread_carried = spread;
  spread_carried.bum_pp_port.set(21);
  spread_carried.bum_npu_id.set(1);
  struct Case {
    const char* what;
    srv_l2bridgeport_st before, after;
    int64_t mirror_recycle;
    bool comes_back;
    std::vector<uint32_t> modes = {1, 0};  // the first is the create's
    // A member that leaves takes the port's flood member out with it, as the port leaving the bridge there would,
    // so that the delete's removal of it finds nothing.
    bool flood_member_gone = false;
    // The ports that the event did not put in, which the delete's removal as the event's finds nothing at.
    std::vector<uint32_t> not_put_in = {};
  };
  const Case cases[] = {
      {"a bundle's member", bundle, bundle_left, 1, false, {1, 0}, true},
      {"a single port flooded through the recycle port", recycled, recycled_moved, 0, true},
      {"a single port flooded through the recycle port, in the ingress group",
       recycled,
       recycled_moved,
       0,
       true,
       {0, 1}},
      {"a bundle's member, in the ingress group", bundle, bundle_left, 1, false, {0, 1}},
      {"a bundle of one LIF, in the ingress group", single_lif, single_lif_moved, 1, false, {0, 1}},
      {"a single port whose PP port changes", recycled, recycled_renumbered, 0, false, {1, 0}, false, {pp_port + 1}},
      {"a single port whose PP port changes, through its own port",
       recycled,
       recycled_renumbered,
       1,
       false,
       {1, 0},
       false,
       {pp_port + 1}},
      {"a bundle's member whose PP port changes", bundle, bundle_renumbered, 1, false, {1, 0}, false, {23}},
      {"a bundle of one LIF whose flooding member changes, in the ingress group",
       single_lif,
       single_lif_carried,
       1,
       false,
       {0, 1}},
      {"a bundle on both NPUs whose flooding member moves to NPU 1, in the ingress group",
       spread,
       spread_carried,
       0,
       false,
       {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setting::mirror_recycle.set(c.mirror_recycle);
    srv_l2bridgeport_st object = in_flood_mode(c.before, c.modes.front());
    ASSERT_EQ(card.create(object), result_ok);
    ASSERT_NO_FATAL_FAILURE(move_through(object, std::span(c.modes).subspan(1)));
    srv_l2bridgeport_st left = in_flood_mode(c.after, c.modes.back());
    left.bport_update_op.set(bport_op_members_moved);
    calls();
    ASSERT_EQ(card.update(left), result_ok);
    for (const asic::JournalEntry& call : calls_to("dnxsdk_l2_multicast_egress_delete")) {
      EXPECT_EQ(call.result, BCM_E_NONE) << call;
    }
    EXPECT_THAT(hw::flood_member.entries_where(0, {{"port", pp_port}}), IsEmpty());
    EXPECT_THAT(hw::flood_member.entries_where(0, {{"port", 21}}), IsEmpty());
    if ((left.npu_mask & 1) == 0) {
      EXPECT_THAT(hw::flood_member.entries(0), IsEmpty()) << "the port left NPU 0";
    }
    if (c.comes_back) {
      srv_l2bridgeport_st back = in_flood_mode(c.before, c.modes.back());
      back.bport_update_op.set(bport_op_members_moved);
      ASSERT_EQ(card.update(back), result_ok);
    }
    calls();
    ASSERT_EQ(card.remove(port()), result_ok);
    for (const uint32_t npu : {0U, 1U}) EXPECT_THAT(hw::flood_member.entries(npu), IsEmpty()) << "NPU " << npu;
    // Every removal from the flood group finds its entry. (A port that arrives on an NPU in the ingress flood mode
    // joins no group there, so its removal from the ingress group may find nothing.)
    for (const asic::JournalEntry& call : calls()) {
      const bool from_flood_group =
          call.function == "dnxsdk_l2_multicast_egress_delete" ||
          (call.function == "dnxsdk_l2_bridge_port_update_multicast" && call.arguments.number("ingress") == 0);
      if (from_flood_group) {
        const bool finds_nothing = (c.flood_member_gone && call.function == "dnxsdk_l2_bridge_port_update_multicast") ||
                                   (call.function == "dnxsdk_l2_multicast_egress_delete" &&
                                    std::ranges::count(c.not_put_in, call.arguments.number("port")) != 0);
        EXPECT_EQ(call.result, finds_nothing ? BCM_E_NOT_FOUND : BCM_E_NONE) << call;
      }
    }
  }
  setting::mirror_recycle.set(1);
  EXPECT_THAT(leftovers(), IsEmpty());
}

// The split-horizon orientation is written by the create and by an update that asks for it, and so is the
// unknown-unicast block; an unprotected port's update leaves its learn information alone.
TEST_P(BridgePort, OrientationAndUnknownUnicastBlockAreWrittenWhenAsked) {
  srv_l2bridgeport_st object = port();
  object.orientation.set(1);
  ASSERT_EQ(card.create(object), result_ok);
  EXPECT_THAT(hw::lif_orientation.entries(0), ElementsAre(Has({{"orientation", 1}})));

  object.orientation.set(2);
  calls();
  ASSERT_EQ(card.update(object), result_ok);
  EXPECT_THAT(hw::lif_orientation.entries(0), ElementsAre(Has({{"orientation", 1}}))) << "not asked for";
  EXPECT_THAT(calls_to("dnxsdk_l2_intf_learn_info_modify"), IsEmpty());

  object.bport_update_op.set(bport_op_orientation | bport_op_uuc_block);
  object.bport_flags.set(bport_flag_uuc_block);
  ASSERT_EQ(card.update(object), result_ok);
  EXPECT_THAT(hw::lif_orientation.entries(0), ElementsAre(Has({{"orientation", 2}})));
  EXPECT_THAT(hw::bridge_port_uuc_block.entries(0),
              ElementsAre(Has({{"bridge_port", lif}, {"kind", 0}, {"block", 1}})));
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A failed unknown-unicast block is the update's answer on its NPU, unless its entry is only not found.
TEST_P(BridgePort, AFailedUnknownUnicastBlockIsTheAnswerUnlessItsEntryIsNotFound) {
  struct Case {
    int result;
    tuk_gulvatno answer;
  };
  for (const Case& c : {Case{BCM_E_FULL, code_of(BCM_E_FULL)}, Case{BCM_E_NOT_FOUND, result_ok}}) {
    SCOPED_TRACE(c.result);
    srv_l2bridgeport_st object = port();
    ASSERT_EQ(card.create(object), result_ok);
    object.bport_update_op.set(bport_op_uuc_block);
    object.bport_flags.set(bport_flag_uuc_block);
    inject({.function = "dnxsdk_l2bridgeport_update_uuc_block", .result = c.result});
    EXPECT_EQ(card.update(object), c.answer);
    lift_faults();
    card.remove(object);
  }
}

// An NPU that a snooping port gains snoops, also without members that move.
TEST_P(BridgePort, ASnoopingPortSnoopsOnAnNpuThatItGains) {
  srv_l2bridgeport_st object = port();
  object.bport_flags.set(bport_flag_dhcp_snoop);
  ASSERT_EQ(card.create(object), result_ok);
  object.npu_mask.set(0b11);
  ASSERT_EQ(card.update(object), result_ok);
  EXPECT_THAT(hw::bridge_port_dhcp_snoop.entries(1), ElementsAre(Has({{"enable", 1}})));
}

TEST_P(BridgePort, MacFlushesWaitForTheEndOfTheBatch) {
  srv_l2bridgeport_st object = port();
  object.orientation.set(1);
  ASSERT_EQ(card.create(object), result_ok);
  // A flush request flushes and changes nothing else.
  srv_l2bridgeport_st flush({.bport_ifh = sub_ifh});
  flush.flush_req.set(1);
  flush.orientation.set(2);
  flush.bport_update_op.set(bport_op_orientation);
  ASSERT_EQ(card.update(flush), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::mac_flush_request.entries(npu), SizeIs(1));
  EXPECT_THAT(hw::lif_orientation.entries(0), ElementsAre(Has({{"orientation", 1}})));
  EXPECT_EQ(card.stored(port()).flush_req, 0);

  // An update's release replays the flush database, and so does NPU 0's end of batch, which also commits every NPU's
  // flushes, once.
  srv_l2bridge_st waiting({.bridge_id = 5});
  srv_l2bridge_flush_db_update(&waiting, 0);
  ASSERT_EQ(card.update(port()), result_ok);
  EXPECT_EQ(flush_db_set, 0);
  srv_l2bridge_st recorded({.bridge_id = 5});
  srv_l2bridge_flush_db_update(&recorded, 0);
  calls();
  card.end_batch();
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::mac_flush_request.entries(npu), IsEmpty());
  EXPECT_THAT(calls_to("dnxsdk_l2_mac_flush_cam_commit"), SizeIs(2));
  EXPECT_EQ(flush_db_set, 0);

  // A delete flushes the port's MACs on every NPU, also where the port is not.
  const uint32_t fec = learn_fec();
  calls();
  ASSERT_EQ(card.remove(port()), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_perform_mac_flush"),
              ElementsAre(Called("dnxsdk_l2_perform_mac_flush", {{"npu", 0}, {"by_port", 1}, {"flush_kind", 0}}),
                          Called("dnxsdk_l2_perform_mac_flush", {{"npu", 1}, {"by_port", 1}, {"flush_kind", 0}})))
      << "by port";
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::mac_flush_request.entries(npu), ElementsAre(Has({{"vsi", vsi}, {"lif", lif}, {"learn_fec", fec}})))
        << "NPU " << npu;
  }
}

// A card of one NPU commits that NPU's flushes at its end of batch.
TEST(BridgePortBatch, OnACardOfOneNpuTheEndOfBatchCommitsItsFlushes) {
  const Card card{{.npus = 1}};
  card.create(l2intf_test::sub_interface(/*npu_mask=*/0b01));
  srv_l2bridge_st bridge({.bridge_id = 5});
  bridge.vsi.set(vsi);
  bridge.flood_mcid.set(flood_group);
  ASSERT_EQ(card.create(bridge), result_ok);
  srv_l2bridgeport_st port({.bport_ifh = sub_ifh});
  port.npu_mask.set(0b01);
  port.member_count.set(1);
  port.vsi.set(vsi);
  port.gport_lif.set(lif);
  port.pp_port.set(pp_port);
  port.sys_port.set(sys_port);
  port.flood_mcid.set(flood_group);
  port.l2intf_refkey.set(card.handle(srv_l2intf_st({.intf = sub_ifh})));
  ASSERT_EQ(card.create(port), result_ok);
  ASSERT_EQ(card.remove(port), result_ok);
  ASSERT_THAT(hw::mac_flush_request.entries(0), SizeIs(1));
  card.end_batch();
  EXPECT_THAT(hw::mac_flush_request.entries(0), IsEmpty());
}

// The interface's counters, and whose circuit they count for.
const srv_l2intfrxstats_st& rx_stats(const Card& card) {
  return card.stored(srv_l2intfrxstats_st({.stats_type = 19, .ifhandle = sub_ifh}));
}
const srv_l2intftxstats_st& tx_stats(const Card& card, uint32_t npu) {
  return card.stored(srv_l2intftxstats_st({.stats_type = 20, .ifhandle = sub_ifh, .npu_id = npu}));
}
const srv_extlif_st& extlif(const Card& card, uint32_t npu) {
  return card.stored(srv_extlif_st({.ifhandle = sub_ifh, .npu_id = npu}));
}

TEST_P(BridgePort, ItsCircuitIsCountedOnTheInterfaceWhereThePortIsUntilItGoes) {
  ASSERT_EQ(card.create(port()), result_ok);
  EXPECT_EQ(rx_stats(card).is_ac, 1);
  EXPECT_EQ(rx_stats(card).ac_xid, 77);
  EXPECT_EQ(tx_stats(card, 0).is_ac, 1);
  EXPECT_EQ(tx_stats(card, 0).ac_xid, 77);
  EXPECT_EQ(tx_stats(card, 1).is_ac, 0) << "the port is not on NPU 1";

  srv_l2bridgeport_st away = port();
  away.npu_mask.set(0);
  away.bport_update_op.set(bport_op_members_moved);
  ASSERT_EQ(card.update(away), result_ok);
  EXPECT_EQ(tx_stats(card, 0).is_ac, 0);
  EXPECT_EQ(tx_stats(card, 0).ac_xid, 0);
  EXPECT_EQ(rx_stats(card).is_ac, 0) << "a port on no NPU lets its interface go";

  srv_l2bridgeport_st back = port();
  back.npu_mask.set(0b10);
  back.bport_update_op.set(bport_op_members_moved);
  ASSERT_EQ(card.update(back), result_ok);
  EXPECT_EQ(rx_stats(card).ac_xid, 77);
  EXPECT_EQ(tx_stats(card, 1).ac_xid, 77);
  EXPECT_EQ(tx_stats(card, 0).is_ac, 0);

  ASSERT_EQ(card.remove(port()), result_ok);
  EXPECT_EQ(rx_stats(card).is_ac, 0);
  EXPECT_EQ(rx_stats(card).ac_xid, 0);
  EXPECT_EQ(tx_stats(card, 1).is_ac, 0);
  EXPECT_EQ(tx_stats(card, 1).ac_xid, 0);
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_P(BridgePort, CountersThatAreGoneWhenThePortLeavesAreTraced) {
  ASSERT_EQ(card.create(port()), result_ok);
  card.remove(srv_l2intfrxstats_st({.stats_type = 19, .ifhandle = sub_ifh}));
  traces();
  ASSERT_EQ(card.remove(port()), result_ok);
  using testing::_;
  EXPECT_THAT(
      traces(),
      Contains(AllOf(testing::Field(&services::Trace::point, "VOG_L2BRIDGEPORT_ERROR__"),
                     testing::Field(&services::Trace::numbers, ElementsAre(_, sub_ifh, 0, result_object_not_found)))));
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_P(BridgePort, APortWithoutAnL2InterfaceGetsItsLearnFecsAndStatisticsAndNothingElse) {
  srv_erpl2protect_st ring({.instance_id = 4});
  ring.instance_state.set(1);
  ASSERT_EQ(card.create(ring), result_ok);
  srv_l2bridgeport_st object = port();
  object.l2intf_refkey.clear();
  object.protection_mode.set(erp_protection);
  object.protect_id.set(4);
  object.l2_proto.set(0x41);
  object.bport_flags.set(bport_flag_mac_secure);
  ASSERT_EQ(card.create(object), result_ok);

  EXPECT_EQ(card.stored(port()).l2intf_valid, 0);
  EXPECT_THAT(hw::bridge_port.entries(0), IsEmpty());
  EXPECT_THAT(hw::learn_info.entries(0), IsEmpty());
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::fec.entries(npu), ElementsAre(Has({{"fec_id", learn_fec()}})));
    EXPECT_THAT(hw::erp_lookup.entries(npu), IsEmpty());
    EXPECT_EQ(extlif(card, npu).l2_proto, 0);
  }
  EXPECT_EQ(card.stored(srv_l2vpnstats_st({.key = 77})).ac_ifh, sub_ifh);
  EXPECT_EQ(card.stored(srv_l2intf_st({.intf = sub_ifh})).is_protected, 0);
  EXPECT_EQ(rx_stats(card).is_ac, 0);
  EXPECT_EQ(tx_stats(card, 0).is_ac, 0);
  card.remove(object);
  card.remove(ring);
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_P(BridgePort, AnUpdateThatCannotHaveItsLearnFecsLeavesTheCountersOfAPortWithoutAnInterface) {
  srv_l2bridgeport_st away = port();
  away.npu_mask.set(0);
  ASSERT_EQ(card.create(away), result_ok);
  srv_l2bridgeport_st arrives = port();
  arrives.fec_protect_mode.set(1);
  inject({.function = "dnxsdk_fec_id_allocate"});

  ASSERT_EQ(card.update(arrives), injected_failure);
  EXPECT_EQ(card.stored(port()).npu_mask, 0);
  EXPECT_EQ(rx_stats(card).is_ac, 0);
  EXPECT_EQ(rx_stats(card).ac_xid, 0);

  // A port that had its counters keeps them.
  lift_faults();
  arrives.fec_protect_mode.set(0);
  ASSERT_EQ(card.update(arrives), result_ok);
  srv_l2bridgeport_st protect({.bport_ifh = sub_ifh});
  protect.fec_protect_mode.set(1);
  inject({.function = "dnxsdk_fec_id_allocate"});
  ASSERT_EQ(card.update(protect), injected_failure);
  EXPECT_EQ(rx_stats(card).is_ac, 1);
  EXPECT_EQ(rx_stats(card).ac_xid, 77);
  lift_faults();
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_P(BridgePort, TheOldLearnFecsAreDeletedUnderTheUpdatesTransaction) {
  ASSERT_EQ(card.create(port()), result_ok);
  const uint32_t single = learn_fec();
  srv_l2bridgeport_st protect({.bport_ifh = sub_ifh});
  protect.fec_protect_mode.set(1);
  calls();
  ASSERT_EQ(card.update(protect), result_ok);

  const uint32_t trans = card.stored(port()).trans_id;
  EXPECT_THAT(calls_to("dnxsdk_l3_fec_delete"),
              ElementsAre(Called("dnxsdk_l3_fec_delete", {{"trans", trans}, {"npu", 0}, {"fec_id", single}}),
                          Called("dnxsdk_l3_fec_delete", {{"trans", trans}, {"npu", 1}, {"fec_id", single}})));
  EXPECT_THAT(leftovers(), IsEmpty());
}

// Without an MPLS encapsulation, or on an EVPN port that has more than one path, the learnt MACs go to the port.
TEST_P(BridgePort, TheLearnFecGoesOverTheMplsEncapsulationToTheTrapOrToThePort) {
  constexpr uint32_t mpls_encap = 0x50002;
  const uint32_t trap = generation() == 2 ? 0x16003000 | ((0x200 + 59) & 0xFFF) : 0x16003000 | 59;
  struct Case {
    uint32_t flags;
    bool mpls_encap;
    uint8_t lb_mode;
    uint8_t msti_state;
    uint32_t destination;
    uint32_t encap;
    uint32_t plain;
  };
  const Case cases[] = {
      {bport_flag_mpls_learn, true, 0, 0, 192, mpls_encap, 0},
      {bport_flag_mpls_learn, false, 0, 0, sys_port, encap, 1},
      {0, true, 0, 0, sys_port, encap, 1},
      {bport_flag_mpls_learn | bport_flag_evpn, true, 2, 1, 192, mpls_encap, 0},
      {bport_flag_mpls_learn | bport_flag_evpn, true, 1, 1, sys_port, encap, 1},
      {bport_flag_mpls_learn | bport_flag_evpn, true, 2, 0, sys_port, encap, 1},
      {bport_flag_mpls_learn | bport_flag_learn_to_trap, true, 0, 0, trap, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " lb " << int{c.lb_mode} << " msti "
                                    << int{c.msti_state});
    srv_l2bridgeport_st object = port();
    object.bport_flags.set(c.flags);
    if (c.mpls_encap) object.mpls_encap_id.set(mpls_encap);
    object.evpn_lb_mode.set(c.lb_mode);
    object.msti_state.set(c.msti_state);
    ASSERT_EQ(card.create(object), result_ok);
    EXPECT_THAT(hw::fec.entries(1), ElementsAre(Has({{"fec_id", learn_fec()},
                                                     {"destination", c.destination},
                                                     {"encap", c.encap},
                                                     {"plain", c.plain},
                                                     {"protecting", 0},
                                                     {"failover_id", 0},
                                                     {"cascaded", 1},
                                                     {"owner", 138},
                                                     {"level", 1}})));
    ASSERT_EQ(card.remove(object), result_ok);
  }
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_P(BridgePort, AProtectedPairFailsOverToTheMplsEncapsulationOrTheTrap) {
  constexpr uint32_t mpls_encap = 0x50002;
  const uint32_t trap = generation() == 2 ? 0x16003000 | ((0x200 + 59) & 0xFFF) : 0x16003000 | 59;
  for (const bool with_mpls : {true, false}) {
    srv_l2bridgeport_st object = port();
    object.fec_protect_mode.set(1);
    object.learn_fec_failover_id.set(9);
    object.bport_flags.set(bport_flag_learn_to_trap);
    if (with_mpls) object.mpls_encap_id.set(mpls_encap);
    ASSERT_EQ(card.create(object), result_ok);
    const uint32_t pair = learn_fec();
    EXPECT_THAT(hw::fec.entries(1),
                ElementsAre(Has({{"fec_id", pair}, {"destination", trap}, {"encap", 0}, {"plain", 1}}),
                            Has({{"fec_id", pair + 1},
                                 {"destination", with_mpls ? 192 : trap},
                                 {"encap", with_mpls ? mpls_encap : 0},
                                 {"plain", 0},
                                 {"failover_id", 9}})));
    ASSERT_EQ(card.remove(object), result_ok);
  }
  EXPECT_THAT(leftovers(), IsEmpty());
}

// Rings of two groups share an instance id; the port names its own by group and id.
TEST_P(BridgePort, ARingPortFollowsTheRingOfItsGroupUntilItsProtectionGoes) {
  for (const uint32_t group : {0, 7}) {
    srv_erpl2protect_st ring({.group_id = group, .instance_id = 4});
    ring.instance_state.set(1);
    ASSERT_EQ(card.create(ring), result_ok);
  }
  const srv_erpl2protect_st& ring = card.stored(srv_erpl2protect_st({.group_id = 7, .instance_id = 4}));
  srv_l2bridgeport_st object = port();
  object.protection_mode.set(erp_protection);
  object.protect_group.set(7);
  object.protect_id.set(4);
  ASSERT_EQ(card.create(object), result_ok);

  const auto l2intf = [&] { return card.stored(srv_l2intf_st({.intf = sub_ifh})); };
  const auto associated = [&] {
    for (const uint32_t npu : {0, 1}) {
      EXPECT_THAT(hw::erp_lookup.entries(npu),
                  ElementsAre(Has({{"lif_gport", lif}, {"lookup_id", ring.l2_lookup_id.get()}})));
      EXPECT_EQ(l2intf().ing_failover_id[npu], ring.ing_failover_id[npu]);
      EXPECT_EQ(l2intf().egr_failover_id[npu], ring.egr_failover_id[npu]);
    }
    EXPECT_EQ(l2intf().is_protected, 1);
    EXPECT_EQ(card.stored(port()).bport_prot_associated, 1);
  };
  // The interface is told that its protection changed, so that its LIFs let go of the failover ids.
  const auto unassociated = [&] {
    for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::erp_lookup.entries(npu), IsEmpty());
    EXPECT_EQ(l2intf().is_protected, 0);
    EXPECT_EQ(l2intf().protect_info_changed, 1);
  };
  associated();
  ASSERT_EQ(card.remove(object), result_ok);
  unassociated();

  ASSERT_EQ(card.create(object), result_ok);
  associated();
  srv_l2bridgeport_st unprotect({.bport_ifh = sub_ifh});
  unprotect.protection_mode.set(0);
  ASSERT_EQ(card.update(unprotect), result_ok);
  unassociated();
  EXPECT_EQ(card.stored(port()).bport_prot_associated, 0);

  ASSERT_EQ(card.remove(object), result_ok);
  for (const uint32_t group : {0, 7}) card.remove(srv_erpl2protect_st({.group_id = group, .instance_id = 4}));
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A ring port created before its ring is associated with it by its next update, which changes nothing else.
TEST_P(BridgePort, ARingPortWhoseRingCameLaterIsAssociatedByItsNextUpdate) {
  srv_l2bridgeport_st object = port();
  object.protection_mode.set(erp_protection);
  object.protect_id.set(4);
  ASSERT_EQ(card.create(object), result_ok);
  const auto l2intf = [&] { return card.stored(srv_l2intf_st({.intf = sub_ifh})); };
  ASSERT_EQ(l2intf().is_protected, 0);

  srv_erpl2protect_st ring({.instance_id = 4});
  ring.instance_state.set(1);
  ASSERT_EQ(card.create(ring), result_ok);
  srv_l2bridgeport_st later({.bport_ifh = sub_ifh});
  later.orientation.set(1);
  ASSERT_EQ(card.update(later), result_ok);
  EXPECT_EQ(l2intf().is_protected, 1);
  EXPECT_EQ(l2intf().ing_failover_id[0], card.stored(ring).ing_failover_id[0]);
  EXPECT_EQ(l2intf().protect_info_changed, 0);
  for (const uint32_t npu : {0, 1})
    EXPECT_THAT(hw::erp_lookup.entries(npu), ElementsAre(Has({{"lookup_id", card.stored(ring).l2_lookup_id.get()}})));

  ASSERT_EQ(card.remove(object), result_ok);
  card.remove(ring);
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_P(BridgePort, TheLocalVesLabelLeavesEveryNpuBeforeTheNewOneComesAndGoesWithTheLearnFecs) {
  setting::native_mode.set(1);
  srv_l2bridgeport_st object = port();
  object.is_ves.set(1);
  object.ves_label.set(500);
  ASSERT_EQ(card.create(object), result_ok);
  for (const uint32_t npu : {0, 1})
    EXPECT_THAT(hw::ves_local_label.entries(npu), ElementsAre(Has({{"label", 500}, {"encap_id", encap}})));

  srv_l2bridgeport_st relabel({.bport_ifh = sub_ifh});
  relabel.ves_label.set(600);
  calls();
  ASSERT_EQ(card.update(relabel), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_evpn_ves_local_add_del"),
              ElementsAre(Called("dnxsdk_evpn_ves_local_add_del", {{"npu", 0}, {"label", 500}, {"remove", 1}}),
                          Called("dnxsdk_evpn_ves_local_add_del", {{"npu", 1}, {"label", 500}, {"remove", 1}}),
                          Called("dnxsdk_evpn_ves_local_add_del", {{"npu", 0}, {"label", 600}, {"remove", 0}}),
                          Called("dnxsdk_evpn_ves_local_add_del", {{"npu", 1}, {"label", 600}, {"remove", 0}})));

  // New learn FECs leave the label where it is.
  srv_l2bridgeport_st protect({.bport_ifh = sub_ifh});
  protect.fec_protect_mode.set(1);
  ASSERT_EQ(card.update(protect), result_ok);
  srv_l2bridgeport_st unprotect({.bport_ifh = sub_ifh});
  unprotect.fec_protect_mode.set(0);
  ASSERT_EQ(card.update(unprotect), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::ves_local_label.entries(npu), ElementsAre(Has({{"label", 600}})));

  // A label of 0 is none: it is neither added nor removed.
  for (const uint32_t label : {0, 600}) {
    srv_l2bridgeport_st relabel_to({.bport_ifh = sub_ifh});
    relabel_to.ves_label.set(label);
    traces();
    ASSERT_EQ(card.update(relabel_to), result_ok);
    EXPECT_THAT(traces(), Not(Contains(testing::Field(&services::Trace::point, "VOG_L2BRIDGEPORT_ERROR__")))) << label;
    for (const uint32_t npu : {0, 1})
      EXPECT_THAT(hw::ves_local_label.entries(npu), SizeIs(label == 0 ? 0 : 1)) << label;
  }

  // Each NPU gives up its learn FEC and its label before the next one does.
  calls();
  ASSERT_EQ(card.remove(port()), result_ok);
  std::vector<std::pair<std::string, uint32_t>> releases;
  for (const asic::JournalEntry& call : calls()) {
    if (call.function == "dnxsdk_l3_fec_delete" || call.function == "dnxsdk_fec_id_delete" ||
        call.function == "dnxsdk_evpn_ves_local_add_del")
      releases.emplace_back(call.function, call.arguments.number("npu"));
  }
  using Release = std::pair<std::string, uint32_t>;
  EXPECT_THAT(releases, ElementsAre(Release{"dnxsdk_l3_fec_delete", 0}, Release{"dnxsdk_fec_id_delete", 0},
                                    Release{"dnxsdk_evpn_ves_local_add_del", 0}, Release{"dnxsdk_l3_fec_delete", 1},
                                    Release{"dnxsdk_fec_id_delete", 1}, Release{"dnxsdk_evpn_ves_local_add_del", 1}));
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::ves_local_label.entries(npu), IsEmpty());
  EXPECT_THAT(leftovers(), IsEmpty());
}

// The first generation keeps the L2 protocols in the ext-LIF of each NPU of the port; the second keeps them, the MAC
// security and the storm-control policer in its wide data.
TEST_P(BridgePort, TheExtLifOfEachNpuOfThePortCarriesItsL2ProtocolsAndWideData) {
  srv_l2bridgeport_st object = port();
  object.l2_proto.set(0x41);
  object.bport_flags.set(bport_flag_mac_secure);
  object.l2_sc_policer_id.set(5);
  ASSERT_EQ(card.create(object), result_ok);
  EXPECT_EQ(extlif(card, 0).l2_proto, 0x41);
  EXPECT_EQ(extlif(card, 1).l2_proto, 0);
  if (generation() == 2) {
    EXPECT_EQ(extlif(card, 0).mac_secure, 1);
    EXPECT_EQ(extlif(card, 0).l2_sc_policer_valid, 1);
    EXPECT_EQ(extlif(card, 0).l2_sc_policer_id, 5);
    EXPECT_EQ(extlif(card, 1).l2_sc_policer_valid, 0);
  } else {
    EXPECT_EQ(extlif(card, 0).mac_secure, 0);
    EXPECT_EQ(extlif(card, 0).l2_sc_policer_valid, 0);
  }

  srv_l2bridgeport_st away = port();
  away.npu_mask.set(0);
  away.bport_update_op.set(bport_op_members_moved);
  ASSERT_EQ(card.update(away), result_ok);
  EXPECT_EQ(extlif(card, 0).l2_proto, generation() == 2 ? 0x40 : 0) << "the second generation keeps all but the first";
  EXPECT_EQ(extlif(card, 0).mac_secure, 0);
  EXPECT_EQ(extlif(card, 0).l2_sc_policer_valid, 0);
  EXPECT_EQ(extlif(card, 0).l2_sc_policer_id, 0);

  srv_l2bridgeport_st back = port();
  back.npu_mask.set(0b10);
  back.l2_proto.set(0x41);
  back.bport_update_op.set(bport_op_members_moved);
  ASSERT_EQ(card.update(back), result_ok);
  EXPECT_EQ(extlif(card, 1).l2_proto, 0x41);
  EXPECT_EQ(extlif(card, 1).mac_secure, generation() == 2 ? 1 : 0);
  EXPECT_EQ(extlif(card, 1).l2_sc_policer_id, generation() == 2 ? 5 : 0);

  srv_l2bridgeport_st other({.bport_ifh = sub_ifh});
  other.l2_proto.set(0x40);
  other.l2_sc_policer_id.set(0xFFFFFFFF);  // none
  ASSERT_EQ(card.update(other), result_ok);
  EXPECT_EQ(extlif(card, 1).l2_proto, 0x40);
  EXPECT_EQ(extlif(card, 1).l2_sc_policer_valid, 0);
  EXPECT_EQ(extlif(card, 1).l2_sc_policer_id, 0);

  // On its way out the port keeps its other protocols in the wide data, and its first protocol goes.
  srv_l2bridgeport_st first({.bport_ifh = sub_ifh});
  first.l2_proto.set(0x41);
  ASSERT_EQ(card.update(first), result_ok);
  ASSERT_EQ(card.remove(port()), result_ok);
  EXPECT_EQ(extlif(card, 1).l2_proto, generation() == 2 ? 0x40 : 0);
  EXPECT_EQ(extlif(card, 1).mac_secure, 0);
  EXPECT_THAT(leftovers(), IsEmpty());
}

// The first generation writes the port's L2 protocols to its ext-LIFs again at each update, unless the same
// protocols stand on the same NPUs; the second generation writes them with its wide data, when they change. A port
// without a storm-control policer leaves the ext-LIF's policer alone.
TEST_P(BridgePort, AnUpdateWritesTheExtLifsL2ProtocolsAgainUnlessTheyStayAndLeavesAnotherPolicerAlone) {
  const auto preset = [&](uint32_t l2_proto) {
    srv_extlif_st request({.ifhandle = sub_ifh, .npu_id = 0});
    request.l2_proto.set(l2_proto);
    request.l2_sc_policer_valid.set(1);
    request.l2_sc_policer_id.set(9);
    ASSERT_EQ(card.update(request), result_ok);
  };
  preset(0x41);
  ASSERT_EQ(card.create(port()), result_ok);
  EXPECT_EQ(extlif(card, 0).l2_proto, 0x41) << "a port without L2 protocols writes none at its create";
  EXPECT_EQ(extlif(card, 0).l2_sc_policer_valid, 1);
  EXPECT_EQ(extlif(card, 0).l2_sc_policer_id, 9);

  srv_l2bridgeport_st again({.bport_ifh = sub_ifh});
  again.orientation.set(1);
  ASSERT_EQ(card.update(again), result_ok);
  EXPECT_EQ(extlif(card, 0).l2_proto, generation() == 1 ? 0 : 0x41);

  srv_l2bridgeport_st with_protocols({.bport_ifh = sub_ifh});
  with_protocols.l2_proto.set(0x40);
  ASSERT_EQ(card.update(with_protocols), result_ok);
  EXPECT_EQ(extlif(card, 0).l2_proto, 0x40);
  preset(0x1);
  again.orientation.set(2);
  ASSERT_EQ(card.update(again), result_ok);
  EXPECT_EQ(extlif(card, 0).l2_proto, 0x1) << "the same protocols on the same NPUs";
  EXPECT_EQ(extlif(card, 0).l2_sc_policer_id, 9);
  EXPECT_THAT(leftovers(), IsEmpty());
}

// One LIF stands for the whole bundle on the second generation: the port leaves an NPU once, with the last member
// that leaves it, under the LIF's own PP port.
TEST_P(BridgePort, ASingleLifBundleLeavesAnNpuOnceWithItsLastMember) {
  srv_l2bridgeport_st object = bundle_port(port(), {0, 0, 1});
  object.bport_lif_mode.set(2);
  object.single_lif_pp_port.set(77);
  ASSERT_EQ(card.create(object), result_ok);
  object.bm_state.set(0, member_none);
  object.bm_state.set(1, member_none);
  object.npu_mask.set(0b10);
  object.bport_update_op.set(bport_op_members_moved);
  calls();
  ASSERT_EQ(card.update(object), result_ok);
  const auto removal = [](uint32_t member_pp_port) {
    return Called("dnxsdk_l2_bridge_port_delete", {{"npu", 0}, {"pp_port", member_pp_port}});
  };
  if (generation() == 2) {
    EXPECT_THAT(calls_to("dnxsdk_l2_bridge_port_delete"), ElementsAre(removal(77)));
  } else {
    EXPECT_THAT(calls_to("dnxsdk_l2_bridge_port_delete"), ElementsAre(removal(20), removal(21)));
  }
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A member in slot 2 on NPU 1 of a bundle that keeps another on NPU 0: how its change reaches the port's masks.
TEST(BridgePortMasks, AMembersChangeMarksItsNpuInTheMasksThatItConcerns) {
  const Card card;
  struct Case {
    std::optional<uint32_t> before;
    std::optional<uint32_t> now;
    uint64_t bport;
    uint64_t change;
    uint64_t vrrp;
  };
  const Case cases[] = {
      {{}, 3, 0b11, 0b10, 0b10}, {{}, 1, 0b11, 0b10, 0},   {0, 3, 0b11, 0b10, 0b10}, {0, 2, 0b11, 0b10, 0},
      {3, 0, 0b01, 0b10, 0b10},  {1, 0, 0b01, 0b10, 0b10}, {3, 1, 0b11, 0, 0b10},    {2, 3, 0b11, 0, 0b10},
      {1, 2, 0b11, 0, 0},        {3, 3, 0b11, 0, 0},       {{}, 0, 0b01, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before.value_or(99) << " to " << c.now.value_or(99));
    srv_l2bridgeport_st old({.bport_ifh = 0x301});
    old.member_count.set(3);
    old.bm_state.set(0, member_active);
    old.npu_id_array.set(0, 0);
    srv_l2bridgeport_st port = old;
    if (c.before) old.bm_state.set(2, *c.before);
    if (c.now) port.bm_state.set(2, *c.now);
    for (srv_l2bridgeport_st* side : {&old, &port}) {
      side->npu_id_array.set(2, 1);
      side->pp_port_array.set(2, 22);
    }

    srv_l2bridgeport_derive_npu_masks(&port, &old);
    EXPECT_EQ(port.bport_npu_mask, c.bport);
    EXPECT_EQ(port.change_npu_mask.is_set(), c.change != 0);
    EXPECT_EQ(port.change_npu_mask, c.change);
    EXPECT_EQ(port.vrrp_change_npu_mask.is_set(), c.vrrp != 0);
    EXPECT_EQ(port.vrrp_change_npu_mask, c.vrrp);
    const bool leaves = c.before.value_or(0) != 0 && c.now == 0;
    EXPECT_EQ(port.npu_id_array.is_set(2), !leaves);
    EXPECT_EQ(port.pp_port_array.is_set(2), !leaves);
  }
}

TEST(BridgePortMasks, ASinglePortsMasksAreItsNewNpusAndThoseThatChanged) {
  const Card card;
  srv_l2bridgeport_st old({.bport_ifh = 0x301});
  old.member_count.set(1);
  old.npu_mask.set(0b011);
  srv_l2bridgeport_st port = old;
  port.npu_mask.set(0b110);
  port.bm_state.set(0, member_active);
  srv_l2bridgeport_derive_npu_masks(&port, &old);
  EXPECT_EQ(port.bport_npu_mask, 0b110);
  EXPECT_EQ(port.change_npu_mask, 0b101);
  EXPECT_FALSE(port.vrrp_change_npu_mask.is_set());
  EXPECT_EQ(port.vrrp_change_npu_mask, 0);
}

// The members listed on an NPU: a single port's one slot wherever it is, else the bundle's active or configured
// members there, in slot order.
TEST(BridgePortMasks, TheMembersOnAnNpuAreThoseActiveOrConfiguredThere) {
  const Card card;
  srv_l2bridgeport_st port({.bport_ifh = 0x301});
  const auto listed = [&](uint32_t npu, bool active) {
    std::vector<uint32_t> slots(max_members);
    const uint32_t found = active ? l2bridgeport_find_active_on_np(npu, slots.data(), &port)
                                  : l2bridgeport_find_conf_on_np(npu, slots.data(), &port);
    slots.resize(found);
    return slots;
  };
  port.member_count.set(0);
  EXPECT_THAT(listed(0, false), IsEmpty());
  port.member_count.set(1);
  EXPECT_THAT(listed(1, true), ElementsAre(0));
  EXPECT_THAT(listed(1, false), ElementsAre(0));

  port.member_count.set(4);
  const struct {
    uint32_t slot;
    uint32_t state;
    uint32_t npu;
  } members[] = {{0, 1, 0}, {1, member_active, 0}, {2, member_none, 0}, {3, member_active, 1}, {5, 2, 0}};
  for (const auto& member : members) {
    port.bm_state.set(member.slot, member.state);
    port.npu_id_array.set(member.slot, member.npu);
  }
  port.npu_id_array.set(6, 0);  // a slot without a state
  EXPECT_THAT(listed(0, true), ElementsAre(1));
  EXPECT_THAT(listed(0, false), ElementsAre(0, 1, 5));
  EXPECT_THAT(listed(1, false), ElementsAre(3));
}

// Protection instances of groups 1 and 2 under the same id, of either kind.
class ProtectedBridgePort : public BridgePort {
 protected:
  ProtectedBridgePort() {
    for (const uint32_t group : {1, 2}) {
      srv_erpl2protect_st ring({.group_id = group, .instance_id = 4});
      ring.instance_state.set(1);
      card.create(ring);
      srv_l2protect_st protect({.group_id = group, .instance_id = 4});
      protect.instance_state.set(1);
      protect.protect_state.set(1);
      card.create(protect);
    }
  }

  struct Protection {
    uint8_t mode;
    uint16_t group = 1;
    uint8_t lb_mode = 0;
    uint32_t flags = 0;
  };
  srv_l2bridgeport_st protected_port(const Protection& protection) const {
    srv_l2bridgeport_st object = port();
    object.protection_mode.set(protection.mode);
    object.protect_group.set(protection.group);
    object.protect_id.set(4);
    object.evpn_lb_mode.set(protection.lb_mode);
    object.bport_flags.set(protection.flags);
    return object;
  }

  // The ingress failover id of NPU 0 of an instance: a ring's when `ring`.
  uint32_t failover_id(bool ring, uint32_t group) const {
    return ring ? card.stored(srv_erpl2protect_st({.group_id = group, .instance_id = 4})).ing_failover_id[0]
                : card.stored(srv_l2protect_st({.group_id = group, .instance_id = 4})).ing_failover_id[0];
  }
  const srv_l2intf_st& l2intf() const { return card.stored(srv_l2intf_st({.intf = sub_ifh})); }

  std::vector<services::Item> leftovers() const {
    for (const uint32_t group : {1, 2}) {
      card.remove(srv_erpl2protect_st({.group_id = group, .instance_id = 4}));
      card.remove(srv_l2protect_st({.group_id = group, .instance_id = 4}));
    }
    return BridgePort::leftovers();
  }
};
ON_BOTH_GENERATIONS(ProtectedBridgePort);

// Which ports are protected, and which steer their L2 lookups to their ring.
TEST_P(ProtectedBridgePort, ThePortIsProtectedByItsModeAndGenerationAndOnlyARingSteersItsLookups) {
  struct Case {
    Protection protection;
    bool first_generation;
    bool second_generation;
  };
  const Case cases[] = {
      {{.mode = 2}, true, true},
      {{.mode = 4}, true, true},
      {{.mode = 4, .flags = bport_flag_mode4_unprotected}, false, false},
      {{.mode = 4, .lb_mode = 1, .flags = bport_flag_mode4_unprotected}, false, false},
      {{.mode = 5}, true, false},
      {{.mode = 3, .lb_mode = 1}, true, false},
      {{.mode = 3, .lb_mode = 2}, true, false},
      {{.mode = 3, .lb_mode = 3}, true, false},
      {{.mode = 3, .lb_mode = 5}, true, false},
      {{.mode = 3, .lb_mode = 0}, false, false},
      {{.mode = 3, .lb_mode = 4}, false, false},
      {{.mode = 1}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{c.protection.mode} << " lb " << int{c.protection.lb_mode}
                                    << " flags " << c.protection.flags);
    const bool is_protected = generation() == 1 ? c.first_generation : c.second_generation;
    const bool is_ring = c.protection.mode == erp_protection;
    ASSERT_EQ(card.create(protected_port(c.protection)), result_ok);
    EXPECT_EQ(l2intf().is_protected, is_protected ? 1 : 0);
    if (is_protected) {
      EXPECT_EQ(l2intf().ing_failover_id[0], failover_id(is_ring, 1));
    }
    for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::erp_lookup.entries(npu), SizeIs(is_ring ? 1 : 0));
    ASSERT_EQ(card.remove(port()), result_ok);
    EXPECT_EQ(l2intf().is_protected, 0);
  }

  setting::hqos.set(1);
  ASSERT_EQ(card.create(protected_port({.mode = 2})), result_ok);
  EXPECT_EQ(l2intf().is_protected, 1);
  EXPECT_THAT(hw::erp_lookup.entries(0), IsEmpty()) << "under HQoS the ring leaves the lookups alone";
  ASSERT_EQ(card.remove(port()), result_ok);
  setting::hqos.set(0);
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A port that stays protected is associated afresh only when its protection changed in a way that matters.
TEST_P(ProtectedBridgePort, AnUpdateAssociatesThePortAfreshOnlyWhenItsProtectionChanged) {
  enum class Sees { old_instance, new_instance, nothing };
  struct Case {
    Protection before;
    Protection after;
    Sees first_generation;
    Sees second_generation;
  };
  const Case cases[] = {
      {{.mode = 2}, {.mode = 2, .group = 2}, Sees::new_instance, Sees::new_instance},
      {{.mode = 4}, {.mode = 4, .group = 2}, Sees::new_instance, Sees::new_instance},
      {{.mode = 5}, {.mode = 5, .group = 2}, Sees::new_instance, Sees::nothing},
      {{.mode = 3, .lb_mode = 1}, {.mode = 3, .group = 2, .lb_mode = 1}, Sees::new_instance, Sees::nothing},
      {{.mode = 3, .lb_mode = 1}, {.mode = 3, .lb_mode = 2}, Sees::new_instance, Sees::nothing},
      {{.mode = 5}, {.mode = 5, .lb_mode = 4}, Sees::old_instance, Sees::nothing},
      {{.mode = 4}, {.mode = 4, .lb_mode = 1}, Sees::old_instance, Sees::old_instance},
      {{.mode = 2}, {.mode = 4}, Sees::new_instance, Sees::new_instance},
      {{.mode = 4}, {.mode = 5, .group = 2}, Sees::old_instance, Sees::nothing},
      {{.mode = 4}, {.mode = 4, .flags = bport_flag_mode4_unprotected}, Sees::nothing, Sees::nothing},
      {{.mode = 0}, {.mode = 4, .group = 2}, Sees::new_instance, Sees::new_instance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{c.before.mode} << " to " << int{c.after.mode} << " group "
                                    << c.after.group << " lb " << int{c.after.lb_mode});
    ASSERT_EQ(card.create(protected_port(c.before)), result_ok);
    ASSERT_EQ(card.update(protected_port(c.after)), result_ok);
    const Sees sees = generation() == 1 ? c.first_generation : c.second_generation;
    EXPECT_EQ(l2intf().is_protected, sees == Sees::nothing ? 0 : 1);
    if (sees == Sees::new_instance) {
      EXPECT_EQ(l2intf().ing_failover_id[0], failover_id(c.after.mode == erp_protection, c.after.group));
      EXPECT_EQ(l2intf().evpn_lb_mode, c.after.lb_mode);
      EXPECT_EQ(l2intf().protection_mode, c.after.mode);
      EXPECT_EQ(l2intf().protect_info_changed, 1) << "so that its LIFs take the new failover ids";
    } else if (sees == Sees::old_instance) {
      EXPECT_EQ(l2intf().ing_failover_id[0], failover_id(c.before.mode == erp_protection, c.before.group));
      EXPECT_EQ(l2intf().evpn_lb_mode, c.before.lb_mode);
      EXPECT_EQ(l2intf().protection_mode, c.before.mode);
    }
    ASSERT_EQ(card.remove(port()), result_ok);
  }
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A protected port that reaches another NPU tells its L2 interface which NPUs changed, though its protection did not.
TEST_P(ProtectedBridgePort, AProtectedPortThatGainsAnNpuTellsItsInterface) {
  ASSERT_EQ(card.create(protected_port({.mode = 4})), result_ok);
  srv_l2bridgeport_st wider = protected_port({.mode = 4});
  wider.npu_mask.set(0b11);
  ASSERT_EQ(card.update(wider), result_ok);
  EXPECT_EQ(l2intf().bport_change_npu_mask, 0b10);
  EXPECT_EQ(l2intf().protect_info_changed, 0);
  ASSERT_EQ(card.remove(port()), result_ok);
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A port whose learn FEC gains or loses its pair flushes the MACs learnt on the old one, with the flag that says
// whether it joined or left its ring.
TEST_P(ProtectedBridgePort, ANewLearnFecPairFlushesTheOldFecsMacsAndTellsARingChange) {
  ASSERT_EQ(card.create(protected_port({.mode = 2})), result_ok);
  const uint32_t single = learn_fec();
  srv_l2bridgeport_st paired = protected_port({.mode = 0});
  paired.fec_protect_mode.set(1);
  ASSERT_EQ(card.update(paired), result_ok);
  EXPECT_THAT(hw::mac_flush_request.entries(0), Contains(Has({{"learn_fec", single}, {"flush_attr", 1}})));
  card.end_batch();

  const uint32_t pair = learn_fec();
  srv_l2bridgeport_st unpaired = protected_port({.mode = 0});
  unpaired.fec_protect_mode.set(0);
  ASSERT_EQ(card.update(unpaired), result_ok);
  EXPECT_THAT(hw::mac_flush_request.entries(0), Contains(Has({{"learn_fec", pair}, {"flush_attr", 0}})));
  ASSERT_EQ(card.remove(port()), result_ok);
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A bundle associated afresh joins the bridge again with each configured member on the second generation, naming
// the port's PP port as every update there does, and with its first configured member alone on the first generation.
TEST_P(ProtectedBridgePort, ABundleAssociatedAfreshJoinsAgainWithTheMembersOfItsGeneration) {
  const auto bundle = [&](const Protection& protection) {
    srv_l2bridgeport_st object = bundle_port(protected_port(protection), {0, 0});
    object.bm_state.set(0, 1);  // configured, not active
    return object;
  };
  ASSERT_EQ(card.create(bundle({.mode = 2})), result_ok);
  calls();
  EXPECT_EQ(card.update(bundle({.mode = 2, .group = 2})), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_bridge_port_add"), SizeIs(generation() == 2 ? 2 : 1));
  EXPECT_THAT(hw::bridge_port.entries(0), ElementsAre(Has({{"pp_port", generation() == 2 ? pp_port : 20}})));
  ASSERT_EQ(card.remove(port()), result_ok);
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A port associated afresh joins the bridge again, and a failed add there is the update's answer.
TEST_P(ProtectedBridgePort, AFailedBridgeAddOfAPortAssociatedAfreshIsTheUpdatesAnswer) {
  ASSERT_EQ(card.create(protected_port({.mode = 2})), result_ok);
  inject({.function = "dnxsdk_l2_bridge_port_add", .npu = 0});
  EXPECT_THAT(card.update(protected_port({.mode = 2, .group = 2})).per_npu(), ElementsAre(injected_failure, result_ok));
  lift_faults();
  EXPECT_THAT(leftovers(), IsEmpty());
}

// What the port asked of its BVI since the last call: the members' walks (NPUs, remove) and the BVI's statistics
// of the port (NPUs, remove).
struct BviRequests {
  std::vector<std::pair<uint64_t, uint64_t>> walks;
  std::vector<std::pair<uint64_t, uint64_t>> statistics;
};
BviRequests bvi_requests() {
  BviRequests requests;
  for (const services::Trace& trace : traces()) {
    if (trace.text == "BVI membership changes") requests.walks.emplace_back(trace.numbers[0], trace.numbers[3]);
    if (trace.text == "BVI statistics of a port") requests.statistics.emplace_back(trace.numbers[3], trace.numbers[4]);
  }
  return requests;
}

TEST_P(BridgePort, TheBvisMembersFollowTheNpusThatThePortGainsAndLoses) {
  using Npus = std::pair<uint64_t, uint64_t>;
  constexpr uint32_t bvi_ifh = 0x900;
  for (const uint32_t npu : {0, 1}) card.create(srv_extlif_st({.ifhandle = bvi_ifh, .npu_id = npu}));
  const auto with_bvi = [&](std::vector<uint32_t> npus, uint8_t configured = 1) {
    srv_l2bridgeport_st object = bundle_port(port(), std::move(npus));
    object.bvi_ifh.set(bvi_ifh);
    object.bvi_if_configured.set(configured);
    object.bport_update_op.set(bport_op_members_moved);
    return object;
  };
  traces();
  ASSERT_EQ(card.create(with_bvi({0, 0})), result_ok);
  BviRequests requests = bvi_requests();
  EXPECT_THAT(requests.walks, ElementsAre(Npus{0b01, 0}));
  EXPECT_THAT(requests.statistics, ElementsAre(Npus{0b01, 0}));

  ASSERT_EQ(card.update(with_bvi({0, 0, 1, 1})), result_ok);
  requests = bvi_requests();
  EXPECT_THAT(requests.walks, ElementsAre(Npus{0b10, 0}));
  EXPECT_THAT(requests.statistics, ElementsAre(Npus{0b11, 0}));

  // A member joins NPU 1 while one leaves NPU 0, where another stays: each counts on its own NPU alone.
  srv_l2bridgeport_st crossed = with_bvi({0, 0, 1, 1, 1});
  crossed.bm_state.set(1, member_none);
  ASSERT_EQ(card.update(crossed), result_ok);
  EXPECT_THAT(bvi_requests().walks, ElementsAre(Npus{0b10, 0}));
  srv_l2bridgeport_st back = with_bvi({0, 0, 1, 1});
  back.bm_state.set(4, member_none);
  ASSERT_EQ(card.update(back), result_ok);
  EXPECT_THAT(bvi_requests().walks, ElementsAre(Npus{0b01, 0}));

  // The last member leaves NPU 1 while another stays there, then the other, and the port with it.
  srv_l2bridgeport_st left = with_bvi({0, 0, 1, 1});
  left.bm_state.set(3, member_none);
  ASSERT_EQ(card.update(left), result_ok);
  requests = bvi_requests();
  EXPECT_THAT(requests.walks, IsEmpty());
  EXPECT_THAT(requests.statistics, IsEmpty());
  left.bm_state.set(2, member_none);
  left.npu_mask.set(0b01);
  ASSERT_EQ(card.update(left), result_ok);
  requests = bvi_requests();
  EXPECT_THAT(requests.walks, ElementsAre(Npus{0b10, 1}));
  EXPECT_THAT(requests.statistics, ElementsAre(Npus{0b01, 0}));

  srv_l2bridgeport_st unconfigured({.bport_ifh = sub_ifh});
  unconfigured.bvi_if_configured.set(0);
  ASSERT_EQ(card.update(unconfigured), result_ok);
  requests = bvi_requests();
  EXPECT_THAT(requests.walks, IsEmpty());
  EXPECT_THAT(requests.statistics, ElementsAre(Npus{0b01, 1}));

  srv_l2bridgeport_st configured({.bport_ifh = sub_ifh});
  configured.bvi_if_configured.set(1);
  ASSERT_EQ(card.update(configured), result_ok);
  EXPECT_THAT(bvi_requests().statistics, ElementsAre(Npus{0b01, 0}));
  ASSERT_EQ(card.remove(port()), result_ok);
  requests = bvi_requests();
  EXPECT_THAT(requests.walks, ElementsAre(Npus{0b01, 1}));
  EXPECT_THAT(requests.statistics, ElementsAre(Npus{0b01, 1}));

  // In the other BVI mode nothing is asked of the BVI.
  setting::bvi_mode.set(2);
  ASSERT_EQ(card.create(with_bvi({0, 0})), result_ok);
  ASSERT_EQ(card.update(with_bvi({0, 0, 1, 1})), result_ok);
  ASSERT_EQ(card.remove(port()), result_ok);
  requests = bvi_requests();
  EXPECT_THAT(requests.walks, IsEmpty());
  EXPECT_THAT(requests.statistics, IsEmpty());
  setting::bvi_mode.set(1);

  for (const uint32_t npu : {0, 1}) card.remove(srv_extlif_st({.ifhandle = bvi_ifh, .npu_id = npu}));
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A member that leaves empties its slot, and the count of members drops below the slots of those that stay.
TEST_P(BridgePort, AMemberInASlotPastTheMemberCountKeepsThePortOnItsNpu) {
  constexpr uint32_t bvi_ifh = 0x900;
  for (const uint32_t npu : {0, 1}) card.create(srv_extlif_st({.ifhandle = bvi_ifh, .npu_id = npu}));
  srv_l2bridgeport_st object = bundle_port(port(), {0, 1, 1});
  object.bvi_ifh.set(bvi_ifh);
  object.bvi_if_configured.set(1);
  ASSERT_EQ(card.create(object), result_ok);

  object.bm_state.set(1, member_none);
  object.member_count.set(2);
  object.bport_update_op.set(bport_op_members_moved);
  traces();
  calls();
  ASSERT_EQ(card.update(object), result_ok);
  EXPECT_THAT(bvi_requests().walks, IsEmpty()) << "the member in slot 2 keeps NPU 1 among the BVI's";
  EXPECT_THAT(calls_to("dnxsdk_l2_port_set_discard"), Contains(Called("dnxsdk_l2_port_set_discard", {{"npu", 1}})));

  ASSERT_EQ(card.remove(port()), result_ok);
  EXPECT_THAT(hw::bridge_port.entries(1), IsEmpty());
  for (const uint32_t npu : {0, 1}) card.remove(srv_extlif_st({.ifhandle = bvi_ifh, .npu_id = npu}));
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A single port joins the BVI's members when it gains an NPU, and is not walked away when it loses one.
TEST_P(BridgePort, ASinglePortJoinsTheBvisMembersWithItsNpuButIsNotWalkedAwayFromIt) {
  using Npus = std::pair<uint64_t, uint64_t>;
  constexpr uint32_t bvi_ifh = 0x900;
  for (const uint32_t npu : {0, 1}) card.create(srv_extlif_st({.ifhandle = bvi_ifh, .npu_id = npu}));
  const auto on = [&](uint64_t npu_mask) {
    srv_l2bridgeport_st object = port();
    object.npu_mask.set(npu_mask);
    object.bvi_ifh.set(bvi_ifh);
    object.bvi_if_configured.set(1);
    object.bport_update_op.set(bport_op_members_moved);
    return object;
  };
  ASSERT_EQ(card.create(on(0)), result_ok);
  traces();
  ASSERT_EQ(card.update(on(0b01)), result_ok);
  BviRequests requests = bvi_requests();
  EXPECT_THAT(requests.walks, ElementsAre(Npus{0b01, 0}));
  EXPECT_THAT(requests.statistics, ElementsAre(Npus{0b01, 0}));

  // Straight to the other NPU, which it joins there as it would from no NPU.
  ASSERT_EQ(card.update(on(0b10)), result_ok);
  requests = bvi_requests();
  EXPECT_THAT(requests.walks, ElementsAre(Npus{0b10, 0}));
  EXPECT_THAT(requests.statistics, ElementsAre(Npus{0b10, 0}));

  ASSERT_EQ(card.update(on(0)), result_ok);
  requests = bvi_requests();
  EXPECT_THAT(requests.walks, IsEmpty());
  EXPECT_THAT(requests.statistics, ElementsAre(Npus{0, 0}));

  ASSERT_EQ(card.remove(port()), result_ok);
  for (const uint32_t npu : {0, 1}) card.remove(srv_extlif_st({.ifhandle = bvi_ifh, .npu_id = npu}));
  EXPECT_THAT(leftovers(), IsEmpty());
}

// The remote label of an EVPN port in native mode: a VES port's remote VES label, or another port's remote ESI label.
TEST_P(BridgePort, TheRemoteLabelOfAnEvpnPortComesWithItAndGoesWithIt) {
  setting::native_mode.set(1);
  srv_l2bridgeport_st ves = port();
  ves.is_ves.set(1);
  ves.ves_label.set(500);
  ves.remote_ves_label.set(800);
  ves.remote_ves_peerid.set(9);
  srv_l2bridgeport_st esi = port();
  esi.remote_esi_label.set(900);
  esi.remote_esi_peer_id.set(11);
  esi.l2evpnactremoteshl_refhdl.set(card.handle(srv_l2intf_st({.intf = sub_ifh})));
  for (const auto& [object, peer, label] : {std::tuple{ves, 9, 800}, std::tuple{esi, 11, 900}}) {
    ASSERT_EQ(card.create(object), result_ok);
    EXPECT_THAT(hw::evpn_remote_label.entries(0), ElementsAre(Has({{"lif", lif}, {"peer", peer}, {"label", label}})));
    EXPECT_THAT(hw::evpn_remote_label.entries(1), IsEmpty()) << "the port is not on NPU 1";
    ASSERT_EQ(card.remove(port()), result_ok);
    EXPECT_THAT(hw::evpn_remote_label.entries(0), IsEmpty());
  }

  // An update that carries a new remote VES label moves the entry.
  ASSERT_EQ(card.create(ves), result_ok);
  srv_l2bridgeport_st relabel({.bport_ifh = sub_ifh});
  relabel.remote_ves_label.set(801);
  relabel.bport_update_op.set(bport_op_remote_ves);
  traces();
  ASSERT_EQ(card.update(relabel), result_ok);
  EXPECT_THAT(hw::evpn_remote_label.entries(0), ElementsAre(Has({{"lif", lif}, {"peer", 9}, {"label", 801}})));
  EXPECT_THAT(hw::evpn_remote_label.entries(1), IsEmpty());
  EXPECT_THAT(traces(), Not(Contains(testing::Field(&services::Trace::point, "VOG_L2BRIDGEPORT_ERROR__"))))
      << "the old label is removed only where the port had it";
  ASSERT_EQ(card.remove(port()), result_ok);

  // So does any update of a remote ESI label.
  ASSERT_EQ(card.create(esi), result_ok);
  srv_l2bridgeport_st other_esi({.bport_ifh = sub_ifh});
  other_esi.remote_esi_label.set(901);
  ASSERT_EQ(card.update(other_esi), result_ok);
  EXPECT_THAT(hw::evpn_remote_label.entries(0), ElementsAre(Has({{"lif", lif}, {"peer", 11}, {"label", 901}})));
  // And of its peer alone.
  srv_l2bridgeport_st other_peer({.bport_ifh = sub_ifh});
  other_peer.remote_esi_peer_id.set(12);
  ASSERT_EQ(card.update(other_peer), result_ok);
  EXPECT_THAT(hw::evpn_remote_label.entries(0), ElementsAre(Has({{"lif", lif}, {"peer", 12}, {"label", 901}})));

  // A port that becomes a VES port gives up its remote ESI label for its remote VES one, and keeps it while its ESI
  // label changes.
  srv_l2bridgeport_st remote_ves({.bport_ifh = sub_ifh});
  remote_ves.remote_ves_label.set(800);
  remote_ves.remote_ves_peerid.set(9);
  ASSERT_EQ(card.update(remote_ves), result_ok);
  EXPECT_THAT(hw::evpn_remote_label.entries(0), ElementsAre(Has({{"label", 901}}))) << "not a VES port yet";
  srv_l2bridgeport_st becomes_ves({.bport_ifh = sub_ifh});
  becomes_ves.is_ves.set(1);
  becomes_ves.ves_label.set(500);
  ASSERT_EQ(card.update(becomes_ves), result_ok);
  EXPECT_THAT(hw::evpn_remote_label.entries(0), ElementsAre(Has({{"lif", lif}, {"peer", 9}, {"label", 800}})));
  srv_l2bridgeport_st ves_esi({.bport_ifh = sub_ifh});
  ves_esi.remote_esi_label.set(902);
  ASSERT_EQ(card.update(ves_esi), result_ok);
  EXPECT_THAT(hw::evpn_remote_label.entries(0), ElementsAre(Has({{"lif", lif}, {"peer", 9}, {"label", 800}})));
  ASSERT_EQ(card.remove(port()), result_ok);
  EXPECT_THAT(leftovers(), IsEmpty());
}

// Flooded traffic reaches the port through its ingress group and gport, or through the bridge's group at the port
// that carries it: the PP port, the port of the single LIF, or the first generation's recycle port.
TEST_P(BridgePort, TheFloodMemberIsThePortThatCarriesTheFloodingInTheGroupOfTheFloodMode) {
  struct Case {
    const char* what;
    uint32_t flood_mode;
    uint32_t lif_mode;
    int64_t mirror_recycle;
    uint32_t group_gen1, port_gen1, group_gen2, port_gen2;
  };
  const Case cases[] = {
      {"egress", 0, 0, 1, flood_group, pp_port, flood_group, pp_port},
      {"egress without mirror recycle", 0, 0, 0, flood_group, 134 + 3, flood_group, pp_port},
      {"egress of a single LIF", 0, 2, 1, flood_group, pp_port, flood_group, 0x4000000 | pp_port},
      {"ingress", 1, 0, 1, 7000, 0x44005678, 7000, 0x44005678},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setting::mirror_recycle.set(c.mirror_recycle);
    srv_l2bridgeport_st object = port();
    object.flood_mode.set(c.flood_mode);
    object.ing_flood_mcid.set(7000);
    object.bport_gport.set(0x44005678);
    object.bport_lif_mode.set(c.lif_mode);
    object.single_lif_pp_port.set(77);
    object.rcy_index.set(3);
    ASSERT_EQ(card.create(object), result_ok);
    const bool gen2 = generation() == 2;
    // The ingress group replicates to the port's gport, the bridge's group to the member's port.
    const std::vector<asic::Values> in_ingress_group =
        hw::ingress_member.entries_where(0, {{"mcid", ingress_flood_group}});
    const std::vector<asic::Values> in_bridge_groups = hw::flood_member.entries(0);
    const bool by_ingress = c.flood_mode == 1;
    EXPECT_THAT(by_ingress ? in_ingress_group : in_bridge_groups,
                ElementsAre(Has({{by_ingress ? "mcid" : "group", gen2 ? c.group_gen2 : c.group_gen1},
                                 {"port", gen2 ? c.port_gen2 : c.port_gen1},
                                 {"ingress", c.flood_mode}})));
    EXPECT_THAT(by_ingress ? in_bridge_groups : in_ingress_group, IsEmpty());
    // The single LIF learns, and joins the bridge, by its own PP port.
    const uint32_t lif_pp_port = gen2 && c.lif_mode == 2 ? 77 : pp_port;
    EXPECT_THAT(hw::learn_info.entries(0), ElementsAre(Has({{"pp_port", lif_pp_port}})));
    EXPECT_THAT(hw::bridge_port.entries(0), ElementsAre(Has({{"pp_port", lif_pp_port}})));
    ASSERT_EQ(card.remove(port()), result_ok);
    EXPECT_THAT(hw::flood_member.entries(0), IsEmpty());
    EXPECT_THAT(hw::ingress_member.entries_where(0, {{"mcid", ingress_flood_group}}), IsEmpty());
  }
  setting::mirror_recycle.set(1);
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A port leaves the bridge set to discard, unless its ring or its protection keeps it, and without its unknown-unicast
// block or its split-horizon orientation.
TEST_P(BridgePort, ADeletedPortIsSetToDiscardUnlessItsProtectionExemptsIt) {
  srv_erpl2protect_st ring({.instance_id = 4});
  ring.instance_state.set(1);
  ASSERT_EQ(card.create(ring), result_ok);
  srv_l2protect_st protection({.instance_id = 4});
  protection.instance_state.set(1);
  ASSERT_EQ(card.create(protection), result_ok);
  struct Case {
    uint8_t mode;
    uint8_t lb_mode;
    uint32_t flags;
    bool first_generation_exempt;
    bool second_generation_exempt;
  };
  const Case cases[] = {
      {0, 0, 0, false, false}, {2, 0, 0, true, true},
      {4, 0, 0, true, true},   {4, 0, bport_flag_mode4_unprotected, false, false},
      {3, 2, 0, true, false},  {5, 3, 0, true, false},
      {3, 1, 0, false, false}, {5, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "protection mode " << int{c.mode} << " lb " << int{c.lb_mode});
    const bool exempt = generation() == 1 ? c.first_generation_exempt : c.second_generation_exempt;
    hw::bridge_port_discard.erase_where(0, {});
    srv_l2bridgeport_st object = port();
    object.bport_flags.set(bport_flag_uuc_block | c.flags);
    object.orientation.set(1);
    object.protection_mode.set(c.mode);
    object.evpn_lb_mode.set(c.lb_mode);
    object.protect_id.set(4);
    ASSERT_EQ(card.create(object), result_ok);
    ASSERT_EQ(card.remove(port()), result_ok);
    if (!exempt) {
      EXPECT_THAT(hw::bridge_port_discard.entries(0), ElementsAre(Has({{"bridge_port", lif}, {"discard", 1}})));
    } else {
      EXPECT_THAT(hw::bridge_port_discard.entries(0), IsEmpty());
    }
    EXPECT_THAT(hw::bridge_port_uuc_block.entries(0),
                ElementsAre(Has({{"bridge_port", lif}, {"kind", 0}, {"block", 0}})));
    EXPECT_THAT(hw::lif_orientation.entries(0), ElementsAre(Has({{"orientation", 0}})));
  }
  card.remove(ring);
  card.remove(protection);
  EXPECT_THAT(leftovers(), IsEmpty());
}

// Without HQoS a ring does the learning of its ports: a port that leaves the ring takes learn information of its own,
// and one that joins it gives its own up.
TEST_P(BridgePort, APortTakesLearnInformationWhenItLeavesItsRingAndGivesItUpWhenItJoinsOne) {
  srv_erpl2protect_st ring({.instance_id = 4});
  ring.instance_state.set(1);
  ASSERT_EQ(card.create(ring), result_ok);
  srv_l2bridgeport_st object = port();
  object.protect_id.set(4);
  ASSERT_EQ(card.create(object), result_ok);
  ASSERT_THAT(hw::learn_info.entries(0), ElementsAre(Has({{"lif", lif}})));

  srv_l2bridgeport_st to_ring({.bport_ifh = sub_ifh});
  to_ring.protection_mode.set(erp_protection);
  ASSERT_EQ(card.update(to_ring), result_ok);
  EXPECT_THAT(hw::learn_info.entries(0), IsEmpty());
  srv_l2bridgeport_st off_ring({.bport_ifh = sub_ifh});
  off_ring.protection_mode.set(0);
  ASSERT_EQ(card.update(off_ring), result_ok);
  EXPECT_THAT(hw::learn_info.entries(0), ElementsAre(Has({{"lif", lif}})));
  ASSERT_EQ(card.update(to_ring), result_ok);
  EXPECT_THAT(hw::learn_info.entries(0), IsEmpty());
  ASSERT_EQ(card.remove(port()), result_ok);

  // Also on an NPU of its mask where a bundle has no member, which no member's joining reaches.
  srv_l2bridgeport_st ring_bundle = bundle_port(object, {0, 0});
  ring_bundle.protection_mode.set(erp_protection);
  ring_bundle.npu_mask.set(0b11);
  ASSERT_EQ(card.create(ring_bundle), result_ok);
  ASSERT_THAT(hw::learn_info.entries(1), IsEmpty());
  ASSERT_EQ(card.update(off_ring), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::learn_info.entries(npu), ElementsAre(Has({{"lif", lif}}))) << npu;

  ASSERT_EQ(card.remove(port()), result_ok);
  card.remove(ring);
  EXPECT_THAT(leftovers(), IsEmpty());
}

// The bridge's static MACs that wait for an EVPN port are written again once the port is updated, while the card
// learns.
TEST_P(BridgePort, AnUpdateOfAPortThatStaticMacsWaitForWritesThemAgainWhileTheCardLearns) {
  srv_l2bridge_st limited = bridge();
  limited.mac_limit.set(10);
  ASSERT_EQ(card.update(limited), result_ok);
  srv_l2macstatic_st fixed({.bd_id = 5, .mac_addr = mac("02:00:00:00:01:01")});
  fixed.l2bridge_refhdl.set(card.handle(bridge()));
  fixed.vsi.set(vsi);
  fixed.port.set(0x80B);
  ASSERT_EQ(card.create(fixed), result_ok);
  srv_l2bridgeport_st object = port();
  object.bport_flags.set(bport_flag_static_macs);
  ASSERT_EQ(card.create(object), result_ok);
  ASSERT_THAT(hw::bridge_mac.entries(0), IsEmpty()) << "the card does not learn yet";

  // Only an EVPN port that asks for no flush attribute, while the card learns, has them written again.
  const struct {
    uint32_t flags;
    uint32_t learn;
    bool written;
  } cases[] = {{bport_flag_evpn | bport_flag_flush_attr, 1, false},
               {0, 1, false},
               {bport_flag_evpn, 0, false},
               {bport_flag_evpn, 1, true}};
  for (const auto& each : cases) {
    srv_l2bridgeport_st waited({.bport_ifh = sub_ifh});
    waited.bport_flags.set(bport_flag_static_macs);
    ASSERT_EQ(card.update(waited), result_ok);
    srv_l2bridgeport_st evpn({.bport_ifh = sub_ifh});
    evpn.bport_flags.set(each.flags);
    for (const uint32_t npu : {0, 1}) dnxsdk_l2_mac_learn_update(0, npu, each.learn);
    ASSERT_EQ(card.update(evpn), result_ok);
    for (const uint32_t npu : {0, 1}) {
      EXPECT_THAT(hw::bridge_mac.entries(npu), SizeIs(each.written ? 1 : 0)) << each.flags << " " << each.learn;
    }
  }
  for (const uint32_t npu : {0, 1})
    EXPECT_THAT(hw::bridge_mac.entries(npu), ElementsAre(Has({{"mac", mac("02:00:00:00:01:01")}, {"gport", 0x80B}})));

  for (const uint32_t npu : {0, 1}) dnxsdk_l2_mac_learn_update(0, npu, 0);
  ASSERT_EQ(card.remove(port()), result_ok);
  card.remove(fixed);
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A snooping port of the second group floods there too, and leaves it when it leaves the group; without a second
// group (none, or group 0) there is nothing to join or leave.
TEST_P(BridgePort, ASnoopingPortFollowsTheSecondGroupOnlyWhenTheBridgeHasOne) {
  for (const uint32_t second : {6000U, no_multicast_group, 0U}) {
    SCOPED_TRACE(second);
    srv_l2bridgeport_st object = port();
    object.bport_flags.set(bport_flag_dhcp_snoop | bport_flag_second_group);
    object.second_mcid.set(second);
    ASSERT_EQ(card.create(object), result_ok);
    if (second != 6000) {
      EXPECT_THAT(hw::flood_member.entries(0), ElementsAre(Has({{"group", flood_group}})));
    } else {
      EXPECT_THAT(hw::flood_member.entries(0), ElementsAre(Has({{"group", flood_group}}), Has({{"group", second}})));
    }
    srv_l2bridgeport_st leaves({.bport_ifh = sub_ifh});
    leaves.bport_flags.set(bport_flag_dhcp_snoop);
    calls();
    ASSERT_EQ(card.update(leaves), result_ok);
    EXPECT_THAT(hw::flood_member.entries(0), ElementsAre(Has({{"group", flood_group}})));
    EXPECT_THAT(calls_to("dnxsdk_l2_bridge_port_update_multicast"), SizeIs(second != 6000 ? 0 : 1));
    ASSERT_EQ(card.remove(port()), result_ok);
  }
  // A port that does not snoop, or does not flood, joins no second group; one that does not flood leaves none either.
  for (const uint32_t flags :
       {bport_flag_second_group, bport_flag_dhcp_snoop | bport_flag_second_group | bport_flag_no_flood}) {
    srv_l2bridgeport_st object = port();
    object.bport_flags.set(flags);
    object.second_mcid.set(6000);
    ASSERT_EQ(card.create(object), result_ok);
    EXPECT_THAT(hw::flood_member.entries_where(0, {{"group", 6000}}), IsEmpty()) << flags;
    traces();
    ASSERT_EQ(card.remove(port()), result_ok);
    if ((flags & bport_flag_no_flood) != 0) {
      EXPECT_THAT(traces(), Not(Contains(testing::Field(&services::Trace::point, "VOG_L2BRIDGEPORT_ERROR__"))));
    }
  }
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A snooping port's second-group member moves with the member that carries the flooding, as its first-group one does.
TEST_P(BridgePort, TheSecondGroupMemberFollowsTheMemberThatCarriesTheFlooding) {
  srv_l2bridgeport_st object = bundle_port(port(), {0, 0});
  object.bport_flags.set(bport_flag_dhcp_snoop | bport_flag_second_group);
  object.second_mcid.set(6000);
  ASSERT_EQ(card.create(object), result_ok);
  ASSERT_THAT(hw::flood_member.entries_where(0, {{"group", 6000}}), ElementsAre(Has({{"port", 20}})));
  srv_l2bridgeport_st moved({.bport_ifh = sub_ifh});
  moved.bum_pp_port.set(21);
  ASSERT_EQ(card.update(moved), result_ok);
  EXPECT_THAT(hw::flood_member.entries_where(0, {{"group", 6000}}), ElementsAre(Has({{"port", 21}})));
  EXPECT_THAT(hw::flood_member.entries_where(0, {{"group", flood_group}}), ElementsAre(Has({{"port", 21}})));
  traces();
  ASSERT_EQ(card.remove(port()), result_ok);
  EXPECT_THAT(traces(), Not(Contains(testing::Field(&services::Trace::point, "VOG_L2BRIDGEPORT_ERROR__"))));
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A snooping port that leaves its NPU snoops there no more and leaves both flood groups there, as its delete would:
// the delete no longer reaches that NPU.
TEST_P(BridgePort, ASnoopingPortThatLeavesItsNpuLeavesTheSecondGroupThere) {
  for (const uint32_t second : {6000U, no_multicast_group}) {
    SCOPED_TRACE(second);
    srv_l2bridgeport_st object = port();
    object.bport_flags.set(bport_flag_dhcp_snoop | bport_flag_second_group);
    object.second_mcid.set(second);
    ASSERT_EQ(card.create(object), result_ok);
    srv_l2bridgeport_st away({.bport_ifh = sub_ifh});
    away.npu_mask.set(0);
    away.bport_update_op.set(bport_op_members_moved);
    traces();
    ASSERT_EQ(card.update(away), result_ok);
    EXPECT_THAT(hw::flood_member.entries(0), IsEmpty());
    EXPECT_THAT(hw::bridge_port_dhcp_snoop.entries(0), ElementsAre(Has({{"enable", 0}})));
    EXPECT_THAT(traces(), Not(Contains(testing::Field(&services::Trace::point, "VOG_L2BRIDGEPORT_ERROR__"))));
    ASSERT_EQ(card.remove(port()), result_ok);
  }
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A port that its protection keeps from discarding leaves the flood group while its learnt MACs go to the trap.
TEST_P(BridgePort, AnExemptPortLeavesTheFloodGroupWhileItLearnsToTheTrap) {
  srv_erpl2protect_st ring({.instance_id = 4});
  ring.instance_state.set(1);
  ASSERT_EQ(card.create(ring), result_ok);
  srv_l2bridgeport_st object = port();
  object.protection_mode.set(erp_protection);
  object.protect_id.set(4);
  ASSERT_EQ(card.create(object), result_ok);
  ASSERT_THAT(hw::flood_member.entries(0), ElementsAre(Has({{"group", flood_group}, {"port", pp_port}})));

  srv_l2bridgeport_st to_trap({.bport_ifh = sub_ifh});
  to_trap.bport_flags.set(bport_flag_learn_to_trap);
  ASSERT_EQ(card.update(to_trap), result_ok);
  EXPECT_THAT(hw::flood_member.entries(0), IsEmpty());
  srv_l2bridgeport_st to_port({.bport_ifh = sub_ifh});
  to_port.bport_flags.set(0);
  ASSERT_EQ(card.update(to_port), result_ok);
  EXPECT_THAT(hw::flood_member.entries(0), ElementsAre(Has({{"group", flood_group}, {"port", pp_port}})));
  ASSERT_EQ(card.remove(port()), result_ok);

  // A port that discards as usual keeps its flood member, and an exempt one that does not flood has none to move.
  for (const bool exempt : {false, true}) {
    SCOPED_TRACE(exempt);
    srv_l2bridgeport_st other = port();
    if (exempt) {
      other.protection_mode.set(erp_protection);
      other.protect_id.set(4);
      other.bport_flags.set(bport_flag_no_flood);
    }
    ASSERT_EQ(card.create(other), result_ok);
    for (const uint32_t flags : {bport_flag_learn_to_trap, exempt ? bport_flag_no_flood : 0}) {
      srv_l2bridgeport_st learns({.bport_ifh = sub_ifh});
      learns.bport_flags.set(flags | (exempt ? bport_flag_no_flood : 0));
      ASSERT_EQ(card.update(learns), result_ok);
      EXPECT_THAT(hw::flood_member.entries(0), SizeIs(exempt ? 0 : 1)) << flags;
    }
    ASSERT_EQ(card.remove(port()), result_ok);
  }
  card.remove(ring);
  EXPECT_THAT(leftovers(), IsEmpty());
}

}  // namespace
