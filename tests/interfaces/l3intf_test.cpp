/*
 * Drives L3 interface objects through a simulated card and checks what the simulated hardware
 * tables, the call journal and the stored objects hold afterwards. A test fills an interface
 * request, passes it to the card to create, update, retry or remove, then compares the hw tables
 * per NPU. Faults are injected into named SDK calls before the step that should meet them.
 * Requests carry only the fields they set, and the stored object supplies the rest, so an update
 * is often a bare request with a new NPU mask. Several tests end by asking the card for leftovers,
 * after removing whatever they created.
 */
#include "asic/l3intf.h"

#include "asic/etm.h"
#include "asic/extlif.h"
#include "asic/srm.h"
#include "interfaces/l3intf_server.h"
#include "stats/l3intfrxbgppastats_server.h"
#include "support/card_test.h"
#include "tables/elif.h"
#include "tables/extlif.h"
#include "tables/l2port.h"
#include "tables/l3intfrxbgppastats.h"
#include "tables/l3intfrxstats.h"

namespace {

// A mask indexed by statistics type: bits 7 to 11 and bit 48 are set. The counter tests below see
// types 7 and 9, and the policy-accounting tests use type 48. The 64-bit operands are needed
// because bit 48 does not fit a 32-bit int.
constexpr int64_t lif_based = int64_t{0b11111} << 7 | int64_t{1} << 48;

// The RIF number is derived from the handle, so ifh 1 appears in the hardware tables as RIF 101
// and ifh 2 as RIF 102. The default mask 0b11 puts the interface on NPUs 0 and 1. No MAC, VRF or
// type is set, so a test must add those it depends on.
srv_l3intf_st intf(uint32_t ifh, uint64_t npu_mask = 0b11) {
  srv_l3intf_st intf({.ifh = ifh});
  intf.l3a_intf_id.set(100 + ifh);
  intf.npu_mask.set(npu_mask);
  return intf;
}

// Enables two address families, so that a create asks for two counters on an NPU when nothing else
// is set.
srv_l3intf_st counted(uint32_t ifh, uint32_t type = 0) {
  srv_l3intf_st counted = intf(ifh);
  counted.intf_type.set(type);
  counted.ipv4_enable.set(1);
  counted.ipv6_enable.set(1);
  return counted;
}

// TEST_P cases read generation() both to build their card and to choose expectations that differ.
// The plain TEST cases further down do not name a generation.
class L3Intf : public OnBothGenerations {};
ON_BOTH_GENERATIONS(L3Intf);

TEST_P(L3Intf, NewMacReachesEveryStationAndTheChildrenWhereTheyAre) {
  const Card card({.generation = generation()});
  srv_l3intf_st parent = intf(1);
  parent.intf_type.set(l3intf_type_with_station);
  parent.l3a_mac_addr.set(mac("02:00:00:ab:0f:01"));
  srv_l3intf_st child = intf(2, 0b10);
  child.parent_intf.set(1);
  ASSERT_EQ(card.create(parent), result_ok);
  ASSERT_EQ(card.create(child), result_ok);
  EXPECT_THAT(hw::station.entries(0), IsEmpty()) << "a MAC of the system's range needs none";

  // Two addresses in a row show replacement: after the second pass NPU 0 still holds two stations,
  // not four, so those of the first address are gone.
  for (const char* address : {"02:11:11:11:11:11", "02:22:22:22:22:22"}) {
    parent.l3a_mac_addr.set(mac(address));
    parent.mac_changed.set(1);
    ASSERT_EQ(card.update(parent), result_ok);
  }
  EXPECT_THAT(hw::station.entries(0), SizeIs(2));
  // The parent accounts for two stations here, as on NPU 0, and the child, which is on NPU 1
  // alone, brings the count to four. All carry the second address, so the child follows its
  // parent's MAC.
  EXPECT_THAT(hw::station.entries(1), testing::AllOf(SizeIs(4), testing::Each(Has({{"mac", "02:22:22:22:22:22"}}))));
  // On the first generation the RIF keeps the system's prefix and takes the low 12 bits of the
  // address: 0x2222 leaves 0x222, written as 02:22. The second generation holds the whole address.
  const auto has_new_mac = Has({{"mac", generation() == 1 ? "02:00:00:ab:02:22" : "02:22:22:22:22:22"}});
  EXPECT_THAT(hw::rif.entries(1), ElementsAre(has_new_mac, has_new_mac));
  EXPECT_THAT(hw::rif.find(/*npu=*/1, {102}).value_or(Values{}), Has({{"mtu_profile", 0}, {"replace", 1}}))
      << "a child is written again with profile 0";

  card.remove(child);
  card.remove(parent);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(L3Intf, FirstFailureOfACreateIsItsResult) {
  const Card card({.generation = generation()});
  srv_l3intf_st sampled = intf(1);
  sampled.netflow_enable.set(1);
  sampled.l3a_mtu.set(1500);
  for (const char* function : {"dnxsdk_l3_intf_create", "dnx_l3intf_destination"}) {
    SCOPED_TRACE(function);
    // The fault hits NPU 0 alone, and the create still goes on to NPU 1, which ends up with its
    // RIF. The answer is nevertheless the failure from NPU 0, and a remove is needed to clear what
    // the failed create left.
    inject({.function = function, .npu = 0});
    EXPECT_EQ(card.create(sampled), injected_failure);
    EXPECT_THAT(hw::rif.entries(1), SizeIs(1));
    card.remove(sampled);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// In BVI mode 2 a BVI makes, on each NPU, a routed recycle LIF at recycle port 138 and port class 4 (of the reserved
// ones), accounted, with its ESEM entry, and binds it to its ext-LIF as an L3 LIF; its RIF is a multipoint VSI's.
TEST_P(L3Intf, RecyclePathOfABviLeavesWithItsNpu) {
  const Card card({.generation = generation(), .settings = {{"bvi_mode", 2}}});
  srv_l3intf_st bvi = intf(1);
  bvi.is_bvi_l3.set(1);
  // Empties the journal, so that the calls read after the create belong to the create alone.
  calls();
  ASSERT_EQ(card.create(bvi), result_ok);
  // RIF 101 is 100 + ifh 1. NPU 1 is checked because it is the one that the following updates take
  // away and try to give back.
  EXPECT_THAT(hw::bridge_recycle_esem.entries(1), ElementsAre(Has({{"rif", 101}})));
  EXPECT_THAT(hw::lif.entries(1), ElementsAre(Has({{"port", 138}, {"port_class", 0xFF4}, {"is_routed", 1}})));
  EXPECT_THAT(hw::multipoint_vsi.entries(1), ElementsAre(Has({{"rif", 101}})));
  EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = 1, .npu_id = 1})).ifh_type, ifh_type_l3);
  const bool second = generation() == 2;
  const std::vector<asic::JournalEntry> journal = calls();
  EXPECT_THAT(journal,
              Contains(Called(second ? "jericho_inlif1_resource_stats_update" : "jericho_inlif_resource_stats_update",
                              {{"npu", 1}, {"operation", 1}, {"kind", second ? 5 : 10}, {"count", 1}})));
  EXPECT_THAT(journal, Contains(Called("jericho_isem1_resource_stats_update",
                                       {{"npu", 1}, {"operation", 1}, {"kind", 6}, {"count", 1}})));
  EXPECT_THAT(journal, Contains(Called("dnxsdk_get_bvi_mode", {{"in_effect", 1}})));
  EXPECT_THAT(journal, Not(Contains(Called("dnxsdk_get_bvi_mode", {{"in_effect", 0}}))))
      << "an L3 interface asks for the mode in effect";

