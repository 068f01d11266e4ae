/*
 * Drives IPv4 and IPv6 routes that carry their own FECs through create, update and remove on a
 * test card, and checks the leaves, the result and state of each NPU, and the messages to the
 * operator. Later tests cover the flags that place a route in a hardware table, where values kept
 * for the process make the order of steps matter, and the shared blocks that count routes by
 * prefix length. Reading calls, messages or traces also empties them, so a bare read discards what
 * came earlier.
 */
#include "asic/routes.h"

#include <numeric>

#include <arpa/inet.h>

#include "framework/notifications.h"
#include "rdesc/hw_prog_status_rdesc.h"
#include "routing/route_leaf.h"
#include "sdk/trap.h"
#include "support/card_test.h"
#include "support/punt.h"
#include "tables/global.h"
#include "tables/ip6route.h"
#include "tables/iproute.h"

namespace {

using testing::StartsWith;

constexpr int uplink = 77;

// The mask starts from 64-bit ones, so that length 0 can shift by 32 within the width of the type;
// htonl then takes the low 32 bits. Length 8 shifts by 24 and leaves 0xFF000000, put in network
// order. The length must lie between 0 and 32.
srv_iproute_st route4(const char* address, int length, int destination = uplink) {
  srv_iproute_st route({.vrf = 1, .address = ipv4(address), .mask = htonl(~uint64_t{0} << (32 - length))});
  route.nh_fec.set(destination);
  return route;
}

srv_ip6route_st route6(const char* address, const char* mask, int destination = uplink) {
  srv_ip6route_st route({.vrf = 1, .address = ipv6(address), .mask = ipv6(mask)});
  route.nh_fec.set(destination);
  return route;
}

// Sets the local flag and, as the local FEC, that of trap entry 2 on NPU 0 for the route's own
// family. With is_local false the FEC is still set, so the two forms of a route differ by the flag
// alone.
template <class Route>
Route local(Route route, bool is_local = true) {
  route.is_local.set(is_local);
  route.local_fec.set(dnxsdk_trap_ip_cache_trap_fec_fetch(0, 2, std::is_same_v<Route, srv_ip6route_st>));
  return route;
}

class Routes : public OnBothGenerations {
 protected:
  Routes() { create_punt_reasons(card); }

  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(Routes);

TEST_P(Routes, AreWrittenRewrittenFlushedAndRemovedOnEveryNpu) {
  const framework::Listening listening;
  srv_iproute_st route = route4("10.1.0.0", 16);
  route.object_id.set(42);
  route.out_label.set(16001);
  route.forward_class.set(3);
  route.route_class.set(9);
  route.leaf_attr_1.set(5);
  route.leaf_attr_2.set(6);
  ASSERT_EQ(card.create(route), result_ok);
  // The end of the batch flushes the routes, once on each of the two NPUs.
  card.end_batch();

  EXPECT_THAT(hw::ipv4_route.entries(1), ElementsAre(Has({{"vrf", 1},
                                                          {"address", 0x0A010000},
                                                          {"mask", 0xFFFF0000},
                                                          {"destination", uplink},
                                                          {"replace", 0},
                                                          {"flags", 0x100},
                                                          {"out_label", 16001},
                                                          {"forward_class", 3},
                                                          {"route_class", 9},
                                                          {"dest_compid", 0x3FFF},
                                                          {"attr_1", 5},
                                                          {"attr_2", 6}})));
  EXPECT_THAT(calls_to("dnxsdk_l3_route_flush"), SizeIs(2));
  EXPECT_EQ(framework::notifications().back().cookie, 42);

  // The alternate FEC 88 takes the place of nh_fec, which still holds 77. The cleared route class
  // must be written as 0, or the earlier 9 would linger in the leaf.
  route.is_alternate.set(true);
  route.alternate_fec.set(88);
  route.route_class.clear();
  ASSERT_EQ(card.update(route), result_ok);
  EXPECT_THAT(hw::ipv4_route.entries(0), ElementsAre(Has({{"destination", 88}, {"replace", 1}, {"route_class", 0}})));

  ASSERT_EQ(card.remove(route), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(Routes, FullTableOnOneNpuIsReportedAndALaterUpdateAddsTheRouteThere) {
  const srv_iproute_st route = route4("10.0.0.0", 8);
  // NPU 1 has no room, so the create fails there while NPU 0 gets its leaf. The route must stay in
  // its table in spite of the failure, because the later update starts from it.
  hw::ipv4_route.set_capacity(/*npu=*/1, 0);

  EXPECT_THAT(card.create(route).per_npu(), ElementsAre(result_ok, result_out_of_resource));
  EXPECT_THAT(
      messages(),
      ElementsAre(StartsWith(
          "IPv4 route 10.0.0.0/8 insert to hardware failed for NPU# 1, Error code - out_of_resource(0x4f9c2200),")));

  hw::ipv4_route.set_capacity(/*npu=*/1, 1);
  // Whether the update replaces is decided for each NPU: NPU 0 has the leaf and gets replace 1,
  // while NPU 1 has none yet and gets replace 0.
  ASSERT_EQ(card.update(route), result_ok);
  EXPECT_THAT(hw::ipv4_route.entries(0), ElementsAre(Has({{"replace", 1}})));
  EXPECT_THAT(hw::ipv4_route.entries(1), ElementsAre(Has({{"replace", 0}})));
  EXPECT_EQ(rdesc_hw_prog_status_rdesc_get_npu_cfg_state(card.stored(route).hw_prog_status_rdesc_id, 1), 0x11);
}

TEST_P(Routes, EachFaultPointFailsItsCallAndOnlyIpv4TakesAnInternalErrorForAFullTable) {
  const srv_iproute_st v4 = route4("10.0.0.0", 8);
  const srv_ip6route_st v6 = route6("2001:db8::", "ffff:ffff::");
  for (const char* point : {"IPV4_LEAF_CREATE_IPROUTE_CREATE", "IPV4_LEAF_CREATE_IPROUTE_UPDATE",
                            "IPV6_LEAF_CREATE_IP6ROUTE_CREATE", "ROUTE_FLUSH_IPROUTE_ASYNC_BATCH_END_NPU_CB"}) {
    inject({.point = point});
  }
  // For IPv6 it takes BCM_E_FULL to be reported as out_of_resource; the default failure comes back
  // unchanged from the IPv6 create below. The IPv4 calls turn even the default failure into
  // out_of_resource.
  inject({.point = "IPV6_LEAF_CREATE_IP6ROUTE_UPDATE", .result = BCM_E_FULL});

  EXPECT_EQ(card.create(v4), result_out_of_resource);
  EXPECT_EQ(card.update(v4), result_out_of_resource);
  EXPECT_EQ(card.create(v6), injected_failure);
  EXPECT_EQ(card.update(v6), result_out_of_resource);
  EXPECT_EQ(card.end_batch(), injected_failure);
  // IPv6 prints the code in decimal: 1335632384 is 0x4f9c2200, the same out_of_resource that the
  // IPv4 message prints in hexadecimal.
  EXPECT_THAT(
      messages().back(),
      StartsWith("IPv6 route 2001:0db8:0000:0000:0000:0000:0000:0000, mask ffff:ffff:0000:0000:0000:0000:0000:0000 "
                 "update to hardware failed in NPU# 0, Error code - out_of_resource(1335632384),"));

  // The IPv6 batch end has no fault point: the flush itself answers.
  ASSERT_EQ(card.update(v6), result_ok);
  inject({.function = "dnxsdk_l3_route_flush"});
  EXPECT_EQ(card.end_batch(), injected_failure);
}

TEST_P(Routes, RemovalByUpdateReportsAnAbsentLeafButADeleteDoesNot) {
  srv_iproute_st route = route4("10.0.0.0", 8);
  card.create(route);
  // Sub kind 21 makes the update delete the leaf and keep the route. The second such update finds
  // nothing to delete and reports that for both NPUs, worded as an update.
  route.update_sub_kind = 21;
  EXPECT_EQ(card.update(route), result_ok);
  EXPECT_EQ(card.update(route), result_hw_entry_not_found);
  EXPECT_THAT(messages(), ElementsAre(StartsWith("IPv4 route 10.0.0.0/8 update to hardware failed for NPU# 0, "),
                                      StartsWith("IPv4 route 10.0.0.0/8 update to hardware failed for NPU# 1, ")));
  srv_ip6route_st v6 = route6("2001:db8::", "ffff:ffff::");
  card.create(v6);
  v6.update_sub_kind = 21;
  EXPECT_EQ(card.update(v6), result_ok);
  EXPECT_EQ(card.update(v6), result_hw_entry_not_found);
  EXPECT_THAT(
      messages(),
      AllOf(SizeIs(2), Each(testing::HasSubstr("mask ffff:ffff:0000:0000:0000:0000:0000:0000 update to hardware"))));

  route.update_sub_kind = 20;
  EXPECT_EQ(card.update(route), result_ok);
  EXPECT_THAT(hw::ipv4_route.entries(0), ElementsAre(Has({{"replace", 0}})));

  // Takes the leaf from NPU 0 without the route's knowledge. The delete that follows must pass
  // over the absent leaf without a message.
  hw::ipv4_route.erase_where(/*npu=*/0, {});
  EXPECT_EQ(card.remove(route), result_ok);
  EXPECT_THAT(messages(), IsEmpty());
}

TEST_P(Routes, OnlyAFailedIpv6DeleteKeepsTheRoute) {
  const srv_iproute_st v4 = route4("10.0.0.0", 8);
  const srv_ip6route_st v6 = route6("2001:db8::", "ffff:ffff::");
  card.create(v4);
  card.create(v6);
  // From here on calls on NPU 1 fail, whichever function they go to, until the faults are lifted.
  inject({.npu = 1, .from_then_on = true});

  // The IPv4 delete fails on NPU 1 too and sends a message, but it answers ok. The two messages
  // counted below are therefore one from each family.
  EXPECT_EQ(card.remove(v4), result_ok);
  traces();
  EXPECT_EQ(card.remove(v6), injected_failure);
  EXPECT_THAT(messages(), SizeIs(2));
  EXPECT_NE(card.find(v6), nullptr);
  // The message is followed by the route, its address and mask words, and the code.
  EXPECT_THAT(traces(), ElementsAre(testing::Field(&services::Trace::point, "VOG_IP6ROUTE_ERROR__"),
                                    Traced("VOG_IP6ROUTE_ERROR__", {0x20010DB8, 0, 0, 0}),
                                    Traced("VOG_IP6ROUTE_ERROR__", {0xFFFFFFFF, 0, 0, 0}),
                                    Traced("VOG_IP6ROUTE_ERROR__", {static_cast<uint32_t>(injected_failure)})));

  // A leaf that is not there is no failure.
  lift_faults();
  hw::ipv6_route.erase_where(/*npu=*/1, {});
  EXPECT_EQ(card.remove(v6), result_ok);
  EXPECT_THAT(messages(), IsEmpty());
  EXPECT_EQ(card.find(v6), nullptr);
}

TEST_P(Routes, AnNpuThatLeavesTheMaskGivesUpItsLeafAndWritesItAfreshOnItsReturn) {
  srv_iproute_st route = route4("10.1.0.0", 16);
  ASSERT_EQ(card.create(route), result_ok);
  // Bit 0 stands for NPU 0. Clearing it withdraws the leaf there and sets that NPU's state to 0,
  // while NPU 1 stays in the mask and has its leaf replaced.
  route.obj_npu_mask = 0b10;
  EXPECT_EQ(card.update(route), result_ok);
  EXPECT_THAT(hw::ipv4_route.entries(0), IsEmpty());
  EXPECT_THAT(hw::ipv4_route.entries(1), ElementsAre(Has({{"replace", 1}})));
  EXPECT_EQ(rdesc_hw_prog_status_rdesc_get_npu_cfg_state(card.stored(route).hw_prog_status_rdesc_id, 0), 0);

  route.obj_npu_mask = 0b11;
  EXPECT_EQ(card.update(route), result_ok);
  EXPECT_THAT(hw::ipv4_route.entries(0), ElementsAre(Has({{"replace", 0}})));
  EXPECT_EQ(rdesc_hw_prog_status_rdesc_get_npu_cfg_state(card.stored(route).hw_prog_status_rdesc_id, 0), 0x11);

  ASSERT_EQ(card.remove(route), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The update of an NPU that leaves the mask answers what the delete answers: nothing for IPv4, the failure for IPv6.
TEST_P(Routes, AnNpuWhoseLeafCannotBeDeletedStaysInTheMaskUntilItIs) {
  srv_iproute_st route = route4("10.1.0.0", 16);
  ASSERT_EQ(card.create(route), result_ok);
  messages();
  // The delete on NPU 0 fails once. The mask kept with the route is then 0b11 and not the 0b10
  // asked for, so that the leaf still in hardware is not forgotten.
  inject({.function = "dnxsdk_l3_ipv4_leaf_delete", .npu = 0});
  route.obj_npu_mask = 0b10;
  EXPECT_EQ(card.update(route), result_ok);
  EXPECT_EQ(card.stored(route).obj_npu_mask, 0b11U);
  EXPECT_THAT(hw::ipv4_route.entries(0), SizeIs(1));
  EXPECT_THAT(messages(), ElementsAre(StartsWith("IPv4 route 10.1.0.0/16 delete from hardware failed for NPU# 0, "
                                                 "Error code - hw_internal_error(0x4f9c4100),")));

  // The same update is sent again. Bit 0 is still in the stored mask, so the delete is tried once
  // more, and now the mask shrinks to 0b10.
  EXPECT_EQ(card.update(route), result_ok);
  EXPECT_EQ(card.stored(route).obj_npu_mask, 0b10U);
  EXPECT_THAT(hw::ipv4_route.entries(0), IsEmpty());
  ASSERT_EQ(card.remove(route), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  srv_ip6route_st v6 = route6("2001:db8::", "ffff:ffff::");
  ASSERT_EQ(card.create(v6), result_ok);
  inject({.function = "dnxsdk_l3_ipv6_leaf_delete", .npu = 0});
  v6.obj_npu_mask = 0b10;
  EXPECT_EQ(card.update(v6), injected_failure);
  EXPECT_EQ(card.stored(v6).obj_npu_mask, 0b11U);
}

// A removal by update deletes the leaf with the route's destination and flags and counts as a delete; a re-add starts
// from an unprogrammed NPU, so a failed one leaves it so.
TEST_P(Routes, ARemovalByUpdateCountsAsADeleteAndAReAddStartsFromNothing) {
  srv_iproute_st route = route4("10.1.0.0", 16);
  route.is_alternate.set(true);
  route.alternate_fec.set(88);
  ASSERT_EQ(card.create(route), result_ok);
  const auto state = [&](uint32_t npu) {
    return rdesc_hw_prog_status_rdesc_get_npu_cfg_state(card.stored(route).hw_prog_status_rdesc_id, npu);
  };
  ASSERT_EQ(state(0), 1);
  calls();

  route.update_sub_kind = 21;
  traces();
  ASSERT_EQ(card.update(route), result_ok);
  EXPECT_THAT(traces(), Contains(testing::Field(&services::Trace::text, "route changes")).Times(1)) << "NPU 0 alone";
  // The delete names the destination the route really uses, the alternate FEC 88 and not nh_fec
  // 77, together with the table flag 0x100.
  EXPECT_THAT(calls_to("dnxsdk_l3_ipv4_leaf_delete"),
              ElementsAre(Called("dnxsdk_l3_ipv4_leaf_delete", {{"npu", 0},
                                                                {"address", 0x0A010000},
                                                                {"mask", 0xFFFF0000},
                                                                {"vrf", 1},
                                                                {"destination", 88},
                                                                {"reserved", 0},
                                                                {"flags", 0x100}}),
                          Called("dnxsdk_l3_ipv4_leaf_delete", {{"npu", 1}, {"destination", 88}, {"flags", 0x100}})));
  EXPECT_EQ(state(0), 0);
  EXPECT_THAT(hw::ipv4_route.entries(1), IsEmpty());

  route.update_sub_kind = 20;
  ASSERT_EQ(card.update(route), result_ok);
  EXPECT_EQ(state(0), 0x11);
  for (const uint32_t npu : {0U, 1U}) hw::ipv4_route.erase_where(npu, {});
  messages();
  inject({.function = "dnxsdk_l3_ipv4_leaf_create", .npu = 0});
  // Sub kind 20 is still set, so this is another re-add. NPU 0 stood at 0x11 after the first one
  // and falls to 0 when the new write fails; NPU 1 ends at 0x11.
  EXPECT_THAT(card.update(route).per_npu(), ElementsAre(result_out_of_resource, result_ok));
  EXPECT_EQ(state(0), 0);
  EXPECT_EQ(state(1), 0x11);
  EXPECT_THAT(messages(), ElementsAre(StartsWith("IPv4 route 10.1.0.0/16 update to hardware failed for NPU# 0, "
                                                 "Error code - out_of_resource(0x4f9c2200),")));
}

TEST_P(Routes, HoldACompressionIdExactlyWhileTheyAreLocal) {
  const auto toggle = [&](auto route) {
    const Values key{{"vrf", 1}, {"family", std::is_same_v<decltype(route), srv_ip6route_st> ? 1 : 0}};
    calls();
    card.create(local(route, false));
    for (const bool is_local : {true, true, false, true}) {
      ASSERT_EQ(card.update(local(route, is_local)), result_ok);
      EXPECT_EQ(card.stored(route).dest_compid != 0x3FFF, is_local);
      EXPECT_EQ(hw::dest_compids.in_use(), is_local ? 1 : 0);
    }
    route.local_fec.set(uplink);  // the flag alone does not make a route local
    card.update(route);
    EXPECT_EQ(hw::dest_compids.in_use(), 0);
    card.update(local(route));
    card.remove(route);
    EXPECT_THAT(card.leftovers(), IsEmpty());
    const auto journal = calls();
    // Three ids are taken: at the first local update, at the last one of the loop and at the local
    // update after it. Three are given back: at the non-local update, at the one with the plain
    // FEC and at the removal. The first match counts calls whatever their arguments and the second
    // those with the key, so equal counts mean that each call carried it.
    for (const char* function : {"dnx_dest_compid_alloc_compid", "dnx_dest_compid_delete_compid"}) {
      EXPECT_THAT(journal, Contains(Called(function, {})).Times(3));
      EXPECT_THAT(journal, Contains(Called(function, key)).Times(3));
    }
  };
  toggle(route4("10.0.0.1", 32));
  toggle(route6("2001:db8::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"));
}

TEST_P(Routes, ALocalRouteThatGetsNoCompressionIdIsNotCreated) {
  // The id is taken before a leaf is written, so the failure leaves the tables of NPU 0 empty.
  inject({.function = "dnx_dest_compid_alloc_compid"});
  EXPECT_EQ(card.create(local(route4("10.0.0.1", 32))), injected_failure);
  inject({.function = "dnx_dest_compid_alloc_compid"});
  EXPECT_EQ(card.create(local(route6("2001:db8::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"))), injected_failure);
  EXPECT_THAT(hw::ipv4_route.entries(0), IsEmpty());
  EXPECT_THAT(hw::ipv6_route.entries(0), IsEmpty());
}

TEST_P(Routes, BroadcastAndSpecialDestinationsHaveFixedCompressionIdsOnTheSecondGeneration) {
  // The broadcast route is not marked local, yet the second generation gives it the id 0x8004. On
  // the other generation it keeps 0x3FFF, which means no id.
  const srv_iproute_st broadcast = route4("255.255.255.255", 32);
  srv_ip6route_st special = local(route6("ff02::", "ffff::"));
  special.special_flags.set(1);
  card.create(broadcast);
  card.create(special);

  EXPECT_EQ(card.stored(broadcast).dest_compid, generation() == 2 ? 0x8004 : 0x3FFF);
  EXPECT_EQ(card.stored(special).dest_compid, generation() == 2 ? 11 : 13);
  EXPECT_EQ(card.stored(special).hw_route_flags, generation() == 2 ? 0x10100 : 0x100);
  // The fixed id 11 is not given back when its route goes. On the other generation the route holds
  // 13, which one delete call must return.
  card.remove(special);
  EXPECT_THAT(calls_to("dnx_dest_compid_delete_compid"), SizeIs(generation() == 2 ? 0 : 1));
}

// The first flag that is set chooses the destination, and the forward class comes from either byte.
TEST_P(Routes, AnIpv6LeafIsWrittenAndDeletedWithTheDestinationOfItsFirstFlag) {
  // The flags are tried in the order local, alternate, second FEC, with nh_fec when none is set:
  // {false, true, true} passes over 97 and takes 98. The forward class is written as 1 if either
  // byte is not zero, so 3 and 0 give 1, as do 0 and 6.
  const struct {
    bool is_local, is_alternate, uses_second_fec;
    uint8_t first, second;
    int destination, forward_class;
  } cases[] = {{true, true, true, 0, 0, 97, 0},
               {false, true, true, 3, 0, 98, 1},
               {false, false, true, 0, 6, 99, 1},
               {false, false, false, 3, 6, uplink, 1}};
  for (const auto& each : cases) {
    SCOPED_TRACE(&each - cases);
    srv_ip6route_st route = route6("2001:db8::", "ffff:ffff::");
    route.is_local.set(each.is_local);
    route.local_fec.set(97);
    route.is_alternate.set(each.is_alternate);
    route.alternate_fec.set(98);
    route.uses_second_fec.set(each.uses_second_fec);
    route.second_fec.set(99);
    route.forward_class.set(each.first);
    route.second_forward_class.set(each.second);
    route.out_label.set(16001);
    route.route_class.set(9);
    route.leaf_attr_1.set(5);
    route.leaf_attr_2.set(6);
    card.create(route);
    // The first case has the local flag, but its FEC 97 is not the trap FEC that local() uses, so
    // it holds no compression id and 0x3FFF is expected for it as well.
    EXPECT_THAT(hw::ipv6_route.entries(1), ElementsAre(Has({{"vrf", 1},
                                                            {"address", "2001:db8::"},
                                                            {"mask", "ffff:ffff::"},
                                                            {"destination", each.destination},
                                                            {"trap_code", 0},
                                                            {"replace", 0},
                                                            {"forward_class", each.forward_class},
                                                            {"route_class", 9},
                                                            {"dest_compid", 0x3FFF},
                                                            {"out_label", 16001},
                                                            {"attr_1", 5},
                                                            {"attr_2", 6}})));
    route.route_class.clear();
    card.update(route);
    EXPECT_THAT(hw::ipv6_route.entries(0), ElementsAre(Has({{"route_class", 0}, {"replace", 1}})));

    // The delete must arrive at the same destination as the create, by the same order of flags.
    calls();
    card.remove(route);
    EXPECT_THAT(calls_to("dnxsdk_l3_ipv6_leaf_delete"),
                ElementsAre(Called("dnxsdk_l3_ipv6_leaf_delete",
                                   {{"npu", 0}, {"vrf", 1}, {"destination", each.destination}, {"reserved", 0}}),
                            Called("dnxsdk_l3_ipv6_leaf_delete", {{"npu", 1}, {"destination", each.destination}})));
  }
}

// Both the new and the old object lose them.
TEST(RouteFlags, OnlyLength20LosesItsTwoFlagsInBothObjects) {
  Card card;
  for (const auto& [length, flags] : {std::pair{19, 0xC100}, {20, 0x100}, {21, 0xC100}, {32, 0xC100}}) {
    srv_iproute_st route = route4("10.0.0.0", length);
    srv_iproute_st old = route;
    // The bits 0x80 and 0x40 tell the two objects apart, so copying one over the other would be
    // noticed. Length 20 loses the bits of 0xC000: 0xC180 becomes 0x180 and 0xC040 becomes 0x40.
    // For 19, 21 and 32 both values stay as they are.
    route.hw_route_flags.set(0xC180);
    old.hw_route_flags.set(0xC040);
    EXPECT_EQ(srv_iproute_pre_db_update(&route, &old), result_ok);
    EXPECT_EQ(route.hw_route_flags, flags | 0x80) << length;
    EXPECT_EQ(old.hw_route_flags, (flags & ~0x100) | 0x40) << length;
  }
}

TEST_P(Routes, OnlyLength20LosesItsTwoFlagsInAnUpdate) {
  for (const auto& [length, flags] : {std::pair{20, 0x100}, {21, 0xC100}}) {
    srv_iproute_st route = route4("10.0.0.0", length);
    card.create(route);
    route.hw_route_flags.set(0xC100);
    card.update(route);
    EXPECT_EQ(card.stored(route).hw_route_flags, flags);
  }
}

TEST(RouteTables, Ipv4FollowsTheCardAndTheSettings) {
  Card card;
  struct Case {
    int length, external_tcam, tcam_type, workaround, scale_mode;
    uint32_t table, table_when_lsr_optimized;
  };
  // The last two columns are the flags before and after the settings object is created. A /32
  // under the workaround, the second case, gets 0x100 at first and 0x80 afterwards. In scale mode
  // a /24 moves to 0x80 while a /25 stays at 0x100.
  const Case cases[] = {
      {32, 0, 0, 0, 0, 0x80, 0x80}, {32, 0, 0, 1, 0, 0x100, 0x80}, {24, 0, 0, 0, 0, 0x100, 0x100},
      {24, 0, 0, 0, 1, 0x80, 0x80}, {24, 0, 0, 1, 1, 0x100, 0x80}, {25, 0, 0, 0, 1, 0x100, 0x100},
      {32, 1, 2, 0, 0, 0x40, 0x80}, {32, 1, 1, 0, 0, 0x80, 0x80},  {24, 1, 3, 0, 1, 0x40, 0x40},
  };
  EXPECT_EQ(G_mpls_push_bgp_sr_lsr_optimized, 0U);
  // The pass with false must come first: creating the settings object raises the global from 0 to
  // 2, and nothing here brings it back.
  for (const bool lsr_optimized : {false, true}) {
    srv_global_st settings({.npu_id = 0});
    settings.custom_mpls_push_label_lsr_optimized.set(1);
    settings.custom_bgp_label_lsr_optimized.set(2);
    if (lsr_optimized) card.create(settings);
    for (const Case& each : cases) {
      // These four values are followed from one route to the next, so they must be set before the
      // create.
      setting::external_tcam.set(each.external_tcam);
      setting::tcam_type.set(each.tcam_type);
      setting::mac_learn_workaround.set(each.workaround);
      setting::lem_scale_mode.set(each.scale_mode);
      const srv_iproute_st route = route4("10.0.0.0", each.length);
      card.create(route);
      EXPECT_EQ(card.stored(route).hw_route_flags, lsr_optimized ? each.table_when_lsr_optimized : each.table)
          << &each - cases;
      card.remove(route);
    }
  }
  EXPECT_EQ(G_mpls_push_bgp_sr_lsr_optimized, 2U);

  // The settings are read once for the process: a later change of them places no route otherwise.
  srv_global_st changed({.npu_id = 0});
  changed.custom_mpls_push_label_lsr_optimized.set(0);
  ASSERT_EQ(card.update(changed), result_ok);
  setting::external_tcam.set(0);
  setting::mac_learn_workaround.set(1);
  // In the second case above, a /32 under the workaround gets 0x100 without the optimisation and
  // 0x80 with it. Getting 0x80 here means that updating the settings object to 0 has not undone
  // the optimisation.
  const srv_iproute_st host = route4("10.0.0.0", 32);
  card.create(host);
  EXPECT_EQ(card.stored(host).hw_route_flags, 0x80U);
}

struct Ipv6TableCase {
  CardConfig card;
  uint32_t table;  // of a prefix that the host table could take
};
// GoogleTest prints a parameter it has no printer for as raw bytes; this empty overload keeps them
// out of the output.
void PrintTo(const Ipv6TableCase&, std::ostream*) {}
using Ipv6RouteTable = testing::TestWithParam<Ipv6TableCase>;
// An external TCAM of type 2 gives 0x40, except on generation 1, where the flag stays 0x80. An
// external TCAM with neither that type nor tcam_holds_ipv6 gives 0x100, the same as the workaround
// property.
INSTANTIATE_TEST_SUITE_P(
    Cards, Ipv6RouteTable,
    testing::Values(Ipv6TableCase{{}, 0x80},
                    Ipv6TableCase{{.soc_properties = {{"custom_feature_opportunistic_mac_learn_war", 1}}}, 0x100},
                    Ipv6TableCase{{.generation = 1, .settings = {{"external_tcam", 1}, {"tcam_type", 2}}}, 0x80},
                    Ipv6TableCase{{.settings = {{"external_tcam", 1}, {"tcam_type", 2}}}, 0x40},
                    Ipv6TableCase{{.settings = {{"external_tcam", 1}, {"tcam_holds_ipv6", 1}}}, 0x40},
                    Ipv6TableCase{{.settings = {{"external_tcam", 1}}}, 0x100}));

TEST_P(Ipv6RouteTable, FollowsTheCard) {
  // The settings go in with the card and so are in force before the first route, which is when the
  // choice is read.
  const Card card(GetParam().card);
  const srv_ip6route_st route = route6("2001:db8::", "ffff:ffff:ffff::");
  card.create(route);
  EXPECT_EQ(card.stored(route).hw_route_flags, GetParam().table);
}

// What the IPv6 choice depends on is read by the first route and kept for the life of the process.
TEST(RouteTables, Ipv6KeepsTheCardAsItsFirstRouteFoundIt) {
  const Card card;
  const srv_ip6route_st first = route6("2001:db8::", "ffff:ffff:ffff::");
  card.create(first);
  // A card that starts with these two values gives 0x40, as one of the cases above shows. The
  // second route still gets 0x80, because the first one has already fixed the choice.
  setting::external_tcam.set(1);
  setting::tcam_type.set(2);
  const srv_ip6route_st second = route6("2001:db9::", "ffff:ffff:ffff::");
  card.create(second);
  EXPECT_EQ(card.stored(first).hw_route_flags, 0x80);
  EXPECT_EQ(card.stored(second).hw_route_flags, 0x80);
}

TEST(RouteCounts, SharedBlockHoldsTheRpfPropertiesAndCountsByPrefixLength) {
  const Card card({.soc_properties = {{"custom_feature_ext_ip4_uc_rpf_fwd_prefix_enable", 1},
                                      {"custom_feature_ext_ip4_uc_rpf_fwd_prefix_len32", 7}}});
  void* block = nullptr;
  uint32_t size = 0;
  // A failed allocation must leave the size at 0, and a later call must still be able to succeed.
  inject({.function = "vog_shm_calloc"});
  EXPECT_EQ(srv_iproute_specific_init(&block, &size), result_alloc_failed);
  EXPECT_EQ(size, 0);
  ASSERT_EQ(srv_iproute_specific_init(&block, &size), result_ok);

  srv_iproute_st route = route4("10.0.0.0", 24);
  for (const uint8_t table_op : {1, 1, 4, 1, 2}) {
    route.table_op = table_op;
    srv_iproute_specific_access_fn(block, &route);
  }
  // Nothing is counted without a block or a route.
  srv_iproute_specific_access_fn(nullptr, &route);
  srv_iproute_specific_access_fn(block, nullptr);
  const std::span words(static_cast<const uint32_t*>(block), size / 4);
  // Of the 67 words, 1 to 33 count the lengths 0 to 32. The per-length property values start at
  // word 34, so the 7 given for length 32 is in word 66, the last one.
  EXPECT_EQ(words.size(), 67);
  EXPECT_EQ(words[1 + 24], 2);
  EXPECT_EQ(words[34 + 32], 7);

  // The IPv6 block counts by the length of the mask, and nothing without a block or a route either.
  void* ipv6_block = nullptr;
  uint32_t ipv6_size = 0;
  ASSERT_EQ(srv_ip6route_specific_init(&ipv6_block, &ipv6_size), result_ok);
  srv_ip6route_st v6 = route6("2001:db8::", "ffff:ffff:ffff::");
  for (const uint8_t table_op : {1, 1, 4, 1, 2}) {
    v6.table_op = table_op;
    srv_ip6route_specific_access_fn(ipv6_block, &v6);
  }
  srv_ip6route_specific_access_fn(nullptr, &v6);
  srv_ip6route_specific_access_fn(ipv6_block, nullptr);
  const std::span ipv6_words(static_cast<const uint32_t*>(ipv6_block), ipv6_size / 4);
  EXPECT_EQ(ipv6_words.size(), 259);
  // A mask of 48 bits is counted in word 49, and there too the operations leave 2. The sum over
  // the whole block is also 2, so no other length was counted.
  EXPECT_EQ(ipv6_words[1 + 48], 2);
  EXPECT_EQ(std::accumulate(ipv6_words.begin(), ipv6_words.end(), 0U), 2);
}

}  // namespace
