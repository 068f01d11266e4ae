/*
 * Creates, updates and deletes multicast routes, mesh groups and member lists on a test card and
 * compares the hardware tables, the journal of SDK calls and the traces with what the tables
 * should have caused. A typical test builds a route with a helper, lets the card run it, then
 * reads back the ingress group and transaction id that the create assigned, because the expected
 * entries and traces contain them. Failures come from inject() and last until lift_faults(), so a
 * test lifts them before its next clean step. Reading the calls or traces also empties them, which
 * is why many tests read them once and drop the result just before the step under test.
 */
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

using testing::_;
using testing::AllOf;
using testing::Field;

// inet_pton writes the 16 bytes in network order, so bytes("ff00::") has 0xFF in its first byte
// and zeros in the rest. Masks are spelled as addresses too: bytes("ffff::") is a mask of the
// first 16 bits.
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

// Source and source mask are all zero, and a group and mask of ff00:: cover the whole IPv6
// multicast range. The compid of 3 is what the hardware records carry in place of a source
// address. No bridge handle is set here, which one test relies on.
srv_l2ip6mcroute_st any_source_route() {
  srv_l2ip6mcroute_st route(
      {.bridge_id = 7, .src_addr = {}, .src_mask = {}, .grp_addr = bytes("ff00::"), .grp_mask = bytes("ff00::")});
  route.vsi.set(70);
  route.compid.set(3);
  route.egress_mcid.set(7150);
  return route;
}

// Two NPUs are the least that lets a test fail one and use the other as the control: per_npu()
// then shows the failure beside a success.
class Snooping : public OnBothGenerations {
 protected:
  Card card{{.npus = 2, .generation = generation()}};
};

// The functions of the journal's calls on one NPU, in order.
std::vector<std::string> calls_on(const std::vector<asic::JournalEntry>& journal, uint32_t npu) {
  std::vector<std::string> functions;
  for (const asic::JournalEntry& entry : journal) {
    // A call without an "npu" argument gives a null pointer here and is left out, so it can't
    // disturb the exact lists that the tests compare with.
    const asic::Value* unit = entry.arguments.find("npu");
    if (unit != nullptr && unit->number() == npu) functions.emplace_back(entry.function);
  }
  return functions;
}

// The text has to match as a whole. Counting, rather than looking for one match, lets a test say
// that a message came from one NPU alone (1) or not at all (0).
size_t traced(const std::vector<services::Trace>& all, const std::string& text) {
  return std::ranges::count_if(all, [&](const services::Trace& trace) { return trace.text == text; });
}