  // This request does not say that the interface is a BVI; the stored object does. Narrowing the
  // mask therefore takes the recycle LIF off NPU 1 and keeps the one on NPU 0.
  ASSERT_EQ(card.update(intf(1, 0b01)), result_ok);
  EXPECT_THAT(hw::lif.entries(0), SizeIs(1));
  EXPECT_THAT(hw::lif.entries(1), IsEmpty());

  // An NPU whose ingress cannot be opened gets no recycle path.
  inject({.function = "dnxsdk_l3_create_ingress", .npu = 1});
  EXPECT_EQ(card.update(intf(1, 0b11)), injected_failure);
  EXPECT_THAT(hw::lif.entries(1), IsEmpty());
  // Goes back to NPU 0 alone after the failed widening, so that the final remove starts from a
  // state that an update completed.
  ASSERT_EQ(card.update(intf(1, 0b01)), result_ok);

  card.remove(bvi);
  // The ext-LIF objects that came with the interface are removed on their own before the leftovers
  // are checked.
  for (const uint32_t npu : {0, 1}) card.remove(srv_extlif_st({.ifhandle = 1, .npu_id = npu}));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(L3Intf, ABviWhoseRecyclePathFailsAnswersTheCodeAndKeepsNoRecycleLif) {
  const Card card({.generation = generation(), .settings = {{"bvi_mode", 2}}});
  srv_l3intf_st bvi = intf(1, 0b01);
  bvi.is_bvi_l3.set(1);
  for (const char* function : {"dnxsdk_l2_bridge_recycle_lif_create", "dnxsdk_l2_rcy_esem_add"}) {
    SCOPED_TRACE(function);
    // Either step of the recycle path may fail, and the answer is the code that BCM_E_RESOURCE
    // maps to. The LIF table is read before the remove, so the failing create itself must give
    // back a LIF it had already made.
    inject({.function = function, .result = BCM_E_RESOURCE});
    EXPECT_EQ(card.create(bvi), 0x4F9C2200U);
    EXPECT_THAT(hw::lif.entries(0), IsEmpty());
    card.remove(bvi);
  }
}

TEST_P(L3Intf, ACreateFillsInTheMacAndVrfAndPassesTheMtuOfItsType) {
  const Card card({.generation = generation()});
  // Built without the helper, so that neither MAC nor VRF is given. The interface id 0x123 shows
  // up in the generated address as its last two bytes, 01:23, and the VRF becomes 0.
  srv_l3intf_st plain({.ifh = 1});
  plain.l3a_intf_id.set(0x123);
  plain.npu_mask.set(0b101);  // the card has no NPU 2
  plain.l3a_mtu.set(1500);
  srv_l3intf_st tunnel = intf(2, 0b01);
  tunnel.intf_type.set(l3intf_type_tunnel);
  tunnel.l3a_mtu.set(1500);
  tunnel.l3a_mac_addr.set(mac("02:00:00:ab:0f:01"));
  tunnel.l3a_vrf.set(5);
  ASSERT_EQ(card.create(plain), result_ok);
  ASSERT_EQ(card.create(tunnel), result_ok);

  // The expected MTU depends on type and generation. The plain interface keeps 1500, with profile
  // 1 on the second generation and 0 on the first. The tunnel gets 1500 + 24 = 1524 on the first
  // generation and 0 on the second, with profile 0 on both. RIF 102 is listed before 0x123, which
  // is 291.
  const int64_t profile = generation() == 2 ? 1 : 0;
  EXPECT_THAT(
      hw::rif.entries(0),
      ElementsAre(
          Has({{"rif", 102},
               {"mac", "02:00:00:ab:0f:01"},
               {"vrf", 5},
               {"mtu", generation() == 2 ? 0 : 1524},
               {"mtu_profile", 0}}),
          Has({{"rif", 0x123}, {"mac", "02:00:00:ab:01:23"}, {"vrf", 0}, {"mtu", 1500}, {"mtu_profile", profile}})));
  // The values filled in are kept in the stored object too, and the programmed mask keeps bit 2
  // even though the card has no such NPU.
  const srv_l3intf_st& stored = card.stored(plain);
  EXPECT_TRUE(stored.l3a_mac_addr.is_set());
  EXPECT_TRUE(stored.l3a_vrf.is_set());
  EXPECT_EQ(stored.programmed_npu_mask, 0b101);
}

// An interface of another type than 1 has no source-MAC station, also when its MAC changes; one without multicast
// leaves the multicast VSI profile alone; the first generation writes the VSI-profile byte with each RIF write. The
// RIF is accounted as kind 0, and the flowspec bytes reach the ext-LIF.
TEST_P(L3Intf, APlainInterfaceWritesOnlyWhatItsKindAsksFor) {
  const Card card({.generation = generation()});
  srv_l3intf_st plain = intf(1, 0b01);
  plain.l3a_mac_addr.set(mac("02:11:11:11:11:11"));
  plain.vsi_profile.set(3);
  calls();
  ASSERT_EQ(card.create(plain), result_ok);
  EXPECT_THAT(calls_to("jericho_rif_resource_stats_update"),
              ElementsAre(Called("jericho_rif_resource_stats_update",
                                 {{"npu", 0}, {"operation", 1}, {"kind", 0}, {"count", 1}})));

  // Widens the interface to NPU 1 and changes its MAC in the same update, so the checks below
  // cover an NPU that it already had and one that it has just gained.
  srv_l3intf_st moved = intf(1, 0b11);
  moved.l3a_mac_addr.set(mac("02:22:22:22:22:22"));
  moved.mac_changed.set(1);
  moved.v6_flowspec.set(3);
  ASSERT_EQ(card.update(moved), result_ok);
  EXPECT_THAT(hw::station.entries(0), IsEmpty());
  EXPECT_THAT(hw::station.entries(1), IsEmpty());
  EXPECT_THAT(hw::rif.entries(0), ElementsAre(Has({{"mac", "02:22:22:22:22:22"}})));
  for (const uint32_t npu : {0, 1}) {
    EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = 1, .npu_id = npu})).v6_flowspec, 3) << npu;
    if (generation() == 1) {
      EXPECT_THAT(hw::l2_vsi_profile.entries(npu), ElementsAre(Has({{"vsi", 101}, {"kind", 0}}))) << npu;
    } else {
      EXPECT_THAT(hw::l2_vsi_profile.entries(npu), IsEmpty()) << npu;
    }
  }
  calls();
  ASSERT_EQ(card.remove(moved), result_ok);
  // A profile that was switched off would still be listed with enable 0, as the multipoint test
  // shows. An empty table therefore means that neither the create, the update nor the delete wrote
  // one.
  EXPECT_THAT(hw::l3_vsi_profile.entries(0), IsEmpty());
  EXPECT_THAT(hw::l3_vsi_profile.entries(1), IsEmpty());
  EXPECT_THAT(calls_to("jericho_rif_resource_stats_update"),
              Contains(Called("jericho_rif_resource_stats_update", {{"operation", 2}, {"kind", 0}, {"count", 1}})));
}

