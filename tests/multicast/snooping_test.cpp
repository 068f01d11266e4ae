#include <arpa/inet.h>

#include "asic/ipmc.h"
#include "asic/multicast.h"
#include "support/card_test.h"
#include "tables/l2bridge.h"
#include "tables/l2ip6mcroute.h"
#include "tables/l2ipmcroute.h"
#include "tables/l2mcolist.h"
#include "tables/meshmc.h"
#include "vog/l2mcolist.h"

namespace {

ipv6_bytes_t bytes(const char* text) {
  ipv6_bytes_t address{};
  inet_pton(AF_INET6, text, address.data());
  return address;
}

srv_l2ipmcroute_st ipv4_route(uint32_t source_mask, uint32_t egress_mcid) {
  srv_l2ipmcroute_st route({.bridge_id = 7,
                            .src_addr = ipv4_host("10.1.1.1"),
                            .src_mask = source_mask,
                            .grp_addr = ipv4_host("232.1.1.1"),
                            .grp_mask = 0xFFFFFFFF});
  route.vsi.set(70);
  route.egress_mcid.set(egress_mcid);
  return route;
}

srv_l2ip6mcroute_st any_source_route() {
  srv_l2ip6mcroute_st route(
      {.bridge_id = 7, .src_addr = {}, .src_mask = {}, .grp_addr = bytes("ff00::"), .grp_mask = bytes("ff00::")});
  route.vsi.set(70);
  route.compid.set(3);
  route.egress_mcid.set(7150);
  return route;
}

class Snooping : public OnBothGenerations {
 protected:
  Card card{{.npus = 2, .generation = generation()}};
};

// A route of one source keeps it; one of any source is written with a stand-in source and no mask.
TEST_P(Snooping, AnIpv4RouteOfAnySourceIsWrittenWithTheStandInSource) {
  ASSERT_EQ(card.create(ipv4_route(0xFFFFFFFF, 7100)), result_ok);
  EXPECT_THAT(hw::l2_ipv4_mc_route.entries(1), ElementsAre(Has({{"source", 0x0A010101}, {"source_mask", 0xFFFFFFFF}})));
  srv_l2ipmcroute_st any = ipv4_route(0, 7200);
  any.grp_addr.set(ipv4_host("232.1.1.2"));
  ASSERT_EQ(card.create(any), result_ok);
  EXPECT_THAT(hw::l2_ipv4_mc_route.entries_where(1, {{"group", 0xE8010102}}),
              ElementsAre(Has({{"source", 0x64646464}, {"source_mask", 0}})));
}

// The update takes the route's EVPN members to the new MCID, deletes the old one, and says when the new one failed.
TEST_P(Snooping, AMoveToAnotherEgressMcidLeavesNoOldMcidAndReportsAFailedCreate) {
  ASSERT_EQ(card.create(ipv4_route(0xFFFFFFFF, 7100)), result_ok);
  EXPECT_EQ(card.update(ipv4_route(0xFFFFFFFF, 7400)), result_ok);
  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_FALSE(hw::egress_mcid.contains(npu, {7100})) << npu;
    EXPECT_TRUE(hw::egress_mcid.contains(npu, {7400})) << npu;
  }

  inject({.function = "dnx_ipmc_mc_id_create", .npu = 1, .result = BCM_E_RESOURCE});
  EXPECT_THAT(card.update(ipv4_route(0xFFFFFFFF, 7500)).per_npu(), ElementsAre(result_ok, result_out_of_resource));
  EXPECT_FALSE(hw::egress_mcid.contains(1, {7400}));
}

// The link-local records need the bridge; without one, the create refuses and the delete leaves them out.
TEST_P(Snooping, AnAnySourceIpv6RouteWithoutABridgeIsRefusedWhereItNeedsOne) {
  const tuk_gulvatno wanted = generation() == 2 ? result_invalid_argument : result_ok;
  EXPECT_EQ(card.create(any_source_route()), wanted);
  EXPECT_THAT(hw::l2_ipv6_mc_route.entries(0), IsEmpty());
  card.remove(any_source_route());
  card.remove(any_source_route());
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Only a route of a BVI has the BVI's recycle LIF among its members, to add and to take out.
TEST_P(Snooping, ARouteWithoutABviLeavesTheBviMemberAlone) {
  srv_l2ip6mcroute_st ipv6({.bridge_id = 7,
                            .src_addr = bytes("2001:db8::1"),
                            .src_mask = bytes("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
                            .grp_addr = bytes("ff0e::1"),
                            .grp_mask = bytes("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")});
  ipv6.vsi.set(70);
  ipv6.compid.set(3);
  ipv6.egress_mcid.set(7150);
  ASSERT_EQ(card.create(ipv4_route(0xFFFFFFFF, 7100)), result_ok);
  ASSERT_EQ(card.create(ipv6), result_ok);
  ASSERT_EQ(card.remove(ipv4_route(0xFFFFFFFF, 7100)), result_ok);
  ASSERT_EQ(card.remove(ipv6), result_ok);
  EXPECT_THAT(calls_to("dnxsdk_update_bvi_recycle_lif_to_mcolist"), IsEmpty());
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(Snooping, AMeshGroupTellsEachNpuWhetherItAndOthersHaveMembers) {
  srv_meshmc_st group({.mcid = 7300});
  group.identity.set(1);
  group.npu_member_mask.set(0b01);
  ASSERT_EQ(card.create(group), result_ok);
  EXPECT_THAT(hw::mesh_group.entries(0), ElementsAre(Has({{"local", 1}, {"others", 0}})));
  EXPECT_THAT(hw::mesh_group.entries(1), ElementsAre(Has({{"local", 0}, {"others", 1}})));

  group.npu_member_mask.set(0);
  ASSERT_EQ(card.update(group), result_ok);
  EXPECT_THAT(hw::mesh_group.entries(0), IsEmpty());

  // A new identity needs its change flag; refused, the update programs nothing.
  group.identity.set(2);
  group.npu_member_mask.set(0b11);
  traces();
  EXPECT_EQ(card.update(group), result_object_exists);
  EXPECT_THAT(hw::mesh_group.entries(0), IsEmpty());
  const uint32_t trans = card.stored(group).trans_id;
  EXPECT_THAT(traces(), Contains(Traced("VOG_MESHMC_ERROR__", {0, 7300, 2, trans})));
  group.identity_change.set(1);
  ASSERT_EQ(card.update(group), result_ok);
  EXPECT_THAT(hw::mesh_group.entries(0), ElementsAre(Has({{"local", 1}, {"others", 1}})));

  // A failure is traced with its code twice, and answered by all but the delete.
  inject({.function = "dnx_meshmc_setup_mesh", .from_then_on = true});
  const tuk_gulvatno code = tuk_table_bcm_error_to_gulvatno(BCM_E_INTERNAL);
  group.identity_change.set(0);
  EXPECT_EQ(card.update(group), code);
  EXPECT_THAT(traces(),
              Contains(Traced("VOG_MESHMC_ERROR__", {0, 7300, 0b11, card.stored(group).trans_id, code, code})));
  EXPECT_EQ(card.remove(srv_meshmc_st({.mcid = 7300})), result_ok);
}

TEST_P(Snooping, AListMemberWithoutAnAttributeIsRefusedAndAGetterLeavesItsOutputAlone) {
  srv_l2mcolist_member_t member{};
  member.is_set_npu_id = 1;
  uint32_t out = 77;
  EXPECT_EQ(srv_l2mcolist_dynamic_attr_get_o_intf(&member, &out), 11);
  EXPECT_EQ(out, 77);
  EXPECT_EQ(srv_l2mcolist_dynamic_attr_get_npu_id(&member, &out), result_ok);
  EXPECT_EQ(out, 0);

  srv_l2mcolist_st list({.mcid = 7100});
  list.num_members.set(1);
  list.npu_id.assign({0});
  list.o_intf.assign({0x1001});
  list.l2_encap_id.assign({0x3001});
  list.o_port.assign({11});
  list.is_bundle.assign({0});
  list.is_evpn.assign({0});  // and no EVPN encapsulation
  EXPECT_EQ(card.create(list), 11);
  EXPECT_THAT(hw::egress_member.entries(0), IsEmpty());
}

ON_BOTH_GENERATIONS(Snooping);

}  // namespace