// An IGMP route of a BVI on every NPU: its entry and EVPN twin towards the ingress group, both groups of kind 1, and
// both kinds of members; each NPU tells of its success, and NPU 0 alone of the create and the delete. The delete takes
// the BVI member out before the EVPN tunnels, and everything goes.
TEST_P(Snooping, AnIpv4RouteOfABviProgramsEveryNpuAndItsDeleteTakesItAllBack) {
  srv_l2ipmcroute_st route = ipv4_route(0xFFFFFFFF, 7100);
  route.is_bvi.set(1);
  calls();
  traces();
  ASSERT_EQ(card.create(route), result_ok);
  // The ingress group and the transaction id are not in the request; they are known only after the
  // create, from the stored object.
  const uint32_t fgid = card.stored(route).fgid;
  const uint32_t trans = card.stored(route).trans_id;
  for (const uint32_t npu : {0U, 1U}) {
    SCOPED_TRACE(npu);
    const Values entry = {{"source", 0x0A010101},
                          {"source_mask", 0xFFFFFFFF},
                          {"group", 0xE8010101},
                          {"group_mask", 0xFFFFFFFF},
                          {"mcid", fgid}};
    // ElementsAre with one matcher also proves that there is just one entry for VSI 70, so a route
    // written twice would fail here.
    EXPECT_THAT(hw::l2_ipv4_mc_route.entries_where(npu, {{"vsi", 70}}), ElementsAre(Has(entry)));
    EXPECT_THAT(hw::l2_ipv4_mc_evpn_route.entries_where(npu, {{"vsi", 70}}), ElementsAre(Has(entry)));
    EXPECT_TRUE(hw::ingress_mcid.contains(npu, {fgid}));
    EXPECT_TRUE(hw::egress_mcid.contains(npu, {7100}));
    // The two kinds of members hang on different groups: the EVPN tunnels on the egress MCID 7100,
    // the BVI's recycle LIF on the ingress group. Both name bridge 7.
    EXPECT_TRUE(hw::evpn_tunnel_member.contains(npu, {7100, 7}));
    EXPECT_THAT(hw::bvi_recycle_member.entries(npu),
                ElementsAre(Has({{"ingress_mcid", fgid}, {"bridge_id", 7}, {"flags", 1}})));
  }
  // Each also holds for an empty list, so this checks only the kind. That the groups were made at
  // all is proved by the table checks in the loop above.
  EXPECT_THAT(calls_to("dnx_ipmc_ingress_mc_id_create"), Each(Called("dnx_ipmc_ingress_mc_id_create", {{"kind", 1}})));
  const std::vector<services::Trace> created = traces();
  EXPECT_EQ(traced(created, "list member not changed"), 0);
  EXPECT_THAT(created, Contains(Traced("VOG_L2IPMCROUTE_EVENT__", {trans, 0, fgid, 7100, 7, 0x0A010101, 0xE8010101})));
  // The two events of this form differ only in their fourth number, the NPU: 0 here and 1 in the
  // one further down.
  EXPECT_THAT(created, Contains(Traced("VOG_L2IPMCROUTE_EVENT__", {trans, fgid, 7100, 0, 0x0A010101, 0xE8010101, 7})));
  EXPECT_EQ(traced(created, "route created"), 1);
  EXPECT_THAT(created, Contains(Traced("VOG_L2IPMCROUTE_EVENT__", {trans, fgid, 7100, 1, 0x0A010101, 0xE8010101, 7})));

  ASSERT_EQ(card.remove(route), result_ok);
  const std::vector<asic::JournalEntry> journal = calls();
  // The list is exact and in order: route entry and EVPN twin first, then the members, then the
  // ingress group, the statistics and the egress MCID. It can hold the delete's calls alone
  // because the reads before it emptied the journal of the create's.
  EXPECT_THAT(calls_on(journal, 1),
              ElementsAre("dnx_l2_ipmc_delete_ipv4_route", "dnx_l2_ipmc_evpn_add_del_modify_ipv4_route",
                          "dnxsdk_update_bvi_recycle_lif_to_mcolist", "dnxsdk_update_evpn_tunnel_lif_to_mcolist",
                          "bcm_multicast_destroy", "dnx_mcid_ing_egr_resource_stats_update", "dnx_ipmc_mc_id_delete"));
  // One SDK function adds, modifies and deletes the EVPN twin, so only the op tells that this call
  // was the delete.
  EXPECT_THAT(journal, Contains(Called("dnx_l2_ipmc_evpn_add_del_modify_ipv4_route", {{"op", 2}})));
  EXPECT_THAT(journal, Contains(Called("dnx_mcid_ing_egr_resource_stats_update",
                                       {{"operation", 2}, {"kind", 1}, {"ingress", 1}, {"count", 1}})));
  EXPECT_THAT(journal, Contains(Called("dnx_ipmc_mc_id_delete", {{"kind", 1}, {"ingress", 0}})));
  EXPECT_EQ(traced(traces(), "route deleted"), 1);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// One row of the failure table: the SDK function that fails on NPU 1, what is then left on that
// NPU, and the numbers of the error trace.
struct RouteFailure {
  std::string function;
  bool written;  // the route's entry is there
  bool members;  // its members are there
  std::string text;
  std::vector<uint64_t> traced;  // 0x7A45 stands for the transaction id, 0xF61D for the route's ingress group
};

// A create stops at a group that cannot be made; past that every step runs, and the route's own failure comes first.
TEST_P(Snooping, AnIpv4CreateAnswersTheFirstFailureOfAnNpuAndOnlyAGroupFailureStopsIt) {
  // The codes are narrowed to 32 bits before they are widened, because a negative code would
  // otherwise be sign-extended: BCM_E_INTERNAL is -1 and is expected as 0xFFFFFFFF, not as 64 set
  // bits.
  const uint64_t code = static_cast<uint32_t>(injected_failure);
  // The traces of a failed route write carry this raw BCM code, those of a failed group or member
  // the mapped one. The create itself answers the mapped code in both cases.
  const uint64_t rc = static_cast<uint32_t>(BCM_E_INTERNAL);
  // The numbers depend on a row's position, since row i uses egress MCID 7100 + i and group
  // 0xE8010101 + i: the second row expects 7101, the third 0xE8010103 and the fourth 0xE8010104. A
  // row put in between shifts the numbers of those after it.
  const std::vector<RouteFailure> cases = {
      {"dnx_ipmc_ingress_mc_id_create", false, false, "group not created", {1, 0x7A45, 0xF61D, 7, 7100, code, code}},
      {"dnx_ipmc_mc_id_create", false, false, "group not created", {1, 0x7A45, 0xF61D, 7, 7101, code, code}},
      {"dnx_l2_ipmc_add_ipv4_route", false, true, "route not written", {0x7A45, 1, 0x0A010101, 0xE8010103, 7, rc, rc}},
      {"dnx_l2_ipmc_evpn_add_del_modify_ipv4_route",
       true,
       true,
       "route not written",
       {0x7A45, 1, 0x0A010101, 0xE8010104, 7, rc, rc}},
      {"dnxsdk_update_evpn_tunnel_lif_to_mcolist",
       true,
       false,
       "list member not changed",
       {0x7A45, 1, 0xF61D, 1, code, code}},
      {"dnxsdk_update_bvi_recycle_lif_to_mcolist",
       true,
       false,
       "list member not changed",
       {0x7A45, 1, 0xF61D, 1, code, code}},
  };
  for (uint32_t i = 0; i < cases.size(); ++i) {
    const RouteFailure& failure = cases[i];
    SCOPED_TRACE(failure.function);
    const uint32_t egress_mcid = 7100 + i;
    srv_l2ipmcroute_st route = ipv4_route(0xFFFFFFFF, egress_mcid);
    route.grp_addr.set(0xE8010101 + i);
    route.is_bvi.set(1);
    inject({.function = failure.function, .npu = 1});
    traces();
    EXPECT_THAT(card.create(route).per_npu(), ElementsAre(result_ok, injected_failure));
    lift_faults();
    const uint32_t fgid = card.stored(route).fgid;
    std::vector<uint64_t> wanted = failure.traced;
    // The table is built before any create runs, so its two placeholders can be swapped for the
    // real ids only now.
    std::ranges::replace(wanted, 0x7A45, card.stored(route).trans_id);
    std::ranges::replace(wanted, 0xF61D, fgid);
    EXPECT_THAT(traces(), Contains(Traced("VOG_L2IPMCROUTE_ERROR__", wanted)));
    // Routes of earlier rows stay on the card, so the entries are narrowed down to this route's
    // own ingress group.
    EXPECT_EQ(hw::l2_ipv4_mc_route.entries_where(1, {{"mcid", fgid}}).size(), failure.written ? 1U : 0U);
    const bool tunnels = hw::evpn_tunnel_member.contains(1, {egress_mcid, 7});
    const bool bvi = hw::bvi_recycle_member.contains(1, {fgid, 7});
    if (failure.members) {
      EXPECT_TRUE(tunnels && bvi);
    } else {
      // It is enough that one kind is missing. A group failure leaves neither, but a failed tunnel
      // step does not keep the BVI step from running, and the other way round.
      EXPECT_FALSE(tunnels && bvi);
    }
    // NPU 0 met no fault and has to be complete in every row, also where NPU 1 stopped at a group.
    EXPECT_TRUE(hw::bvi_recycle_member.contains(0, {fgid, 7}));
  }
}

// An IPv4 delete goes on past every failure and answers 0; only a delete without failures says so on NPU 0.
TEST_P(Snooping, AnIpv4DeleteGoesOnPastEachFailureAndAnswersSuccess) {
  const std::vector<std::string> functions = {"dnx_l2_ipmc_delete_ipv4_route",
                                              "dnx_l2_ipmc_evpn_add_del_modify_ipv4_route", "bcm_multicast_destroy",
                                              "dnx_ipmc_mc_id_delete"};
  for (uint32_t i = 0; i < functions.size(); ++i) {
    SCOPED_TRACE(functions[i]);
    // A failed delete can leave something behind, so every round takes an MCID and a group of its
    // own.
    srv_l2ipmcroute_st route = ipv4_route(0xFFFFFFFF, 7100 + i);
    route.grp_addr.set(0xE8010101 + i);
    route.is_bvi.set(1);
    ASSERT_EQ(card.create(route), result_ok);
    const uint32_t fgid = card.stored(route).fgid;
    inject({.function = functions[i], .npu = 0});
    traces();
    calls();
    EXPECT_EQ(card.remove(route), result_ok);
    lift_faults();
    // Seven is the full length of a BVI route's delete: two entries, two kinds of members, the
    // ingress group, the statistics and the egress MCID. A smaller count would mean that the
    // failure cut the delete short.
    EXPECT_EQ(calls_on(calls(), 0).size(), 7U);
    EXPECT_FALSE(hw::bvi_recycle_member.contains(0, {fgid, 7}));
    EXPECT_FALSE(hw::evpn_tunnel_member.contains(0, {7100 + i, 7}));
    // NPU 0 is the one that reports a delete, and it is also the one with the fault, so the
    // message must not appear at all.
    EXPECT_EQ(traced(traces(), "route deleted"), 0);
  }
}

// Adds the bridge that the link-local records of an any-source route need. Its flood MCID, 7000,
// is the group that those records point to.
class Ipv6Snooping : public Snooping {
 protected:
  Ipv6Snooping() {
    srv_l2bridge_st bridge({.bridge_id = 7});
    bridge.vsi.set(70);
    bridge.flood_mcid.set(7000);
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
    // GoogleTest does not allow that in a constructor.
    EXPECT_EQ(card.create(bridge), result_ok);
    bridge_handle = card.handle(bridge);
    // The baseline comes after the bridge, so that leftovers() can be empty while the bridge is
    // still there.
    card.mark_baseline();
  }

  // The handle is the route's link to the bridge: from there the create gets flood MCID 7000,
  // which is not among the route's own attributes.
  srv_l2ip6mcroute_st any_source_route_of_the_bridge() const {
    srv_l2ip6mcroute_st route = any_source_route();
    route.l2bridge_refhdl.set(bridge_handle);
    return route;
  }

  vog_hdl_t bridge_handle = 0;
};

// A route of any source for all groups floods the link-local groups to the bridge on the second generation; the
// first programs only its groups (of kind 2) and its members. A record that cannot be added takes back those added
// before it, and the delete takes the EVPN tunnels out before the BVI member.
TEST_P(Ipv6Snooping, AnAnySourceRouteFloodsTheLinkLocalGroupsAndAFailedRecordTakesBackTheOthers) {
  srv_l2ip6mcroute_st route = any_source_route_of_the_bridge();
  route.is_bvi.set(1);
  calls();
  ASSERT_EQ(card.create(route), result_ok);
  const uint32_t fgid = card.stored(route).fgid;
  EXPECT_THAT(calls_to("dnx_ipmc_mc_id_create"), Each(Called("dnx_ipmc_mc_id_create", {{"kind", 2}})));
  for (const uint32_t npu : {0U, 1U}) {
    if (generation() == 1) {
      EXPECT_THAT(hw::l2_ipv6_mc_route.entries(npu), IsEmpty());
    } else {
      // The record holds the compid, 3, where a source address would stand, and a source mask of 0
      // makes it match any source.
      EXPECT_THAT(
          hw::l2_ipv6_mc_route.entries_where(npu, {{"mc_ip6_addr", bytes("ff00::")}}),
          ElementsAre(Has({{"s_ip_addr", 3}, {"s_ip_mask", 0}, {"vid", 70}, {"group", fgid}, {"flags", 0x8020}})));
      // Two records share the address ff02:: and differ in their masks: one fixes the first 112
      // bits (ff02::0 to ff02::ffff), the other only the first 16 (all of ff02::). Both lead to
      // the bridge's flood MCID and not to the route's group.
      EXPECT_THAT(hw::l2_ipv6_mc_route.entries_where(npu, {{"mc_ip6_addr", bytes("ff02::")}}),
                  UnorderedElementsAre(Has({{"mc_ip6_mask", bytes("ffff:ffff:ffff:ffff:ffff:ffff:ffff:0")},
                                            {"s_ip_mask", 0},
                                            {"vid", 70},
                                            {"group", 7000},
                                            {"flags", 0x8020}}),
                                       Has({{"mc_ip6_mask", bytes("ffff::")}, {"group", 7000}})));
    }
    EXPECT_TRUE(hw::evpn_tunnel_member.contains(npu, {7150, 7}));
    EXPECT_TRUE(hw::bvi_recycle_member.contains(npu, {fgid, 7}));
  }
  calls();
  ASSERT_EQ(card.remove(route), result_ok);
  const std::vector<std::string> removal = calls_on(calls(), 1);
  const auto tunnels = std::ranges::find(removal, "dnxsdk_update_evpn_tunnel_lif_to_mcolist");
  // A call that is missing is found at the end of the list, so a delete that never took out the
  // tunnels fails this comparison too.
  EXPECT_LT(tunnels - removal.begin(),
            std::ranges::find(removal, "dnxsdk_update_bvi_recycle_lif_to_mcolist") - removal.begin());
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // The first generation writes no records, so there is no bcm_ipmc_add that could fail.
  if (generation() == 1) return;
  const uint64_t code = static_cast<uint32_t>(injected_failure);
  // The route makes three records, and the fault hits the first, second or third add in turn. The
  // step is also the first number of the error trace.
  for (const uint64_t step : {1U, 2U, 3U}) {
    SCOPED_TRACE(step);
    inject({.function = "bcm_ipmc_add", .npu = 1, .nth = step});
    traces();
    EXPECT_THAT(card.create(route).per_npu(), ElementsAre(result_ok, injected_failure));
    lift_faults();
    EXPECT_THAT(hw::l2_ipv6_mc_route.entries(1), IsEmpty());
    // The taking back is per NPU: NPU 0 keeps its three records although the create failed on NPU
    // 1.
    EXPECT_EQ(hw::l2_ipv6_mc_route.entries(0).size(), 3U);
    const srv_l2ip6mcroute_st& stored = card.stored(route);
    const std::vector<services::Trace> seen = traces();
    EXPECT_THAT(seen,
                Contains(Traced("VOG_L2IP6MCROUTE_ERROR__", {step, 1, stored.trans_id, stored.fgid, 7, code, code})));
    EXPECT_EQ(traced(seen, "record not taken back"), 0) << "every record went back";
    // Clears what NPU 0 still holds, so that the next step starts without records and its count of
    // three is right again.
    card.remove(route);
  }
}

// A route of one source adds the compression of its source only when it says so, and its delete removes it under
// the same condition. A compression that cannot be added takes the route's record back.
TEST_P(Ipv6Snooping, ARouteOfOneSourceCompressesItOnlyWhenItSaysSo) {
  if (generation() != 2) GTEST_SKIP() << "the first generation writes no IPv6 route";
  srv_l2ip6mcroute_st route({.bridge_id = 7,
                             .src_addr = bytes("2001:db8::1"),
                             .src_mask = bytes("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
                             .grp_addr = bytes("ff0e::1"),
                             .grp_mask = bytes("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")});
  route.vsi.set(0x10046);  // only the low 16 bits are the VLAN
  route.compid.set(3);
  route.egress_mcid.set(7150);
  route.create_del_compid.set(0);
  ASSERT_EQ(card.create(route), result_ok);
  // 0x10046 is cut down to 0x46, which is 70. A route of one source matches the compid in full, so
  // the mask is 0xFFFF where an any-source route has 0.
  EXPECT_THAT(hw::l2_ipv6_mc_route.entries(0),
              ElementsAre(Has({{"s_ip_addr", 3}, {"s_ip_mask", 0xFFFF}, {"vid", 0x46}})));
  EXPECT_THAT(hw::source_compression.entries(0), IsEmpty());
  ASSERT_EQ(card.remove(route), result_ok);

  route.create_del_compid.set(1);
  ASSERT_EQ(card.create(route), result_ok);
  // The compression ties the short id 3 to the full 128-bit source, and the route's record refers
  // to the source by that id alone.
  EXPECT_THAT(hw::source_compression.entries(1),
              ElementsAre(Has({{"s_ip_addr", 3},
                               {"s_ip6_addr", bytes("2001:db8::1")},
                               {"s_ip6_mask", bytes("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")},
                               {"flags", 0x8000}})));
  ASSERT_EQ(card.remove(route), result_ok);
  EXPECT_THAT(hw::source_compression.entries(1), IsEmpty());

  inject({.function = "bcm_ipmc_config_add", .npu = 1});
  traces();
  EXPECT_THAT(card.create(route).per_npu(), ElementsAre(result_ok, injected_failure));
  lift_faults();
  EXPECT_THAT(hw::l2_ipv6_mc_route.entries(1), IsEmpty());
  const uint64_t code = static_cast<uint32_t>(injected_failure);
  const srv_l2ip6mcroute_st& stored = card.stored(route);
  // The trace gives the compression the step number 4, after the numbers 1 to 3 that the records
  // use.
  EXPECT_THAT(traces(),
              Contains(Traced("VOG_L2IP6MCROUTE_ERROR__", {4, 1, stored.trans_id, stored.fgid, 7, code, code})));
  card.remove(route);

  // A delete leaves the compression to a replacing route that would not add it again.
  ASSERT_EQ(card.create(route), result_ok);
  // The stored route says 1 and the request says 0. The request decides: the record goes and the
  // compression stays on both NPUs.
  srv_l2ip6mcroute_st request = route;
  request.create_del_compid.set(0);
  ASSERT_EQ(card.remove(request), result_ok);
  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_THAT(hw::l2_ipv6_mc_route.entries(npu), IsEmpty()) << npu;
    EXPECT_EQ(hw::source_compression.entries(npu).size(), 1U) << npu;
  }
}

// An IPv6 delete goes on past its failures and answers them together.
TEST_P(Ipv6Snooping, AnIpv6DeleteGoesOnPastItsFailuresAndAnswersThem) {
  srv_l2ip6mcroute_st route = any_source_route_of_the_bridge();
  ASSERT_EQ(card.create(route), result_ok);
  const uint32_t fgid = card.stored(route).fgid;
  inject({.function = "dnx_ipmc_mc_id_delete", .npu = 1, .result = BCM_E_NOT_FOUND});
  inject({.function = "bcm_multicast_destroy", .npu = 1, .result = BCM_E_PARAM});
  calls();
  traces();
  // The failures of one NPU are joined by a bitwise or, so the answer may equal neither code. The
  // IPv4 delete answers success in the same situation.
  const tuk_gulvatno wanted = code_of(BCM_E_NOT_FOUND) | code_of(BCM_E_PARAM);
  EXPECT_THAT(card.remove(route).per_npu(), ElementsAre(result_ok, wanted));
  lift_faults();
  EXPECT_THAT(calls_on(calls(), 1), Contains("dnx_ipmc_mc_id_delete"));
  const std::vector<services::Trace> seen = traces();
  const uint64_t param = static_cast<uint32_t>(code_of(BCM_E_PARAM));
  const uint64_t not_found = static_cast<uint32_t>(code_of(BCM_E_NOT_FOUND));
  // Compares the numbers through a matcher instead of a fixed list, so that a caller can leave the
  // second one open with _.
  const auto error = [](const char* text, const testing::Matcher<const std::vector<uint64_t>&>& numbers) {
    return AllOf(Field(&services::Trace::point, "VOG_L2IP6MCROUTE_ERROR__"), Field(&services::Trace::text, text),
                 Field(&services::Trace::numbers, numbers));
  };
  EXPECT_THAT(seen, Contains(error("ingress group not destroyed", ElementsAre(1, _, fgid, 7, 3, param, param))));
  EXPECT_THAT(seen, Contains(error("egress MCID not deleted", ElementsAre(1, _, fgid, 7, 7150, not_found, not_found))));
  EXPECT_EQ(traced(seen, "route deleted"), 1) << "NPU 0 had no failure";
  EXPECT_THAT(hw::evpn_tunnel_member.entries(1), IsEmpty());
  EXPECT_THAT(hw::l2_ipv6_mc_route.entries(1), IsEmpty());
}

// A record that cannot be removed is the NPU's answer; the delete still takes out the other records and the groups.
TEST_P(Ipv6Snooping, ARecordThatCannotBeRemovedIsAnsweredAndTheRestGoes) {
  if (generation() != 2) GTEST_SKIP() << "the first generation writes no IPv6 route";
  srv_l2ip6mcroute_st route = any_source_route_of_the_bridge();
  ASSERT_EQ(card.create(route), result_ok);
  const uint32_t fgid = card.stored(route).fgid;
  // Only the second removal on NPU 1 fails. The single record left there afterwards is the
  // link-local one with the 112-bit mask, which shows that the removal went on to the third.
  inject({.function = "bcm_ipmc_remove", .npu = 1, .nth = 2, .result = BCM_E_PARAM});
  traces();
  EXPECT_THAT(card.remove(route).per_npu(), ElementsAre(result_ok, code_of(BCM_E_PARAM)));
  lift_faults();
  EXPECT_THAT(hw::l2_ipv6_mc_route.entries(0), IsEmpty());
  EXPECT_THAT(hw::l2_ipv6_mc_route.entries(1),
              ElementsAre(Has({{"mc_ip6_mask", bytes("ffff:ffff:ffff:ffff:ffff:ffff:ffff:0")}})));
  EXPECT_FALSE(hw::ingress_mcid.contains(1, {fgid}));
  EXPECT_FALSE(hw::egress_mcid.contains(1, {7150}));
  const uint64_t param = static_cast<uint32_t>(code_of(BCM_E_PARAM));
  EXPECT_THAT(traces(), Contains(AllOf(Field(&services::Trace::text, "record not removed"),
                                       Field(&services::Trace::numbers, ElementsAre(1, _, fgid, 7, 3, param, param)))));
}

ON_BOTH_GENERATIONS(Ipv6Snooping);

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
  // The old MCID goes even when the new one could not be made, so after this failure NPU 1 has
  // neither 7400 nor 7500.
  EXPECT_FALSE(hw::egress_mcid.contains(1, {7400}));
  lift_faults();

  // An IPv6 route moves its members the same way.
  srv_l2ip6mcroute_st ipv6 = any_source_route();
  // This fixture has no bridge, and the second generation refuses an any-source route without one.
  // A source address takes the route out of that case, although its mask is still zero.
  ipv6.src_addr.set(bytes("2001:db8::1"));
  ipv6.create_del_compid.set(0);
  ASSERT_EQ(card.create(ipv6), result_ok);
  ipv6.egress_mcid.set(7250);
  EXPECT_EQ(card.update(ipv6), result_ok);
  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_FALSE(hw::egress_mcid.contains(npu, {7150})) << npu;
    EXPECT_TRUE(hw::egress_mcid.contains(npu, {7250})) << npu;
    EXPECT_TRUE(hw::evpn_tunnel_member.contains(npu, {7250, 7})) << npu;
    EXPECT_FALSE(hw::evpn_tunnel_member.contains(npu, {7150, 7})) << npu;
  }
}