// A multipoint-VSI interface takes the multipoint VSI profile and gives it back at its delete; a BVI in BVI mode 1 is
// made known to the bridges.
TEST_P(L3Intf, AMultipointInterfaceHoldsItsProfileUntilItsDelete) {
  const Card card({.generation = generation(), .settings = {{"bvi_mode", 1}}});
  srv_l3intf_st multipoint = intf(1, 0b01);
  multipoint.intf_type.set(l3intf_type_multipoint);
  ASSERT_EQ(card.create(multipoint), result_ok);
  EXPECT_THAT(hw::l3_vsi_profile.entries(0), ElementsAre(Has({{"rif", 101}, {"kind", 2}, {"enable", 1}})));
  ASSERT_EQ(card.remove(multipoint), result_ok);
  // Giving the profile back leaves the entry in place with enable 0 rather than erasing it.
  EXPECT_THAT(hw::l3_vsi_profile.entries(0), ElementsAre(Has({{"rif", 101}, {"kind", 2}, {"enable", 0}})));

  srv_l3intf_st bvi = intf(2, 0b01);
  bvi.is_bvi_l3.set(1);
  ASSERT_EQ(card.create(bvi), result_ok);
  EXPECT_THAT(hw::bvi.entries(0), ElementsAre(Has({{"rif", 102}, {"ifh", 2}})));
}

