#include "asic/flood_list.h"

#include "sdk/flood_list.h"
#include "sdk/lif.h"
#include "sdk/resource_stats.h"
#include "support/card_test.h"
#include "tables/l2bridge.h"
#include "tables/l2bridgeolist.h"

namespace {

srv_l2bridgeolist_st mpls_tunnel() {
  srv_l2bridgeolist_st list({.bridge_ref = 5, .peer = 0x0A000001, .label = 24001});
  list.fgid.set(5000);
  list.is_mpls.set(1);
  list.label2.set(24002);
  return list;
}

srv_l2bridgeolist_st srv6_pair() {
  srv_l2bridgeolist_st list({.bridge_ref = 5, .peer = 0x0A000002});
  list.fgid.set(5000);
  list.is_srv6.set(1);
  list.tunnel_id.set(0x5000);
  list.tunnel_param.set(0x12345);
  list.srv6_sid.set(ipv6_bytes("2001:db8::1"));
  return list;
}

// The bridge whose flood group the tunnels join.
void make_bridge(Card& card) {
  srv_l2bridge_st bridge({.bridge_id = 5});
  bridge.vsi.set(50);
  bridge.flood_mcid.set(5000);
  ASSERT_EQ(card.create(bridge), result_ok);
  card.mark_baseline();
}

class FloodLists : public OnBothGenerations {
 protected:
  void SetUp() override { make_bridge(card); }

  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(FloodLists);

TEST_P(FloodLists, ATunnelJoinsTheFloodGroupUnderOneIdAndIsMadeAfreshByAnUpdate) {
  calls();
  ASSERT_EQ(card.create(mpls_tunnel()), result_ok);
  EXPECT_THAT(calls_to("jericho_encap_tunnels_resource_stats_update"),
              ElementsAre(Called("jericho_encap_tunnels_resource_stats_update",
                                 {{"npu", 0}, {"operation", resource_added}, {"kind", 6}, {"count", 1}}),
                          Called("jericho_encap_tunnels_resource_stats_update", {{"npu", 1}})));
  const uint32_t id = card.stored(mpls_tunnel()).tunnel_id;
  EXPECT_EQ(card.stored(mpls_tunnel()).lif_form, 0);  // only a first-generation E-tree tunnel is named by its LIF
  EXPECT_EQ(card.stored(mpls_tunnel()).tunnel_created2, 1);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::flood_list_member.entries(npu),
                ElementsAre(Has({{"bridge_ref", 5}, {"fgid", 5000}, {"lif", id & 0xFFFFF}})));
    // The tunnel takes the global LIF encapsulation reserved for flood tunnels.
    EXPECT_THAT(hw::flood_tunnel.entries(npu), ElementsAre(Has({{"encap_id", tuk_glif_rsv_encap(8)}})));
  }
  calls();
  ASSERT_EQ(card.update(mpls_tunnel()), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_l2_bridgeolist_delete_tunnel"), SizeIs(2));
  EXPECT_EQ(card.stored(mpls_tunnel()).tunnel_id, id);

  // The old tunnel is gone when the new one cannot be made.
  inject(
      {.function = generation() == 2 ? "dnxsdk_l2_bridgeolist_create_tunnel_j2" : "dnxsdk_l2_bridgeolist_create_tunnel",
       .npu = 1});
  EXPECT_THAT(card.update(mpls_tunnel()).per_npu(), ElementsAre(result_ok, code_of(BCM_E_INTERNAL)));
  lift_faults();
  ASSERT_EQ(card.remove(mpls_tunnel()), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(FloodLists, AnNpuThatLeavesTheMaskGivesUpItsTunnel) {
  for (srv_l2bridgeolist_st list : {mpls_tunnel(), srv6_pair()}) {
    ASSERT_EQ(card.create(list), result_ok);
    list.obj_npu_mask = 0b10;
    ASSERT_EQ(card.update(list), result_ok);
  }
  EXPECT_THAT(hw::flood_list_member.entries(0), IsEmpty());
  EXPECT_THAT(hw::srv6_elan_encap.entries(0), IsEmpty());
  EXPECT_THAT(hw::flood_list_member.entries(1), SizeIs(2));
  ASSERT_EQ(card.remove(mpls_tunnel()), result_ok);
  ASSERT_EQ(card.remove(srv6_pair()), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(FloodLists, AnSrv6PairIsWrittenWithItsAttributesAndAccountedAsTwoEncapsulations) {
  srv_l2bridgeolist_st pair = srv6_pair();
  pair.fg_flag.set(1);  // an MPLS tunnel's, which the pair's join does not take
  ASSERT_EQ(card.create(pair), result_ok);
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::flood_list_member.entries(npu),
                ElementsAre(Has({{"lif", 0x5000}, {"fg_flag", 0}, {"lif_form", 0}})));
  }
  EXPECT_THAT(hw::srv6_elan_encap.entries(0), ElementsAre(Has({{"encap_id", 0x5000},
                                                               {"service_label", 0x2345},
                                                               {"next_encap_id", 0x5001},
                                                               {"elan_attr_8", 2},
                                                               {"elan_attr_9", 1},
                                                               {"elan_attr_10", 0},
                                                               {"elan_attr_11", 0}}),
                                                          Has({{"encap_id", 0x5001},
                                                               {"elan_attr_7", 1},
                                                               {"elan_attr_8", 0},
                                                               {"elan_attr_9", 0},
                                                               {"elan_attr_10", 0}})));
  ASSERT_EQ(card.remove(srv6_pair()), result_ok);
  const auto account = [](uint32_t operation) {
    return Called("jericho_encap_resource_stats_update",
                  {{"npu", 0}, {"operation", operation}, {"sdk_result", 0}, {"kind", 15}, {"count", 2}});
  };
  EXPECT_THAT(calls_to("jericho_encap_resource_stats_update"),
              testing::IsSupersetOf({account(resource_added), account(resource_encap_removed)}));
}

TEST_P(FloodLists, AFailedSecondSrv6EncapsulationTakesTheFirstWithIt) {
  inject({.function = "dnxsdk_mpls_srv6_elan_encap_create", .npu = 0, .result = BCM_E_FULL});
  EXPECT_THAT(card.create(srv6_pair()).per_npu(), ElementsAre(BCM_E_FULL, result_ok));
  EXPECT_THAT(hw::srv6_elan_encap.entries(0), IsEmpty());
  EXPECT_THAT(hw::srv6_elan_encap.entries(1), ElementsAre(Has({{"encap_id", 0x5000}}), Has({{"encap_id", 0x5001}})));
  EXPECT_THAT(hw::flood_list_member.entries(1), ElementsAre(Has({{"lif", 0x5000}})));
  EXPECT_THAT(traces(), Contains(testing::AllOf(
                            testing::Field(&services::Trace::point, "VOG_L2BRIDGEOLIST_EVENT__"),
                            testing::Field(&services::Trace::numbers,
                                           testing::IsSupersetOf<std::vector<uint64_t>>({0x20010DB800000000, 1})))));
  lift_faults();
  card.remove(srv6_pair());
  EXPECT_THAT(hw::srv6_elan_encap.entries(1), IsEmpty());

  // An update has removed the old pair by then, and answers the failure as a code.
  ASSERT_EQ(card.create(srv6_pair()), result_ok);
  inject({.function = "dnxsdk_mpls_srv6_elan_encap_create", .npu = 1, .result = BCM_E_FULL});
  EXPECT_THAT(card.update(srv6_pair()).per_npu(), ElementsAre(result_ok, code_of(BCM_E_FULL)));
  EXPECT_THAT(hw::srv6_elan_encap.entries(1), IsEmpty());
  lift_faults();
  card.remove(srv6_pair());
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(FloodLists, ATunnelJoinsOnlyAFloodGroupThatIsThereAndOnlyOnceItIsMade) {
  srv_l2bridgeolist_st list = mpls_tunnel();
  list.fgid.set(5001);
  EXPECT_THAT(card.create(list).per_npu(), ElementsAre(code_of(BCM_E_NOT_FOUND), code_of(BCM_E_NOT_FOUND)));
  EXPECT_THAT(hw::flood_list_member.entries(0), IsEmpty());
  EXPECT_THAT(hw::flood_list_member.entries(1), IsEmpty());
  card.remove(list);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  EXPECT_EQ(dnxsdk_l2_bridgeolist_add_tunnel_to_fgid(/*trans=*/1, /*npu=*/0, /*bridge_ref=*/5, /*fgid=*/5000,
                                                     /*port=*/0x4000090, /*tunnel_id=*/0x884010, 0, 0),
            BCM_E_NOT_FOUND);
  EXPECT_THAT(hw::flood_list_member.entries(0), IsEmpty());
}

TEST_P(FloodLists, ATunnelThatWasNeverMadeHasNothingToRemove) {
  inject({.function = "dnxsdk_l2_bridgeolist_add_tunnel_to_fgid", .from_then_on = true});
  inject(
      {.function = generation() == 2 ? "dnxsdk_l2_bridgeolist_create_tunnel_j2" : "dnxsdk_l2_bridgeolist_create_tunnel",
       .from_then_on = true});
  EXPECT_NE(card.create(mpls_tunnel()), result_ok);
  lift_faults();
  calls();
  card.remove(mpls_tunnel());
  EXPECT_THAT(calls_to("dnxsdk_l2_bridgeolist_remove_tunnel_from_fgid"), IsEmpty());

  // Nor is one deleted that a writer named but that was never made.
  srv_l2bridgeolist_st named = mpls_tunnel();
  named.tunnel_id.set(0x884020);
  named.tunnel_gport.set(0x884020);
  inject(
      {.function = generation() == 2 ? "dnxsdk_l2_bridgeolist_create_tunnel_j2" : "dnxsdk_l2_bridgeolist_create_tunnel",
       .from_then_on = true});
  EXPECT_NE(card.create(named), result_ok);
  lift_faults();
  calls();
  card.remove(named);
  EXPECT_THAT(calls_to("dnxsdk_l2_bridgeolist_delete_tunnel"), IsEmpty());
  EXPECT_EQ(hw::flood_tunnel_ids.bad_frees(), 0);
}

TEST(FirstGenerationFloodLists, AnUpdateOfAnETreeTunnelAsksForANewId) {
  Card card{{.generation = 1}};
  make_bridge(card);
  srv_l2bridgeolist_st root = mpls_tunnel();
  root.etree_enabled.set(1);
  root.etree_label.set(1);  // any second label but 0 makes the root
  ASSERT_EQ(card.create(root), result_ok);
  EXPECT_EQ(card.stored(root).lif_form, 1);
  calls();
  ASSERT_EQ(card.update(root), result_ok);
  // Each NPU's tunnel id, a bare LIF number, is of no LIF form: each NPU asks for a new one.
  EXPECT_THAT(
      calls_to("dnxsdk_l2_bridgeolist_create_etree_tunnel"),
      ElementsAre(Called("dnxsdk_l2_bridgeolist_create_etree_tunnel", {{"npu", 0}, {"tunnel_id", 0xFFFFFFFF}}),
                  Called("dnxsdk_l2_bridgeolist_create_etree_tunnel", {{"npu", 1}, {"tunnel_id", 0xFFFFFFFF}})));

  // NPU 0 converts the update's ids before it makes the tunnel, and they stay so when that fails.
  ASSERT_EQ(card.remove(root), result_ok);
  root.obj_npu_mask = 0b01;
  ASSERT_EQ(card.create(root), result_ok);
  ASSERT_NE(card.stored(root).tunnel_gport, 0xFFFFFFFF);
  inject({.function = "dnxsdk_l2_bridgeolist_create_etree_tunnel"});
  EXPECT_NE(card.update(root), result_ok);
  EXPECT_EQ(card.stored(root).tunnel_gport, 0xFFFFFFFF);
  EXPECT_EQ(card.stored(root).tunnel_id, 0xFFFFFFFF);
}

// Only an E-tree leaf is created with the leaf flag.
TEST_P(FloodLists, OnlyAnETreeLeafTakesTheLeafFlag) {
  for (const uint8_t etree : {0, 1}) {
    srv_l2bridgeolist_st leaf = mpls_tunnel();
    leaf.is_leaf.set(1);
    leaf.etree_enabled.set(etree);
    ASSERT_EQ(card.create(leaf), result_ok);
    EXPECT_EQ(card.stored(leaf).create_flag_a, etree) << int{etree};
    ASSERT_EQ(card.remove(leaf), result_ok);
  }
}

}  // namespace