// The BVI member follows the route's flag. Every step of an update is tried, and a failed one is the NPU's answer.
TEST_P(Snooping, AnUpdateMovesTheBviMemberWithItsFlagAndAnswersAFailedStep) {
  srv_l2ipmcroute_st route = ipv4_route(0xFFFFFFFF, 7100);
  ASSERT_EQ(card.create(route), result_ok);
  const uint32_t fgid = card.stored(route).fgid;
  route.is_bvi.set(1);
  traces();
  ASSERT_EQ(card.update(route), result_ok);
  EXPECT_TRUE(hw::bvi_recycle_member.contains(0, {fgid, 7}));
  EXPECT_TRUE(hw::bvi_recycle_member.contains(1, {fgid, 7}));
  // The numbers show the change: the BVI flag goes from 0 to 1, while the egress MCID is 7100
  // before and after.
  EXPECT_THAT(traces(),
              Contains(Traced("VOG_L2IPMCROUTE_EVENT__", {card.stored(route).trans_id, fgid, 7, 0, 1, 7100, 7100})));
  route.is_bvi.set(0);
  inject({.function = "dnxsdk_update_bvi_recycle_lif_to_mcolist", .npu = 0, .result = BCM_E_NOT_FOUND});
  EXPECT_THAT(card.update(route).per_npu(), ElementsAre(code_of(BCM_E_NOT_FOUND), result_ok));
  lift_faults();
  EXPECT_THAT(hw::bvi_recycle_member.entries(1), IsEmpty());

  // Changes the MCID and the BVI flag in one update, so that a fault in the tunnel step has later
  // work it could wrongly hold up.
  srv_l2ipmcroute_st moved = ipv4_route(0xFFFFFFFF, 7400);
  moved.is_bvi.set(1);
  inject({.function = "dnxsdk_update_evpn_tunnel_lif_to_mcolist", .npu = 1});
  EXPECT_THAT(card.update(moved).per_npu(), ElementsAre(result_ok, injected_failure));
  lift_faults();
  EXPECT_TRUE(hw::bvi_recycle_member.contains(1, {fgid, 7}));
  // The tunnels did reach 7400 on NPU 1, so the failed call was not the one that adds them, and
  // the update went on after it.
  EXPECT_TRUE(hw::evpn_tunnel_member.contains(1, {7400, 7}));
  EXPECT_TRUE(hw::egress_mcid.contains(1, {7400}));
  EXPECT_FALSE(hw::egress_mcid.contains(1, {7100}));

  // A route without an egress MCID has no EVPN tunnels to move.
  calls();
  ASSERT_EQ(card.update(ipv4_route(0xFFFFFFFF, 0)), result_ok);
  // The route goes from 7400 to 0, so one call per NPU takes the tunnels out of 7400, and no
  // second one adds them to MCID 0.
  EXPECT_THAT(calls_to("dnxsdk_update_evpn_tunnel_lif_to_mcolist"),
              ElementsAre(Called("dnxsdk_update_evpn_tunnel_lif_to_mcolist", {{"npu", 0}, {"op", 0}}),
                          Called("dnxsdk_update_evpn_tunnel_lif_to_mcolist", {{"npu", 1}, {"op", 0}})));
}