// Another library gives a parent's MAC, in the low six bytes of a word, to its sub-interfaces.
TEST(L3IntfChildren, TakeTheWholeMacThatAnotherLibraryGives) {
  const Card card;
  srv_l3intf_st child = intf(2, 0b01);
  // The parent itself is never created. The child is found by the parent handle in its stored
  // object, so the new MAC reaches it all the same.
  child.parent_intf.set(1);
  ASSERT_EQ(card.create(child), result_ok);
  // The lowest byte of the word is the first octet of the address: 0x665544332211 is read from its
  // low end as 11:22:33:44:55:66.
  EXPECT_EQ(srv_l3_child_sub_update(0b01, /*parent_ifh=*/1, 0x665544332211, /*trans=*/7), result_ok);
  EXPECT_THAT(hw::rif.entries(0), ElementsAre(Has({{"rif", 102}, {"mac", "11:22:33:44:55:66"}})));
}

// Without egress rewrite a sub-interface does not take its parent's egress L3 map.
TEST(L3IntfQos, WithoutEgressRewriteASubInterfaceKeepsItsOwnMap) {
  const Card card({.settings = {{"egress_rewrite", 0}}});
  // The parent's map exists on NPU 1 alone, while the child starts on NPU 0. The child could only
  // pick the map up when the update takes it to NPU 1, which is the step checked here.
  srv_extlif_st parent({.ifhandle = 1, .npu_id = 1});
  parent.eg_l3_map_id.set(9);
  parent.map_type.set(4);
  ASSERT_EQ(card.create(parent), result_ok);
  srv_l3intf_st child = intf(2, 0b01);
  child.parent_intf.set(1);
  ASSERT_EQ(card.create(child), result_ok);
  ASSERT_EQ(card.update(intf(2, 0b11)), result_ok);
  EXPECT_FALSE(card.stored(srv_extlif_st({.ifhandle = 2, .npu_id = 1})).eg_l3_map_id.is_set());
}

TEST_P(L3Intf, AnUpdateThatDisablesTheIngressOnlyShutsItAndAMissingRifIsNoFailure) {
  const Card card({.generation = generation()});
  srv_l3intf_st routed = intf(1, 0b01);
  routed.ipv4_enable.set(1);
  routed.ipv4_mcast_enable.set(1);
  ASSERT_EQ(card.create(routed), result_ok);
  EXPECT_THAT(hw::rif.entries(0), ElementsAre(Has({{"ipv4", 1}, {"ipv4_mcast", 1}, {"routed", 1}})));
  // Enabling multicast at the create leaves no profile entry. Turning it off in the update below
  // does leave one, of kind 1 with enable 0.
  EXPECT_THAT(hw::l3_vsi_profile.entries(0), IsEmpty());

  srv_l3intf_st disabled = intf(1, 0b01);
  disabled.ingress_disable.set(1);
  disabled.ipv4_mcast_enable.set(0);
  const struct {
    int result;
    tuk_gulvatno answer;
  } cases[] = {{BCM_E_NONE, result_ok}, {BCM_E_NOT_FOUND, result_ok}, {BCM_E_INTERNAL, injected_failure}};
  // The first case runs without a fault and does the actual shutting, which the table checks after
  // the loop rely on. The next two repeat the same update against a failing ingress call:
  // BCM_E_NOT_FOUND still counts as success, another error is reported.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    if (c.result != BCM_E_NONE) inject({.function = "dnxsdk_l3_create_ingress", .result = c.result});
    EXPECT_EQ(card.update(disabled), c.answer);
  }
  EXPECT_THAT(hw::rif.entries(0),
              ElementsAre(Has({{"ipv4", 0}, {"ipv4_mcast", 0}, {"routed", 0}, {"ingress_only", 0}})));
  EXPECT_THAT(hw::l3_vsi_profile.entries(0), ElementsAre(Has({{"rif", 101}, {"kind", 1}, {"enable", 0}})));
}

TEST_P(L3Intf, AnIngressOnlyInterfaceLeavesItsRifToItsOwner) {
  const Card card({.generation = generation()});
  srv_l3intf_st ingress_only = intf(1, 0b01);
  ingress_only.ipv6_enable.set(1);
  ingress_only.ingress_only.set(1);
  ASSERT_EQ(card.create(ingress_only), result_ok);
  EXPECT_THAT(hw::rif.entries(0), ElementsAre(Has({{"ipv6", 1}, {"ingress_only", 1}})));

  // The delete clears the protocol and routing bits of the RIF but keeps the entry, and the RIF
  // delete call is never made.
  ASSERT_EQ(card.remove(ingress_only), result_ok);
  EXPECT_THAT(hw::rif.entries(0), ElementsAre(Has({{"ipv6", 0}, {"routed", 0}, {"ingress_only", 1}})));
  EXPECT_THAT(calls_to("dnxsdk_l3_intf_delete"), IsEmpty());
}

