#include "asic/bridge_port.h"
#include "asic/fec.h"
#include "interfaces/l2intf_test.h"
#include "l2/l2bridgeport.h"
#include "tables/erpl2protect.h"
#include "tables/l2bridgeport.h"
#include "tables/l2vpnstats.h"

namespace {

using l2intf_test::sub_ifh;

constexpr uint32_t lif = 0x44001234;
constexpr uint32_t sys_port = 0x0C000005;
constexpr uint32_t encap = 0x40001;
constexpr uint16_t pp_port = 13;
constexpr uint16_t vsi = 10;
constexpr uint32_t flood_group = 5000;

class BridgePort : public OnBothGenerations {
 protected:
  BridgePort() { card.create(l2intf_test::sub_interface()); }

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

  std::vector<services::Item> leftovers() const {
    card.remove(port());
    card.remove(srv_l2intf_st({.intf = sub_ifh}));
    for (const uint32_t npu : {0, 1}) card.remove(srv_extlif_st({.ifhandle = sub_ifh, .npu_id = npu}));
    return card.leftovers();
  }

  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(BridgePort);

TEST_P(BridgePort, LearnsOnEveryNpuAndJoinsTheBridgeOnlyOnItsOwn) {
  ASSERT_EQ(card.create(port()), result_ok);
  const uint32_t fec = learn_fec();
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::fec.entries(npu), Contains(Has({{"fec_id", fec}, {"destination", sys_port}, {"encap", encap}})));
  }
  EXPECT_THAT(hw::bridge_port.entries(0), ElementsAre(Has({{"vsi", vsi}, {"lif", lif}, {"pp_port", pp_port}})));
  EXPECT_THAT(hw::bridge_port.entries(1), IsEmpty());
  EXPECT_THAT(hw::learn_info.entries(0), ElementsAre(Has({{"lif", lif}, {"learn_fec", fec}})));
  EXPECT_THAT(hw::flood_member.entries(0), ElementsAre(Has({{"group", flood_group}, {"port", pp_port}})));
  EXPECT_EQ(card.stored(srv_l2vpnstats_st({.key = 77})).ac_ifh, sub_ifh);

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
  ASSERT_EQ(card.update(protect), result_ok);

  const uint32_t pair = learn_fec();
  EXPECT_NE(pair, single);
  EXPECT_EQ(pair % 2, 0) << "a pair starts at an even id";
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::fec.entries(npu),
                ElementsAre(Has({{"fec_id", pair}, {"destination", sys_port}, {"failover_id", 9}, {"protecting", 0}}),
                            Has({{"fec_id", pair + 1}, {"destination", 0x2C001234}, {"protecting", 1}})));
    EXPECT_FALSE(hw::fec_ids.is_held(npu, single));
  }
  EXPECT_THAT(hw::learn_info.entries(0), ElementsAre(Has({{"learn_fec", pair}})));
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
  ASSERT_EQ(card.update(leaves), result_ok);
  EXPECT_THAT(hw::bridge_port.entries(1), IsEmpty());
  EXPECT_THAT(hw::learn_info.entries(1), IsEmpty());
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_P(BridgePort, TheBridgesFloodModeEventMovesTheMembersBetweenItsGroups) {
  srv_l2bridgeport_st object = bundle_port(port(), {0, 0});
  object.flood_mode.set(1);
  object.ing_flood_mcid.set(7000);
  object.bport_gport.set(0x44001234);
  ASSERT_EQ(card.create(object), result_ok);
  calls();

  ASSERT_EQ(card.raise_event(port(), /*source_table=*/137, /*mask=*/1, framework::Delivery::update), result_ok);
  const std::vector<asic::JournalEntry> moves = calls();
  ASSERT_THAT(moves, SizeIs(3));
  EXPECT_THAT(moves[0], Called("dnxsdk_l2_multicast_egress_delete", {{"group", flood_group}, {"port", 20}}));
  EXPECT_THAT(moves[1], Called("dnxsdk_l2_multicast_egress_delete", {{"group", flood_group}, {"port", 21}}));
  EXPECT_THAT(moves[2], Called("dnxsdk_l2_multicast_ingress_add", {{"mcid", 7000}, {"port", 0x44001234}}));
  EXPECT_THAT(hw::bridge_port.entries(0), SizeIs(1)) << "nothing else changes";
}

TEST_P(BridgePort, MacFlushesWaitForTheEndOfTheBatch) {
  ASSERT_EQ(card.create(port()), result_ok);
  srv_l2bridgeport_st flush({.bport_ifh = sub_ifh});
  flush.flush_req.set(1);
  ASSERT_EQ(card.update(flush), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::mac_flush_request.entries(npu), SizeIs(1));
  EXPECT_EQ(card.stored(port()).flush_req, 0);

  card.end_batch();
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::mac_flush_request.entries(npu), IsEmpty());
}

}  // namespace
