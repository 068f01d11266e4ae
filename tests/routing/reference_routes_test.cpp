/*
 * Puts routes that point at a next object through create, update and remove on a test card, and
 * compares the leaves, compression ids, SDK calls and messages that result. A route's key is a
 * fixed address with a length or mask, so building the same key again is enough to look up or
 * remove the stored route. The fixture takes its five exception next hops as the baseline for
 * leftovers. Reading calls, messages or traces also empties them, so a bare read before a step
 * discards what came earlier.
 */
#include <numeric>
#include <span>

#include "asic/routes.h"
#include "routing/reference_route.h"
#include "sdk/routes.h"
#include "sdk/trap.h"
#include "support/card_test.h"
#include "support/punt.h"
#include "tables/exceptionnh.h"
#include "tables/ip6rte.h"
#include "tables/iprte.h"

namespace {

using testing::MatchesRegex;

// The address is fixed, so route4(24) and route4(32) are two routes of one address, which the
// tests of shared compression ids rely on. No next object is set.
srv_iprte_st route4(uint8_t length = 24) {
  return srv_iprte_st({.vrf = 1, .ip_addr = ipv4("10.0.0.0"), .prefix_len = length});
}

srv_ip6rte_st route6(const char* mask = "ffff:ffff::") {
  return srv_ip6rte_st({.vrf = 1, .ip6_addr = ipv6("2001:db8::"), .ip6_mask = ipv6(mask)});
}

class ReferenceRoutes : public OnBothGenerations {
 protected:
  // The card member is declared further down but is already built when this body runs. The
  // baseline is marked after the next hops exist, so that leftovers() reports just what a test
  // adds.
  ReferenceRoutes() {
    create_punt_reasons(card);
    for (uint8_t type = 1; type <= 5; ++type) card.create(srv_exceptionnh_st({.exception_type = type}));
    card.mark_baseline();
  }

  // Works on a copy, so the caller's route keeps its own next object. The type must be one the
  // constructor created, 1 to 5.
  template <class Route>
  Route to_exception(Route route, uint8_t type) {
    route.next_obj.set(card.handle(srv_exceptionnh_st({.exception_type = type})));
    return route;
  }