// A route without one of the attributes that its create needs is refused before anything is programmed, with a
// trace of which it has.
TEST_P(Snooping, ARouteWithoutARequiredAttributeIsRefusedBeforeAnythingIsProgrammed) {
  srv_l2ipmcroute_st ipv4 = ipv4_route(0xFFFFFFFF, 7100);
  ipv4.vsi.clear();
  srv_l2ip6mcroute_st ipv6 = any_source_route();
  ipv6.compid.clear();
  calls();
  traces();
  EXPECT_THAT(card.create(ipv4).per_npu(), ElementsAre(result_invalid_argument, result_invalid_argument));
  EXPECT_THAT(card.create(ipv6).per_npu(), ElementsAre(result_invalid_argument, result_invalid_argument));
  const std::vector<asic::JournalEntry> journal = calls();
  EXPECT_THAT(journal, Not(Contains(Called("dnx_ipmc_ingress_mc_id_create"))));
  EXPECT_THAT(journal, Not(Contains(Called("dnx_ipmc_mc_id_create"))));
  const std::vector<services::Trace> seen = traces();
  // The 0 marks the missing attribute: it stands in the third place for the VSI here, and in the
  // last for the compid in the IPv6 trace.
  EXPECT_THAT(seen, Contains(Traced("VOG_L2IPMCROUTE_ERROR__", {card.stored(ipv4).trans_id, 1, 0, 1, 1})));
  EXPECT_THAT(seen, Contains(Traced("VOG_L2IP6MCROUTE_ERROR__", {card.stored(ipv6).trans_id, 1, 1, 1, 0})));
}