TEST_P(L3Intf, NetflowFollowsItsEnableOnCreateUpdateAndDelete) {
  const Card card({.generation = generation()});
  srv_l3intf_st sampled = intf(1, 0b01);
  sampled.intf_type.set(l3intf_type_with_station);
  sampled.netflow_enable.set(1);
  sampled.netflow_id.set(40);
  sampled.netflow_recycle_gport.set(0x77);
  sampled.netflow_port_class.set(6);
  sampled.netflow_changed.set(1);
  ASSERT_EQ(card.create(sampled), result_ok);
  EXPECT_THAT(hw::force_forward.entries(0), ElementsAre(Has({{"pp_port", 40}, {"gport", 0x77}, {"enable", 1}})));
  EXPECT_THAT(hw::netflow_port_class.entries(0),
              ElementsAre(Has({{"intf", 1}, {"is_bundle", 1}, {"port", 40}, {"port_class", 6}, {"enable", 1}})));
  // The change flag is a request to this one operation: it arrives as 1 and is stored as 0, so a
  // later update does not inherit it.
  EXPECT_EQ(card.stored(sampled).netflow_changed, 0);

  srv_l3intf_st off = intf(1, 0b01);
  off.netflow_enable.set(0);
  off.netflow_changed.set(1);
  // A state given together with the disable is dropped: 9 is requested and 0 is stored. The same 9
  // sent with netflow enabled further down is kept.
  off.netflow_state.set(9);
  ASSERT_EQ(card.update(off), result_ok);
  // The disable request names neither port nor gport, so these come from the stored object. The
  // entries stay listed with enable 0.
  EXPECT_THAT(hw::netflow_port_class.entries(0), ElementsAre(Has({{"enable", 0}})));
  EXPECT_THAT(hw::force_forward.entries(0), ElementsAre(Has({{"enable", 0}})));
  EXPECT_EQ(card.stored(sampled).netflow_state, 0);

  sampled.netflow_state.set(9);
  ASSERT_EQ(card.update(sampled), result_ok);
  EXPECT_THAT(hw::netflow_port_class.entries(0), ElementsAre(Has({{"enable", 1}})));
  EXPECT_EQ(card.stored(sampled).netflow_state, 9) << "only turning netflow off clears its state";
  ASSERT_EQ(card.remove(sampled), result_ok);
  EXPECT_THAT(hw::netflow_port_class.entries(0), ElementsAre(Has({{"enable", 0}})));
  EXPECT_THAT(hw::force_forward.entries(0), ElementsAre(Has({{"enable", 0}})));
}

TEST(L3IntfUpdate, ABvisRifThatIsGoneIsMadeAgainAndAnotherMissingRifFails) {
  const Card card({.settings = {{"bvi_mode", 1}}});
  srv_l3intf_st bvi = intf(1, 0b01);
  bvi.is_bvi_l3.set(1);
  const srv_l3intf_st plain = intf(2, 0b01);
  ASSERT_EQ(card.create(bvi), result_ok);
  ASSERT_EQ(card.create(plain), result_ok);

  // The RIFs vanish from the hardware while the stored objects still count them as programmed. The
  // BVI's update makes RIF 101 anew, hence replace 0, while the plain interface answers with the
  // mapped BCM_E_NOT_FOUND and RIF 102 stays away.
  hw::rif.erase(/*npu=*/0, {101});
  hw::rif.erase(/*npu=*/0, {102});
  EXPECT_EQ(card.update(bvi), result_ok);
  EXPECT_EQ(card.update(plain), code_of(BCM_E_NOT_FOUND));
  EXPECT_THAT(hw::rif.entries(0), ElementsAre(Has({{"rif", 101}, {"replace", 0}})));
}