  Card card{{.generation = generation(), .settings = {{"internet_optimized_mode", 1}}}};
};
ON_BOTH_GENERATIONS(ReferenceRoutes);

// Each update must replace the destination with the trap FEC of the new exception type. The
// families use separate entries: for {5, 2, 0} the IPv4 leaf on NPU 1 gets the FEC of entry 2 and
// the IPv6 leaf that of entry 0.
TEST_P(ReferenceRoutes, AnExceptionLeadsToTheFecOfItsTrap) {
  const struct {
    uint8_t type;
    uint32_t ipv4_entry;
    uint32_t ipv6_entry;
  } cases[] = {{5, 2, 0}, {2, 3, 3}, {3, 1, 1}, {4, 0, 0}, {1, 2, 2}};  // type 1 last: an id, once had, stays
  card.create(route4());
  card.create(route6());
  for (const auto& each : cases) {
    SCOPED_TRACE(int{each.type});
    ASSERT_EQ(card.update(to_exception(route4(), each.type)), result_ok);
    ASSERT_EQ(card.update(to_exception(route6(), each.type)), result_ok);
    EXPECT_THAT(hw::ipv4_route.entries(1),
                ElementsAre(Has({{"destination", dnxsdk_trap_ip_cache_trap_fec_fetch(1, each.ipv4_entry, false)},
                                 {"trap_code", 0},
                                 {"replace", 1}})));
    EXPECT_THAT(hw::ipv6_route.entries(1),
                ElementsAre(Has({{"destination", dnxsdk_trap_ip_cache_trap_fec_fetch(1, each.ipv6_entry, true)}})));
    // Of these types, 1 alone needs a compression id. The two routes have different addresses and
    // so take one id each.
    EXPECT_EQ(hw::dest_compids.in_use(), each.type == 1 ? 2 : 0);
    iprte_parse_rec_t parsed{};
    ASSERT_EQ(iprte_parse(&card.stored(route4()), &parsed, RouteParseMode::get), result_ok);
    EXPECT_EQ(parsed.next_obj_kind, RouteNextObject::exception);
    EXPECT_EQ(parsed.exception_type, each.type);
  }
}

TEST_P(ReferenceRoutes, ATrapWithoutAFecIsWrittenByItsCode) {
  constexpr uint32_t ipv4_local_reason = 165;
  // Gives the cached trap on NPU 1 a FEC id of 0. This comes before the create because the leaf is
  // built from the cache: without a FEC it gets destination 0 and the port 0x1234 as its trap
  // code.
  dnxsdk_trap_cache_fill(1, ipv4_local_reason, /*cpu_trap_port=*/0x1234, /*fec_id=*/0);
  card.create(to_exception(route4(), 1));
  EXPECT_THAT(hw::ipv4_route.entries(1), ElementsAre(Has({{"destination", 0}, {"trap_code", 0x1234}})));
}

// Each route carries the FECs 71, 72 and 73 at once, so the destination shows which one the kind
// picks. Kind 3 uses 73 when complete and otherwise the trap FEC of entry 3; kind 9 matches none
// and gives 0. The label is set on each route but is written for kind 1 alone, the others getting
// 0xFFFFFFFF.
TEST_P(ReferenceRoutes, TheKindOfNextObjectChoosesTheDestinationAndTheLabel) {
  const struct {
    uint32_t kind;
    bool complete;
    uint32_t destination;
    uint32_t label;
  } cases[] = {{1, true, 71, 16001},
               {2, true, 72, 0xFFFFFFFF},
               {3, true, 73, 0xFFFFFFFF},
               {3, false, dnxsdk_trap_ip_cache_trap_fec_fetch(0, 3, false), 0xFFFFFFFF},
               {9, true, 0, 0xFFFFFFFF}};
  for (const auto& each : cases) {
    srv_iprte_st route = route4();
    route.next_obj_type.set(each.kind);
    route.lspnh_fec_id.set(71);
    route.lspnh_out_label.set(16001);
    route.nhgroup_fec_id.set(72);
    route.ipllnh_fec_id.set(73);
    route.ipllnh_complete.set(each.complete);
    route.nhgroup_is_forward_class.set(each.kind == 2);
    card.create(route);
    EXPECT_THAT(
        hw::ipv4_route.entries(0),
        ElementsAre(
            Has({{"destination", each.destination}, {"out_label", each.label}, {"forward_class", each.kind == 2}})));
    card.remove(route);
  }
}

TEST_P(ReferenceRoutes, RoutesOfOneAddressShareACompressionIdWhicheverWayTheyCameToNeedIt) {
  const auto share = [&](auto first, auto second) {
    // The first route needs its id at creation. The second is created with type 4, which needs
    // none, and comes to need the id by an update.
    card.create(to_exception(first, 1));
    card.create(to_exception(second, 4));
    card.update(to_exception(second, 1));
    // The repeated update must not take further references; they would show below as a user count
    // that stays too high once the second route is gone.
    card.update(to_exception(second, 1));
    EXPECT_EQ(card.stored(second).dest_compid.get(), card.stored(first).dest_compid.get());

    // Two IPv6 routes hold four references before this and two after; for IPv4 it goes from two to
    // one. The id stays in use because the first route still refers to it.
    card.remove(second);
    EXPECT_EQ(hw::dest_compids.in_use(), 1);
    // An IPv6 route holds two references, whichever way it came to need the id.
    const int users = std::is_same_v<decltype(first), srv_ip6rte_st> ? 2 : 1;
    EXPECT_THAT(hw::compressed_address.entries(0), ElementsAre(Has({{"users", users}})));

    // A route that no longer needs its id keeps it until it goes.
    const uint16_t id = card.stored(first).dest_compid.get();
    calls();
    card.update(to_exception(first, 4));
    card.update(to_exception(first, 1));
    EXPECT_EQ(card.stored(first).dest_compid.get(), id);
    const auto journal = calls();
    EXPECT_THAT(journal, Contains(Called("dnx_dest_compid_alloc_compid", {})).Times(0));
    EXPECT_THAT(journal, Contains(Called("dnx_dest_compid_delete_compid", {})).Times(0));
    card.remove(first);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  };
  share(route4(24), route4(32));
  share(route6(), route6("ffff:ffff:ffff::"));
}

// An IPv6 route holds two references on its compression id, taken under the key made from its address and given back
// under the address itself; an IPv4 route holds one, under its address.
TEST_P(ReferenceRoutes, AnIpv6RouteHoldsTwoReferencesOnItsCompressionIdAndAnIpv4RouteOne) {
  // The key has the bytes of each 32-bit word reversed: 2001:0db8 is 20 01 0d b8, which turns into
  // b8 0d 01 20, or b80d:120.
  const Values ipv6_key{{"destination", ipv6("b80d:120::")}, {"vrf", 1}, {"family", 1}};
  const Values ipv6_address{{"destination", ipv6("2001:db8::")}, {"vrf", 1}, {"family", 1}};
  const Values ipv4_address{{"destination", ipv4_host("10.0.0.0")}, {"vrf", 1}, {"family", 0}};

  calls();
  card.create(to_exception(route6(), 1));
  card.create(to_exception(route4(), 1));
  // The card has two NPUs, yet the number of calls follows the references and not the NPUs: two
  // for the IPv6 route and one for the IPv4 route, in the order of the creates.
  EXPECT_THAT(
      calls_to("dnx_dest_compid_alloc_compid"),
      ElementsAre(Called("dnx_dest_compid_alloc_compid", ipv6_key), Called("dnx_dest_compid_alloc_compid", ipv6_key),
                  Called("dnx_dest_compid_alloc_compid", ipv4_address)));
  EXPECT_THAT(hw::compressed_address.entries(0),
              testing::UnorderedElementsAre(Has({{"vrf", 1}, {"users", 2}}), Has({{"vrf", 1}, {"users", 1}})));
  for (const uint32_t npu : {0, 1}) {
    EXPECT_THAT(hw::ipv6_route.entries(npu),
                ElementsAre(Has({{"dest_compid", card.stored(route6()).dest_compid.get()}})));
    EXPECT_THAT(hw::ipv4_route.entries(npu),
                ElementsAre(Has({{"dest_compid", card.stored(route4()).dest_compid.get()}})));
  }

  // Both routes already hold an id and still need it, so these updates must not ask for another.
  card.update(to_exception(route6(), 1));
  card.update(to_exception(route4(), 1));
  EXPECT_THAT(calls_to("dnx_dest_compid_alloc_compid"), IsEmpty());

  card.remove(route6());
  card.remove(route4());
  EXPECT_THAT(calls_to("dnx_dest_compid_delete_compid"),
              ElementsAre(Called("dnx_dest_compid_delete_compid", ipv6_address),
                          Called("dnx_dest_compid_delete_compid", ipv6_address),
                          Called("dnx_dest_compid_delete_compid", ipv4_address)));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(ReferenceRoutes, ACompressionIdThatCannotBeHadFailsTheCreateOrTheUpdate) {
  inject({.function = "dnx_dest_compid_alloc_compid"});
  EXPECT_EQ(card.create(to_exception(route4(), 1)), injected_failure);
  inject({.function = "dnx_dest_compid_alloc_compid"});
  EXPECT_EQ(card.create(to_exception(route6(), 1)), injected_failure);
  // The id is obtained before the leaf is written, so a failure leaves no leaf behind.
  EXPECT_THAT(hw::ipv4_route.entries(0), IsEmpty());
  EXPECT_THAT(hw::ipv6_route.entries(0), IsEmpty());

  // Type 4 needs no id, so the update to type 1 is the first step to ask for one. When that fails,
  // the stored route still has 0x3FFF, the value of a route without an id.
  ASSERT_EQ(card.create(to_exception(route4(16), 4)), result_ok);
  inject({.function = "dnx_dest_compid_alloc_compid"});
  EXPECT_EQ(card.update(to_exception(route4(16), 1)), injected_failure);
  EXPECT_EQ(card.stored(route4(16)).dest_compid.get(), 0x3FFF);
}

// The mask is as many leading ones as the length: 20 leaves 12 host bits and gives 0xFFFFF000. The
// flag follows no threshold: with the fixture's internet_optimized_mode, 20, 23 and 24 give 0x80,
// while 19 and 22 next to them, and also 0 and 32, give 0x100.
TEST_P(ReferenceRoutes, ThePrefixLengthGivesTheMaskAndTheHardwareTable) {
  const struct {
    uint8_t length;
    uint32_t mask;
    uint32_t flags;
  } cases[] = {{0, 0, 0x100},          {19, 0xFFFFE000, 0x100}, {20, 0xFFFFF000, 0x80}, {22, 0xFFFFFC00, 0x100},
               {23, 0xFFFFFE00, 0x80}, {24, 0xFFFFFF00, 0x80},  {32, 0xFFFFFFFF, 0x100}};
  for (const auto& each : cases) {
    card.create(route4(each.length));
    EXPECT_THAT(hw::ipv4_route.entries(0), ElementsAre(Has({{"mask", each.mask}, {"flags", each.flags}})));
    card.remove(route4(each.length));
  }

  // A length of 33 is refused. The route is removed all the same, after which nothing may remain,
  // not even an id for exception type 1.
  EXPECT_EQ(card.create(to_exception(route4(33), 1)), result_invalid_argument);
  card.remove(route4(33));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(ReferenceRoutes, AnUpdateRemovesTheLeafOrAddsItAgainAsItsSubKindSays) {
  card.create(to_exception(route4(), 4));
  card.create(to_exception(route6(), 4));
  // A removal takes no compression id, whatever the next object now needs.
  srv_iprte_st v4 = to_exception(route4(), 1);
  srv_ip6rte_st v6 = to_exception(route6(), 1);
  // Sub kind 21 makes the update delete the leaf while the route stays in its table. The same
  // update moves the next object to type 1, which would otherwise call for an id.
  v4.update_sub_kind = v6.update_sub_kind = 21;
  calls();
  ASSERT_EQ(card.update(v4), result_ok);
  ASSERT_EQ(card.update(v6), result_ok);
  EXPECT_THAT(hw::ipv4_route.entries(1), IsEmpty());
  EXPECT_THAT(hw::ipv6_route.entries(1), IsEmpty());
  const auto journal = calls();
  EXPECT_THAT(journal, Contains(Called("dnx_dest_compid_alloc_compid", {})).Times(0));
  EXPECT_THAT(journal, Contains(Called("dnxsdk_l3_ipv4_leaf_delete",
                                       {{"npu", 1}, {"destination", 0}, {"reserved", 0}, {"flags", 0x80}})));

  // Removing it again fails, and is told as an update.
  EXPECT_EQ(card.update(v4), code_of(BCM_E_NOT_FOUND));
  EXPECT_THAT(messages(), Contains(MatchesRegex("IPv4 route 10.0.0.0/24 update to hardware failed for NPU# 1, .*")));

  // A re-add writes the leaf afresh.
  v4.update_sub_kind = v6.update_sub_kind = 20;
  ASSERT_EQ(card.update(v4), result_ok);
  ASSERT_EQ(card.update(v6), result_ok);
  EXPECT_THAT(hw::ipv4_route.entries(1), ElementsAre(Has({{"replace", 0}})));
  EXPECT_THAT(hw::ipv6_route.entries(1), ElementsAre(Has({{"replace", 0}})));

  // A delete does not look at the next object.
  calls();
  card.remove(v4);
  card.remove(v6);
  const auto deletes = calls();
  EXPECT_THAT(deletes, Contains(Called("dnxsdk_l3_ipv4_leaf_delete", {{"destination", 0}, {"flags", 0x80}})).Times(2));
  EXPECT_THAT(deletes, Contains(Called("dnxsdk_l3_ipv6_leaf_delete", {{"destination", 0}, {"reserved", 0}})).Times(2));
}

TEST_P(ReferenceRoutes, OnlyLength20LosesItsTwoFlagsInAnUpdate) {
  // The two flags are the bits of 0xC000. Length 20 is updated with 0xC081 and stores 0x81, while
  // length 21 is updated with 0xC101 and keeps it whole.
  for (const auto& [length, flags] : {std::pair{20, 0x81}, {21, 0xC101}}) {
    srv_iprte_st route = route4(length);
    card.create(route);
    route.hw_route_flags.set(flags | 0xC000);  // bit 0 stays on every length
    card.update(route);
    EXPECT_EQ(card.stored(route).hw_route_flags, flags) << length;
  }
}

// Each table keeps its own block: IPv4 counts by the prefix length, IPv6 by the length of the mask.
TEST(ReferenceRouteCounts, EachSharedBlockCountsInsertsAndDeletesByPrefixLength) {
  const Card card;
  void* ipv4_block = nullptr;
  void* ipv6_block = nullptr;
  uint32_t ipv4_size = 0;
  uint32_t ipv6_size = 0;
  ASSERT_EQ(srv_iprte_specific_init(&ipv4_block, &ipv4_size), result_ok);
  ASSERT_EQ(srv_ip6rte_specific_init(&ipv6_block, &ipv6_size), result_ok);

  srv_iprte_st v4 = route4(24);
  srv_ip6rte_st v6 = route6("ffff:ffff:ffff::");
  // Operation 1 counts up, 2 counts down and 4 leaves the count alone: 1 + 1 + 0 + 1 - 1 = 2.
  for (const uint8_t table_op : {1, 1, 4, 1, 2}) {
    v4.table_op = v6.table_op = table_op;
    srv_iprte_specific_access_fn(ipv4_block, &v4);
    srv_ip6rte_specific_access_fn(ipv6_block, &v6);
  }
  srv_iprte_specific_access_fn(nullptr, &v4);
  srv_ip6rte_specific_access_fn(ipv6_block, nullptr);
  // Host routes of both families are counted as well.
  srv_iprte_st host4 = route4(32);
  srv_ip6rte_st host6 = route6("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
  host4.table_op = host6.table_op = 1;
  srv_iprte_specific_access_fn(ipv4_block, &host4);
  srv_ip6rte_specific_access_fn(ipv6_block, &host6);

  // The sizes are in bytes, four to a word. The count of a length is at word 1 + length, so an
  // IPv4 host route is counted in word 33 and an IPv6 one in word 129.
  const std::span ipv4_words(static_cast<const uint32_t*>(ipv4_block), ipv4_size / 4);
  const std::span ipv6_words(static_cast<const uint32_t*>(ipv6_block), ipv6_size / 4);
  ASSERT_EQ(ipv4_words.size(), 67);
  ASSERT_EQ(ipv6_words.size(), 259);
  EXPECT_EQ(std::accumulate(ipv4_words.begin(), ipv4_words.end(), 0U), 3);
  EXPECT_EQ(ipv4_words[1 + 24], 2);
  EXPECT_EQ(ipv4_words[1 + 32], 1);
  EXPECT_EQ(std::accumulate(ipv6_words.begin(), ipv6_words.end(), 0U), 3);
  EXPECT_EQ(ipv6_words[1 + 48], 2);
  EXPECT_EQ(ipv6_words[1 + 128], 1);
}

TEST_P(ReferenceRoutes, FailuresReachTheOperatorAndAnAbsentLeafIsOne) {
  inject({.function = "dnxsdk_l3_ipv4_leaf_create", .npu = 1});
  EXPECT_THAT(card.create(to_exception(route4(), 4)).per_npu(), ElementsAre(result_ok, injected_failure));
  // The message of an insert ends with the transaction id of the object the route points at, here
  // the exception next hop of type 4.
  const std::string parent = std::to_string(card.stored(srv_exceptionnh_st({.exception_type = 4})).trans_id);
  EXPECT_THAT(messages(),
              ElementsAre(MatchesRegex("IPv4 route 10.0.0.0/24 insert .* NPU# 1, .*,[0-9]+,parent," + parent)));
  EXPECT_THAT(traces(), Contains(testing::Field(&services::Trace::point, "VOG_IPRTE_ERROR__")).Times(1));

  // A route whose next object is not there names parent 0.
  srv_iprte_st unparented = route4(20);
  // Kind and FEC are set by hand and next_obj is left empty, so there is no object whose
  // transaction id could be named.
  unparented.next_obj_type.set(2);
  unparented.nhgroup_fec_id.set(72);
  inject({.function = "dnxsdk_l3_ipv4_leaf_create", .npu = 1});
  EXPECT_THAT(card.create(unparented).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(messages(), ElementsAre(MatchesRegex("IPv4 route 10.0.0.0/20 insert .* NPU# 1, .*,[0-9]+,parent,0")));
  card.remove(unparented);
  messages();
  traces();

  // A failed update or delete is told to the operator, without a trace.
  const srv_iprte_st shorter = to_exception(route4(16), 4);
  ASSERT_EQ(card.create(shorter), result_ok);
  // An update rewrites its leaf through the SDK's create call, so that is where the fault has to
  // be set.
  inject({.function = "dnxsdk_l3_ipv4_leaf_create", .npu = 1});
  EXPECT_THAT(card.update(shorter).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(messages(), ElementsAre(MatchesRegex("IPv4 route 10.0.0.0/16 update to hardware failed for NPU# 1, "
                                                   "Error code - .*\\(0x[0-9a-f]+\\),[0-9]+")));
  EXPECT_THAT(traces(), Contains(testing::Field(&services::Trace::point, "VOG_IPRTE_ERROR__")).Times(0));

  // Each word of an IPv6 field is held in host order, as the text prints it.
  inject({.function = "dnxsdk_l3_ipv6_leaf_create", .npu = 1});
  const srv_ip6rte_st longer = to_exception(route6("ffff:ffff:ffff::"), 4);
  EXPECT_THAT(card.create(longer).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_THAT(messages(), ElementsAre(MatchesRegex("IPv6 route 2001:0db8:0000:0000:0000:0000:0000:0000, mask "
                                                   "ffff:ffff:ffff:0000:0000:0000:0000:0000 insert to hardware failed "
                                                   "in NPU# 1, Error code - .*\\(-?[0-9]+\\),[0-9]+,parent," +
                                                   parent)));
  card.remove(longer);
  messages();

  srv_ip6rte_st route = to_exception(route6(), 4);
  card.create(route);
  route.update_sub_kind = 21;
  calls();
  EXPECT_EQ(card.update(route), result_ok);
  EXPECT_THAT(calls(), Contains(Called("dnxsdk_l3_ipv6_leaf_delete", {{"destination", 0}})));
  traces();
  // The earlier update took the leaf away, so the delete fails and sends a message, but the route
  // leaves its table all the same.
  EXPECT_EQ(card.remove(route6()), code_of(BCM_E_NOT_FOUND));
  EXPECT_THAT(messages(), Contains(MatchesRegex("IPv6 route 2001:0db8.* delete from hardware .*\\),[0-9]+")));
  EXPECT_THAT(traces(), Contains(testing::Field(&services::Trace::point, "VOG_IP6RTE_ERROR__")).Times(0));
  EXPECT_EQ(card.find(route6()), nullptr);
}

}  // namespace