// The link-local records need the bridge; without one, the create refuses and the delete leaves them out.
TEST_P(Snooping, AnAnySourceIpv6RouteWithoutABridgeIsRefusedWhereItNeedsOne) {
  // The first generation writes no link-local records and so has no use for the bridge; there the
  // same route is accepted.
  const tuk_gulvatno wanted = generation() == 2 ? result_invalid_argument : result_ok;
  EXPECT_EQ(card.create(any_source_route()), wanted);
  EXPECT_THAT(hw::l2_ipv6_mc_route.entries(0), IsEmpty());
  // The answers are not checked. What counts is that neither a delete after a refused create nor a
  // second delete leaves anything on the card.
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
  // Nothing has emptied the journal since the test began, so this covers both creates and both
  // deletes.
  EXPECT_THAT(calls_to("dnxsdk_update_bvi_recycle_lif_to_mcolist"), IsEmpty());
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(Snooping, AMeshGroupTellsEachNpuWhetherItAndOthersHaveMembers) {
  srv_meshmc_st group({.mcid = 7300});
  group.identity.set(1);
  group.npu_member_mask.set(0b01);
  ASSERT_EQ(card.create(group), result_ok);
  // With mask 0b01 the member is on NPU 0, so NPU 0 sees a local member and no others, and NPU 1
  // the reverse. With 0b11, further down, NPU 0 has both flags set.
  EXPECT_THAT(hw::mesh_group.entries(0), ElementsAre(Has({{"reserved", 0}, {"local", 1}, {"others", 0}})));
  EXPECT_THAT(hw::mesh_group.entries(1), ElementsAre(Has({{"local", 0}, {"others", 1}})));

  group.npu_member_mask.set(0);
  ASSERT_EQ(card.update(group), result_ok);
  // A mask without members removes the group's entry instead of writing one with both flags at 0.
  EXPECT_THAT(hw::mesh_group.entries(0), IsEmpty());

  // A new identity needs its change flag; refused, the update programs nothing.
  group.identity.set(2);
  group.npu_member_mask.set(0b11);
  traces();
  EXPECT_EQ(card.update(group), result_object_exists);
  EXPECT_THAT(hw::mesh_group.entries(0), IsEmpty());
  // The refused update still has a stored transaction id, and the trace names it.
  const uint32_t trans = card.stored(group).trans_id;
  EXPECT_THAT(traces(), Contains(Traced("VOG_MESHMC_ERROR__", {0, 7300, 2, trans})));
  group.identity_change.set(1);
  ASSERT_EQ(card.update(group), result_ok);
  EXPECT_THAT(hw::mesh_group.entries(0), ElementsAre(Has({{"local", 1}, {"others", 1}})));

  // A failure is traced with its code twice, and answered by all but the delete.
  inject({.function = "dnx_meshmc_setup_mesh", .from_then_on = true});
  const tuk_gulvatno code = tuk_table_bcm_error_to_gulvatno(BCM_E_INTERNAL);
  // Identity 2 is in place by now, so the update needs no change flag and gets as far as the
  // failing call.
  group.identity_change.set(0);
  EXPECT_EQ(card.update(group), code);
  EXPECT_THAT(traces(),
              Contains(Traced("VOG_MESHMC_ERROR__", {0, 7300, 0b11, card.stored(group).trans_id, code, code})));
  EXPECT_EQ(card.remove(srv_meshmc_st({.mcid = 7300})), result_ok);
}

TEST_P(Snooping, AListMemberWithoutAnAttributeIsRefusedAndAGetterLeavesItsOutputAlone) {
  srv_l2mcolist_member_t member{};
  member.is_set_npu_id = 1;
  // Any value but 0 would do: it shows that the first getter wrote nothing, while the second
  // replaces it with the member's NPU id, 0.
  uint32_t out = 77;
  EXPECT_EQ(srv_l2mcolist_dynamic_attr_get_o_intf(&member, &out), 11);
  EXPECT_EQ(out, 77);
  EXPECT_EQ(srv_l2mcolist_dynamic_attr_get_npu_id(&member, &out), result_ok);
  EXPECT_EQ(out, 0);

  srv_l2mcolist_st list({.mcid = 7100});
  // One member, so every list below holds one element. The 11 given as o_port is a port number and
  // has nothing to do with the 11 that the create answers for the missing attribute.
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