TEST(L3IntfUpdate, NpusThatAFailedUpdateLeftBehindAreDeletedToo) {
  const Card card;
  srv_l3intf_st stationed = intf(1);
  stationed.intf_type.set(l3intf_type_with_station);
  stationed.l3a_mac_addr.set(mac("02:11:11:11:11:11"));
  ASSERT_EQ(card.create(stationed), result_ok);
  // The station delete fails while NPU 1 is being left, so its RIF is still there after the
  // update. The later remove must reach NPU 1 even though the request that failed no longer named
  // it.
  inject({.function = "dnxsdk_src_mac_station_delete", .npu = 1});
  EXPECT_EQ(card.update(intf(1, 0b01)), static_cast<tuk_gulvatno>(BCM_E_INTERNAL)) << "a station's code is not mapped";
  EXPECT_THAT(hw::rif.entries(1), SizeIs(1));

  card.remove(stationed);
  card.remove(srv_extlif_st({.ifhandle = 1, .npu_id = 1}));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An NPU whose RIF cannot be made as it joins keeps no station there: the retry joins it again, a later update rewrites
// its RIF, and the delete takes it away; narrowed before a retry, it has nothing left.
TEST(L3IntfUpdate, AnNpuWhoseRifCouldNotBeMadeAsItJoinedGetsItFromTheRetry) {
  const Card card;
  // Creates a stationed interface on NPU 0, then widens it to NPU 1 while the RIF creation there
  // fails. It checks that NPU 1 holds neither RIF nor station and returns the request that failed,
  // with mask 0b11, for the caller to retry or narrow. It expects NPU 1 to be empty beforehand, so
  // an earlier interface must be gone before it runs again.
  const auto joins_after_a_failure = [&](uint32_t ifh) {
    srv_l3intf_st stationed = intf(ifh, 0b01);
    stationed.intf_type.set(l3intf_type_with_station);
    stationed.l3a_mac_addr.set(mac("02:11:11:11:11:11"));
    EXPECT_EQ(card.create(stationed), result_ok);
    stationed.npu_mask.set(0b11);
    inject({.function = "dnxsdk_l3_intf_create", .npu = 1});
    EXPECT_NE(card.update(stationed), result_ok);
    lift_faults();
    EXPECT_THAT(hw::rif.entries(1), IsEmpty());
    EXPECT_THAT(hw::station.entries(1), IsEmpty());
    return stationed;
  };

  srv_l3intf_st stationed = joins_after_a_failure(1);
  EXPECT_EQ(card.retry(stationed), result_ok);
  EXPECT_THAT(hw::rif.entries(1), ElementsAre(Has({{"rif", 101}})));
  EXPECT_THAT(hw::station.entries(1), SizeIs(hw::station.size(0)));
  // Equal sizes alone would also hold if neither NPU had a station, so NPU 1 is checked to be
  // non-empty as well.
  EXPECT_THAT(hw::station.entries(1), Not(IsEmpty()));
  // An ordinary update after the retry reaches the RIF on NPU 1, which shows that the interface
  // counts that NPU as one of its own again.
  stationed.l3a_mtu.set(9000);
  EXPECT_EQ(card.update(stationed), result_ok);
  EXPECT_THAT(hw::rif.entries(1), ElementsAre(Has({{"mtu", 9000}})));
  EXPECT_EQ(card.remove(stationed), result_ok);
  EXPECT_THAT(hw::rif.entries(1), IsEmpty());
  EXPECT_THAT(hw::station.entries(1), IsEmpty());

  srv_l3intf_st narrowed = joins_after_a_failure(2);
  // Withdraws NPU 1 instead of retrying. Both the update and the remove must succeed, although
  // nothing was ever completed there.
  narrowed.npu_mask.set(0b01);
  EXPECT_EQ(card.update(narrowed), result_ok);
  EXPECT_EQ(card.remove(narrowed), result_ok);
  EXPECT_THAT(hw::rif.entries(0), IsEmpty());
  EXPECT_THAT(hw::station.entries(0), IsEmpty());
  EXPECT_THAT(hw::station.entries(1), IsEmpty());
}

TEST(L3IntfUpdate, AnNpuWhoseRifCannotBeDeletedAsItLeavesIsReachedByTheDelete) {
  const Card card;
  ASSERT_EQ(card.create(intf(1)), result_ok);
  // The RIF stays on NPU 1 because its delete failed. The following remove has to find it there
  // and take it away.
  inject({.function = "dnxsdk_l3_intf_delete", .npu = 1});
  EXPECT_NE(card.update(intf(1, 0b01)), result_ok);
  EXPECT_THAT(hw::rif.entries(1), SizeIs(1));

  ASSERT_EQ(card.remove(intf(1)), result_ok);
  EXPECT_THAT(hw::rif.entries(1), IsEmpty());
}

TEST(L3IntfAccounting, WideDataNamesTheBlockOfTheCounter) {
  const Card card;
  // The two calls differ in is_sub alone, and the block named in the entry changes with it. One
  // entry is listed after either call, so the second overwrites the first under the same key.
  for (const auto& [is_sub, block] : {std::pair{1, 0x11A}, {0, 0x091}}) {
    srv_l3intf_bgp_pa_exem_widedata_update(1, /*npu=*/0, 1, /*rif=*/5, 0x1234, 1, 0, /*disable=*/0, is_sub);
    EXPECT_THAT(hw::l3_wide_data.entries(0), ElementsAre(Has({{"bgp_pa_counter", block}})));
  }
}

TEST(L3IntfAccounting, EveryNpuGetsTheFirstClassAndAFailedClassHoldsNothing) {
  const Card card({.settings = {{"lif_based_stats_types", lif_based}}});
  srv_l3intf_st accounted = intf(1);
  accounted.ipv6_bgp_pa_enable.set(1);
  // The fifth allocation on NPU 1 fails, after earlier ones there have succeeded. The create still
  // answers success, and the counters on NPU 0 are counted below to show that the other classes
  // stand.
  inject({.function = "srm_dnx_tuk_stats_id_create", .npu = 1, .nth = 5});
  ASSERT_EQ(card.create(accounted), result_ok);

  EXPECT_THAT(hw::counter.entries(0), SizeIs(31));
  const auto& first = card.stored(srv_l3intfrxbgppastats_st({.stats_type = 48, .ifhandle = 1, .key_class = 1}));
  // The interface keeps the id from slot 1 of the first class's array, not one from a class
  // created later.
  EXPECT_EQ(card.stored(accounted).bgp_pa_stats_id, first.stats_ids_arr->ids[1]);

  // Turning accounting off must empty NPU 1 completely. A counter left over from the class that
  // failed would show up here.
  accounted.ipv6_bgp_pa_enable.set(0);
  ASSERT_EQ(card.update(accounted), result_ok);
  EXPECT_THAT(hw::counter.entries(1), IsEmpty());
  EXPECT_THAT(hw::l3_wide_data.entries(1), IsEmpty());
}

// Once the classes exist, writing them again takes the interface's NPUs into each.
TEST(L3IntfAccounting, ClassesWrittenAgainTakeTheInterfacesNpus) {
  const Card card({.settings = {{"lif_based_stats_types", lif_based}}});
  srv_l3intf_st accounted = intf(1, 0b01);
  accounted.ipv4_bgp_pa_enable.set(1);
  stats_ids_arr_t ids{};
  tuk_srv_l3intfrxbgppastats_cre_del_upd(&accounted, /*remove=*/0, &ids, /*compact=*/1);
  // The classes were written by a direct call and not by a create of the interface, so the test
  // itself sets the id that marks them as existing. The wider mask is what the second call has to
  // carry into both classes.
  accounted.bgp_pa_stats_id.set(1);
  accounted.npu_mask.set(0b11);
  calls();
  tuk_srv_l3intfrxbgppastats_cre_del_upd(&accounted, /*remove=*/0, &ids, /*compact=*/1);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_update"), IsEmpty()) << "writing the classes reads no counter";
  for (const uint32_t key_class : {1U, 2U}) {
    const srv_l3intfrxbgppastats_st stats(
        {.stats_type = 48, .ifhandle = 1, .key_class = key_class, .class_index = key_class - 1});
    EXPECT_EQ(card.stored(stats).npu_mask, 0b11) << key_class;
    EXPECT_EQ(card.stored(stats).num_counters, 1) << "as the resource manager counts the type";
  }
  srv_l3intfrxbgppastats_st refresh({.stats_type = 48, .ifhandle = 1, .key_class = 1, .class_index = 0});
  // Asking a class to update from the hardware does read the counters, so the injected failure
  // surfaces here, unlike in the class writes above.
  refresh.upd_hw.set(1);
  inject({.function = "srm_dnx_tuk_stats_update"});
  EXPECT_EQ(card.update(refresh), injected_failure);
  tuk_srv_l3intfrxbgppastats_cre_del_upd(&accounted, /*remove=*/1, &ids, /*compact=*/1);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A main interface switches policy accounting on for the families that it accounts on the LIF of its L2 port, and off
// again, also on an NPU that it leaves at the same time. A wide data that cannot be written fails the update.
TEST(L3IntfAccounting, AMainInterfaceSwitchesItOnAndOffOnItsPortsLif) {
  const Card card({.settings = {{"lif_based_stats_types", lif_based}}});
  for (const uint32_t ifh : {1, 2}) {
    srv_l2port_st port;
    port.intf.set(ifh);
    port.port_type.set(1);
    port.npu_mask.set(0b11);
    port.pp_port_id.set(0x1233 + ifh);
    ASSERT_EQ(card.create(port), result_ok);
  }
  // Reads one family's switch from the LIF attributes of a port. The default -1 means that the
  // attribute was never written, which the checks keep apart from 0, switched off.
  const auto switched = [](uint32_t npu, const char* family, uint32_t ifh = 1) {
    return hw::lif_attributes.find(npu, {ifh}).value_or(Values{}).number(family, -1);
  };
  // Interface 2 has accounting from its create, while interface 1 below gets it from an update, so
  // both ways of switching it on are covered.
  srv_l3intf_st from_the_start = intf(2);
  from_the_start.ipv4_bgp_pa_enable.set(1);
  ASSERT_EQ(card.create(from_the_start), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_EQ(switched(npu, "ipv4_bgp_pa", 2), 1) << npu;
    EXPECT_EQ(switched(npu, "ipv6_bgp_pa", 2), -1) << "a family that it does not account is left alone";
  }
  ASSERT_EQ(card.create(intf(1)), result_ok);

  srv_l3intf_st accounted = intf(1);
  accounted.ipv4_bgp_pa_enable.set(1);
  inject({.function = "dnxsdk_extlif_exem_l3_widedata_update", .npu = 1, .result = BCM_E_RESOURCE});
  EXPECT_EQ(card.update(accounted), 0x4F9C2200U);
  // The failed update used up the fault, so the same request sent again completes and both NPUs
  // end up switched on.
  ASSERT_EQ(card.update(accounted), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_EQ(switched(npu, "ipv4_bgp_pa"), 1) << npu;
    EXPECT_EQ(switched(npu, "ipv6_bgp_pa"), -1) << "a family that it does not account is left alone";
  }

  // Turns accounting off and leaves NPU 1 in one request. The switch must read 0 on both NPUs, so
  // NPU 1 is written although the new mask no longer has it.
  srv_l3intf_st off = intf(1, 0b01);
  off.ipv4_bgp_pa_enable.set(0);
  ASSERT_EQ(card.update(off), result_ok);
  for (const uint32_t npu : {0, 1}) EXPECT_EQ(switched(npu, "ipv4_bgp_pa"), 0) << npu;
}

TEST(L3IntfAccounting, AnNpuThatLeavesTakesItsWideDataAlong) {
  const Card card({.settings = {{"lif_based_stats_types", lif_based}}});
  srv_l3intf_st accounted = intf(1);
  accounted.ipv4_bgp_pa_enable.set(1);
  ASSERT_EQ(card.create(accounted), result_ok);
  ASSERT_THAT(hw::l3_wide_data.entries(1), SizeIs(1));

  // The request says nothing about accounting, so it stays on for NPU 0. The wide data goes from
  // NPU 1 alone.
  ASSERT_EQ(card.update(intf(1, 0b01)), result_ok);
  EXPECT_THAT(hw::l3_wide_data.entries(0), SizeIs(1));
  EXPECT_THAT(hw::l3_wide_data.entries(1), IsEmpty());
  card.remove(accounted);
  card.remove(srv_extlif_st({.ifhandle = 1, .npu_id = 1}));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(L3IntfCounters, EachFamilyCountsOnTheRifUnlessItsTypeIsLifBased) {
  const Card card;
  ASSERT_EQ(card.create(counted(1)), result_ok);
  // Leaving NPU 1 releases its counters, while NPU 0 keeps both. Without the LIF-based setting the
  // counter id is the RIF number, 101.
  ASSERT_EQ(card.update(intf(1, 0b01)), result_ok);
  EXPECT_THAT(hw::counter.entries(0),
              ElementsAre(Has({{"type", 7}, {"counter_id", 101}}), Has({{"type", 9}, {"counter_id", 101}})));
  EXPECT_THAT(hw::counter.entries(1), IsEmpty());
}

TEST(L3IntfCounters, FamilyThatGotNoCounterDropsNoReference) {
  const Card card({.npus = 1, .settings = {{"lif_based_stats_types", lif_based}}});
  const srv_extlif_st extlif({.ifhandle = 1});  // without a LIF, it must still keep the count
  card.create(extlif);
  // The second allocation belongs to IPv6. The create still succeeds with IPv4 counted, which
  // leaves one reference on the ext-LIF.
  inject({.function = "srm_dnx_tuk_stats_id_create", .nth = 2});
  srv_l3intf_st both = counted(1);
  ASSERT_EQ(card.create(both), result_ok);

  // IPv6 never got a counter, so turning it off must not lower the count: it stays 1, and the
  // counter in use by IPv4 survives until the interface is removed.
  both.ipv6_enable.set(0);
  card.update(both);
  EXPECT_EQ(card.stored(extlif).stats_id_ref_cnt, 1);
  EXPECT_THAT(hw::counter.entries(0), SizeIs(1));

  card.remove(both);
  EXPECT_EQ(card.stored(extlif).stats_id_ref_cnt, 0);
  EXPECT_THAT(hw::counter.entries(0), IsEmpty());
}

TEST(L3IntfCounters, TunnelSharesThroughItsElifAndAFailedFamilyHoldsNothing) {
  const Card card({.settings = {{"lif_based_stats_types", lif_based}}});
  srv_elif_st elif ({.ifhandle = 1});
  elif.lif.set(9);
  elif.program.set(1);
  card.create(elif);
  srv_l3intf_st tunnel = counted(1, l3intf_type_tunnel);
  tunnel.mpls_enable.set(1);
  // Three families are enabled and the third allocation on NPU 1 fails, so 3 - 1 = 2 references
  // remain. The ELIF's count for NPU 0 is 2 as well, so the failed family holds nothing on the NPU
  // where it had no fault. Both references share one counter, whose id the LIF carries.
  inject({.function = "srm_dnx_tuk_stats_id_create", .npu = 1, .nth = 3});
  ASSERT_EQ(card.create(tunnel), result_ok);

  EXPECT_EQ(card.stored(tunnel).stats_id_ref_cnt, 2);
  EXPECT_EQ(card.stored(elif).stats_id_ref_cnt[0], 2);
  ASSERT_THAT(hw::counter.entries(0), SizeIs(1));
  EXPECT_THAT(hw::lif_attributes.entries(0), ElementsAre(Has({{"stats_id", hw::counter.entries(0)[0]["counter_id"]}})));

  // Two families are switched off, but one of them is the family that failed. The count therefore
  // drops by one, from 2 to 1, and the last reference goes with the tunnel, before the ELIF is
  // removed.
  tunnel.ipv6_enable.set(0);
  tunnel.mpls_enable.set(0);
  card.update(tunnel);
  EXPECT_EQ(card.stored(tunnel).stats_id_ref_cnt, 1);
  card.remove(tunnel);
  card.remove(elif);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace
