/*
 * Tests how the transmit statistics of an adjacency are keyed, created, moved between NPUs, read
 * and freed. Statistics objects are written directly through the card or by the tuk_ builders,
 * which take key, mask and encapsulation from a tunnel or next hop. Results are checked in the
 * stored object, in the hw::counter entries and in the journal of calls. In an object npu_mask is
 * what was asked for and npu_bitmap where counters exist, so the two differ after a failure. Other
 * tests drive counter descriptors, which hold the counters of both cores of an NPU.
 */
#include "stats/l3intftxstats.h"

#include <sys/time.h>

#include "asic/counters.h"
#include "asic/srm.h"
#include "common/objects.h"
#include "framework/statistics.h"
#include "rdesc/l3intftxstats_rdesc.h"
#include "services/clock.h"
#include "services/events.h"
#include "stats/l3intftxstats_server.h"
#include "stats/stats_collection.h"
#include "stats/stats_object.h"
#include "support/card_test.h"
#include "tables/iptunnelencap.h"
#include "tables/l3intf.h"
#include "tables/l3intftxstats.h"
#include "tables/macllnh.h"

namespace {

// Gives the time of day in milliseconds, to bracket the timestamp of a reading. The microseconds
// are cut, not rounded: 5 s and 678901 us give 5678.
uint64_t now_ms() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return now.tv_sec * uint64_t{1000} + now.tv_usec / 1000;
}

// Holds a card with interface 7, whose statistics core is 1. The baseline is marked after the
// interface is created, so leftovers() can come back empty while the interface is still there.
class AdjacencyStatistics : public OnBothGenerations {
 protected:
  AdjacencyStatistics() {
    srv_l3intf_st intf({.ifh = 7});
    intf.stats_on_core.set(1);
    card.create(intf);
    card.mark_baseline();
  }

  // EXPECT is used because the ASSERT macros return without a value and do not compile in a
  // function that returns one. Tests that check leftovers() free the descriptor first.
  static uint32_t new_descriptor() {
    uint32_t id = 0;
    EXPECT_EQ(rdesc_l3intftxstats_rdesc_alloc(&id, 1), result_ok);
    return id;
  }

  Card card{{.generation = generation()}};
};
ON_BOTH_GENERATIONS(AdjacencyStatistics);

TEST_P(AdjacencyStatistics, TheTypeFollowsFromTheProtocolsAndTheFlavour) {
  const bool gen1 = generation() == 1;
  // Each row gives proto, mpls_proto, is_ipv6 and flavour, then the expected type and support.
  // Rows marked gen1 keep their type on both generations but are supported on the first alone:
  // proto 0 without MPLS is type 13 on both, and supported on generation 1.
  const struct {
    uint8_t proto;
    int mpls_proto;
    int is_ipv6;
    int flavour;
    uint32_t type;
    bool supported;
  } cases[] = {{0, 0, 0, 0, 13, gen1}, {0, 3, 0, 1, 13, true}, {0, 1, 0, 0, 36, true}, {0, 9, 0, 0, 13, gen1},
               {1, 1, 1, 0, 15, gen1}, {1, 3, 1, 0, 42, true}, {1, 3, 1, 2, 46, true}, {2, 1, 0, 0, 35, true},
               {2, 1, 1, 0, 18, true}, {2, 2, 1, 0, 37, true}, {2, 3, 1, 1, 18, true}, {3, 0, 0, 1, 63, false},
               {0, 2, 0, 0, 38, true}, {0, 3, 1, 0, 41, true}, {1, 2, 0, 0, 39, true}, {2, 3, 0, 0, 40, true},
               {2, 4, 0, 0, 17, true}};
  for (const auto& each : cases) {
    // Both answers start from zero for each row, so a call that leaves one unwritten cannot pass
    // on the answer of the row before.
    uint32_t type = 0;
    uint32_t supported = 0;
    tuk_l3intftxstats_supported_nh(each.proto, each.mpls_proto, each.is_ipv6, static_cast<TxFlavour>(each.flavour),
                                   &type, &supported);
    EXPECT_EQ(type, each.type);
    EXPECT_EQ(supported, each.supported) << each.type;
  }
}

TEST_P(AdjacencyStatistics, ATunnelAddsItsNpusOneByOneAndItsDeleteFreesTheCounters) {
  srv_iptunnelencap_st tunnel({.ifh = 7});
  tunnel.dst_ipaddr.set(ipv4("192.0.2.1"));
  // The stored encapsulation below is 0x40000123: the low part 0x123 is kept and the leading 0xE
  // becomes 0x4. The tunnel handle test gets the same result from a plain 0x123, so the caller's
  // top bits do not show.
  tunnel.tunnel_id.set(0xE0000123);
  for (const uint32_t npu : {0, 1}) {
    tunnel.npu_id.set(npu);
    // With all_npus false the call counts on the tunnel's own NPU. The first round creates the
    // object with bitmap 0b01; the second finds it by the same key and adds NPU 1, which gives
    // 0b11.
    tuk_l3_intf_tx_stats_cre_upd(0, &tunnel, false, false, 1, 13, TxOwnerKind::ip_tunnel, false);
  }
  const srv_l3intftxstats_st& stats =
      card.stored(srv_l3intftxstats_st({.adjacency = {.intf = 7, .stats_type = 13, .nh_addr = ipv4("192.0.2.1")}}));
  EXPECT_EQ(stats.npu_bitmap.get(), 0b11);
  EXPECT_EQ(stats.gl_encap_id.get(), 0x40000123);
  EXPECT_EQ(stats.core.get(), 1);
  EXPECT_EQ(stats.is_bvi.get(), 0);

  // One delete frees the counters of both NPUs, although they joined in two calls. It is given the
  // type and owner kind of the create, so that it forms the same key.
  tuk_l3_intf_tx_stats_delete(13, &tunnel, false, TxOwnerKind::ip_tunnel, false);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An IPv6 tunnel is keyed by its IPv6 destination alone; the IP form of a tunnel by its type alone, for no NPU unless
// all are asked for (and, with no interface in its key, without a counting core).
TEST_P(AdjacencyStatistics, ATunnelIsKeyedByTheAddressOfItsFamilyOrInTheIpFormByItsTypeAlone) {
  // The tunnel carries addresses of both families. The object is found under a key without the
  // IPv4 address, so is_ipv6 decides which of the two goes into the key.
  srv_iptunnelencap_st tunnel({.ifh = 7});
  tunnel.dst_ipaddr.set(ipv4("192.0.2.1"));
  tunnel.dst_ip6addr.set(ipv6("2001:db8::1"));
  tunnel.tunnel_id.set(0x123);
  tunnel.npu_id.set(1);
  tuk_l3_intf_tx_stats_cre_upd(0, &tunnel, /*is_ipv6=*/true, false, 0, 15, TxOwnerKind::ip_tunnel, false);
  const srv_l3intftxstats_st ipv6_key({.adjacency = {.intf = 7, .stats_type = 15, .nh_addr6 = ipv6("2001:db8::1")}});
  EXPECT_EQ(card.stored(ipv6_key).npu_bitmap, 0b10);
  EXPECT_TRUE(card.stored(ipv6_key).bport_ifh.is_set()) << "a created object is of no bridge port";
  tuk_l3_intf_tx_stats_delete(15, &tunnel, /*is_ipv6=*/true, TxOwnerKind::ip_tunnel, false);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // The last argument of the builder selects the IP form. Interface 7 and both addresses then stay
  // out of the key, and the encapsulation is the first argument, 0x456, not the tunnel's own
  // 0x123.
  const srv_l3intftxstats_st by_type({.adjacency = {.stats_type = 17}});
  tuk_l3_intf_tx_stats_cre_upd(0x456, &tunnel, false, /*all_npus=*/false, 0, 17, TxOwnerKind::ip_tunnel, true);
  EXPECT_EQ(card.stored(by_type).gl_encap_id, 0x456);
  EXPECT_EQ(card.stored(by_type).npu_mask, 0);
  // Both writes form the same key, so without this removal the second would update an object of
  // mask 0 instead of creating one.
  card.remove(by_type);
  tuk_l3_intf_tx_stats_cre_upd(0x456, &tunnel, false, /*all_npus=*/true, 0, 17, TxOwnerKind::ip_tunnel, true);
  EXPECT_EQ(card.stored(by_type).npu_mask, 0b11);
  EXPECT_EQ(card.stored(by_type).npu_bitmap, 0);
  card.remove(by_type);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A MAC next hop that is no longer counted here loses its object.
TEST_P(AdjacencyStatistics, AMacNextHopThatIsNotLocalLosesItsObject) {
  srv_macllnh_st hop({.intf = 7, .mac_addr = mac("02:00:00:00:00:07")});
  hop.ll_npu_mask.set(0b01);
  hop.is_local.set(0);
  // This call differs from the next one in is_local alone, so the empty result is due to that flag
  // and not to the mask or the encapsulation.
  tuk_l3_intf_tx_stats_cre_upd(0x123, &hop, false, /*all_npus=*/true, 0, 17, TxOwnerKind::next_hop, false);
  EXPECT_THAT(card.leftovers(), IsEmpty()) << "nothing for a next hop counted elsewhere";

  hop.is_local.set(1);
  tuk_l3_intf_tx_stats_cre_upd(0x123, &hop, false, /*all_npus=*/true, 0, 17, TxOwnerKind::next_hop, false);
  const srv_l3intftxstats_st key({.adjacency = {.intf = 7, .stats_type = 17, .nh_mac_addr = hop.mac_addr}});
  ASSERT_NE(card.find(key), nullptr);
  hop.is_local.set(0);
  // The write finds the object of a hop that has stopped being local and deletes it; no call of
  // the delete builder is needed.
  tuk_l3_intf_tx_stats_cre_upd(0x123, &hop, false, /*all_npus=*/false, 0, 17, TxOwnerKind::next_hop, false);
  EXPECT_EQ(card.find(key), nullptr);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(AdjacencyStatistics, ATunnelHandleCountsOnBothCoresOfTheCardsNpus) {
  const TxTunnelOwner tunnel{.handle = 5, .npu_mask = 0, .encap_id = 0x123};
  // As the tunnel tables outside the library name the kind.
  const auto tunnel_handle = static_cast<TxOwnerKind>(2);
  tuk_l3_intf_tx_stats_cre_upd(0, &tunnel, false, /*all_npus=*/true, 0, 13, tunnel_handle, false);
  srv_l3intftxstats_st stats({.adjacency = {.stats_type = 13, .tunnel_handle = 5}});
  EXPECT_EQ(card.stored(stats).core.get(), 2);
  EXPECT_EQ(card.stored(stats).gl_encap_id, 0x40000123);

  calls();
  stats.recreate.set(true);
  card.update(stats);
  // Two calls are one for each of the two NPUs. A single call covers both cores, or there would be
  // four.
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_id_create"), SizeIs(2));
  EXPECT_EQ(card.stored(stats).recreate.get(), 0);
}

TEST_P(AdjacencyStatistics, OnlyType61NeedsNoEncapsulationAndGoesWithItsLastNpu) {
  const auto change = tuk_srv_l3intftxstats_cre_upd_del_npu;
  // The arguments are the interface, the NPU, the port stored in esem_gport, the type and whether
  // the NPU joins or leaves.
  change(7, 0, 100, 13, /*add=*/1);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // NPU 70 must leave nothing in the bitmap: the loop ends with 0b11, and the removal of NPU 0
  // after it leaves 0b10.
  for (const uint32_t npu : {0, 1, 70}) change(7, npu, 100 + npu, 61, /*add=*/1);
  change(7, 0, 0, 61, /*add=*/0);
  const srv_l3intftxstats_st& stats = card.stored(srv_l3intftxstats_st({.adjacency = {.intf = 7, .stats_type = 61}}));
  EXPECT_EQ(stats.npu_bitmap.get(), 0b10);
  EXPECT_EQ(stats.esem_gport[1], 101);

  // An NPU that joins makes the object one of no BVI.
  srv_l3intftxstats_st of_bvi({.adjacency = {.intf = 7, .stats_type = 61}});
  of_bvi.is_bvi.set(true);
  of_bvi.bport_ifh.set(9);
  // Marks the object as pending delete without deleting it, so the change below has to find it and
  // clear the mark. The BVI fields are non-zero for the same reason: their return to zero shows.
  of_bvi.is_delete_pending.set(true);
  card.update(of_bvi);
  change(7, 0, 102, 61, /*add=*/1);
  EXPECT_EQ(card.stored(of_bvi).npu_bitmap.get(), 0b11);
  EXPECT_EQ(card.stored(of_bvi).is_bvi.get(), 0);
  EXPECT_EQ(card.stored(of_bvi).bport_ifh.get(), 0);
  EXPECT_EQ(card.stored(of_bvi).is_delete_pending.get(), 0) << "the lookup found it";
  change(7, 0, 0, 61, /*add=*/0);

  change(7, 1, 0, 61, /*add=*/0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An object pending delete loses no NPU to a removal, which is only traced: its counters go with it.
TEST_P(AdjacencyStatistics, AnObjectPendingDeleteKeepsItsNpusUntilItGoes) {
  const auto change = tuk_srv_l3intftxstats_cre_upd_del_npu;
  for (const uint32_t npu : {0, 1}) change(7, npu, 100 + npu, 61, /*add=*/1);
  const srv_l3intftxstats_st key({.adjacency = {.intf = 7, .stats_type = 61}});
  // The walk holds the object, so the remove inside it leaves the object pending delete, and it
  // goes once the walk has ended.
  walk_objects<srv_l3intftxstats_st>([&](const srv_l3intftxstats_st*) {
    EXPECT_EQ(card.remove(key), result_ok);
    change(7, 0, 0, 61, /*add=*/0);
    // NPU 0 would have no counter here if the change had been followed.
    EXPECT_THAT(hw::counter.entries_where(0, {{"type", 61}}), SizeIs(1));
    return result_ok;
  });
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST_P(AdjacencyStatistics, TheCoreIsTheInterfacesStatisticsCoreWhenItIsOne) {
  // A statistics core of 2 is taken as it is. 3 is not a core, so the object gets 0; it does not
  // fall back on the interface's own core, which is 1 in both rows.
  const struct {
    uint8_t stats_on_core;
    uint8_t core;
  } cases[] = {{2, 2}, {3, 0}};
  uint32_t ifh = 20;
  for (const auto& each : cases) {
    srv_l3intf_st intf({.ifh = ++ifh});
    intf.stats_on_core.set(each.stats_on_core);
    intf.core.set(1);
    card.create(intf);
    srv_l3intftxstats_st stats({.adjacency = {.intf = ifh, .stats_type = 17}});
    stats.npu_mask.set(0b01);
    stats.npu_bitmap.set(0b10);  // the create counts afresh
    stats.gl_encap_id.set(0x123);
    ASSERT_EQ(card.create(stats), result_ok);
    EXPECT_EQ(card.stored(stats).core.get(), each.core) << int{each.stats_on_core};
    EXPECT_EQ(card.stored(stats).npu_bitmap, 0b01);
  }
}

// The first write reads the counters, so that what an NPU counted is kept when it leaves.
TEST_P(AdjacencyStatistics, AMacNextHopThatLeavesAnNpuHasItsCountersReadBeforeTheyGo) {
  srv_macllnh_st hop({.intf = 7, .mac_addr = mac("02:00:00:00:00:07")});
  hop.ll_npu_mask.set(0b11);
  hop.is_local.set(1);
  hop.is_bvi.set(1);
  tuk_l3_intf_tx_stats_cre_upd(0x123, &hop, false, /*all_npus=*/true, 0, 17, TxOwnerKind::next_hop, false);
  const srv_l3intftxstats_st key({.adjacency = {.intf = 7, .stats_type = 17, .nh_mac_addr = hop.mac_addr}});
  ASSERT_EQ(card.stored(key).npu_bitmap.get(), 0b11);
  EXPECT_EQ(card.stored(key).is_bvi.get(), 1) << "as its next hop says";
  calls();
  tuk_l3_intf_tx_stats_cre_upd(0x123, &hop, false, /*all_npus=*/false, 0, 17, TxOwnerKind::next_hop, false);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_update"), IsEmpty()) << "nothing is written while the NPUs stay";
  ASSERT_EQ(asic::add_traffic(hw::counter, 1, {{"type", 17}}, 5, 500), 1);
  srv_l3intftxstats_st marked(key.get_key());
  marked.is_delete_pending.set(true);
  marked.timestamp_updated.set(0);
  card.update(marked);
  EXPECT_EQ(card.stored(key).timestamp_updated.get(), 1) << "an update that reads nothing sets it";

  // Dropping NPU 1 takes two writes: the first reads its 5 packets and 500 bytes into the object,
  // the second follows the mask and frees the counter. In the other order, traffic since the last
  // reading would be lost.
  hop.ll_npu_mask.set(0b01);
  tuk_l3_intf_tx_stats_cre_upd(0x123, &hop, false, /*all_npus=*/false, 0, 17, TxOwnerKind::next_hop, false);
  EXPECT_EQ(card.stored(key).npu_bitmap.get(), 0b01);
  EXPECT_EQ(card.stored(key).packets[1], 5);
  EXPECT_EQ(card.stored(key).bytes[1], 500);
  EXPECT_EQ(card.stored(key).is_delete_pending.get(), 0) << "the lookup found it";
  EXPECT_EQ(card.stored(key).timestamp_updated.get(), 1) << "the second write reads nothing";
  EXPECT_THAT(hw::counter.entries_where(1, {{"type", 17}}), IsEmpty());

  tuk_l3_intf_tx_stats_delete(17, &hop, false, TxOwnerKind::next_hop, false);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// While a walk holds an adjacency's object that is being deleted, the next write finds it pending delete and
// creates it again over the old one. A create of a single writer's NPUs that fails goes on as an update, which
// counts again on the NPU that failed; a create for all NPUs does not.
TEST_P(AdjacencyStatistics, AFailedCreateOverAnObjectPendingDeleteGoesOnOnlyForTheWritersNpus) {
  const srv_l3intftxstats_st key({.adjacency = {.intf = 7, .stats_type = 17, .nh_mac_addr = mac("02:00:00:00:00:07")}});
  // Both rounds meet the same fault on NPU 1. For a single writer the failed create is followed by
  // an update that tries NPU 1 again, and 0b01 becomes 0b11. For all NPUs there is no second try
  // and 0b01 stays.
  for (const bool all_npus : {false, true}) {
    SCOPED_TRACE(all_npus);
    srv_macllnh_st hop({.intf = 7, .mac_addr = key.adjacency->nh_mac_addr});
    hop.ll_npu_mask.set(0b01);
    hop.is_local.set(1);
    tuk_l3_intf_tx_stats_cre_upd(0x123, &hop, false, /*all_npus=*/true, 0, 17, TxOwnerKind::next_hop, false);
    hop.ll_npu_mask.set(0b11);
    walk_objects<srv_l3intftxstats_st>([&](const srv_l3intftxstats_st*) {
      tuk_l3_intf_tx_stats_delete(17, &hop, false, TxOwnerKind::next_hop, false);
      // Without from_then_on the fault strikes once, which is what lets the second try on NPU 1
      // succeed.
      inject({.function = "srm_dnx_tuk_stats_id_create", .npu = 1});
      tuk_l3_intf_tx_stats_cre_upd(0x123, &hop, false, all_npus, 0, 17, TxOwnerKind::next_hop, false);
      return result_ok;
    });
    ASSERT_NE(card.find(key), nullptr) << "created again";
    EXPECT_EQ(card.stored(key).npu_bitmap.get(), all_npus ? 0b01 : 0b11);
    EXPECT_THAT(hw::counter.entries_where(1, {{"type", 17}}), SizeIs(all_npus ? 0 : 1));
    tuk_l3_intf_tx_stats_delete(17, &hop, false, TxOwnerKind::next_hop, false);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// A reading marks the object only when it brought new values.
TEST_P(AdjacencyStatistics, AReadingMarksOnlyNewValues) {
  srv_l3intftxstats_st stats({.adjacency = {.intf = 7, .stats_type = 17}});
  stats.npu_mask.set(0b01);
  stats.gl_encap_id.set(0x123);
  ASSERT_EQ(card.create(stats), result_ok);
  asic::add_traffic(hw::counter, 0, {{"type", 17}}, 3, 300);
  // The same request is sent twice. The first finds 3 packets and 300 bytes that the object does
  // not have yet; the second finds the counter unchanged, and the mark goes back to 0.
  srv_l3intftxstats_st reading(stats.get_key());
  reading.upd_hw.set(true);
  card.update(reading);
  EXPECT_EQ(card.stored(stats).timestamp_updated.get(), 1) << "new values";
  card.update(reading);
  EXPECT_EQ(card.stored(stats).timestamp_updated.get(), 0) << "nothing new";
}

// A pass of the collection thread only reads the counters; the NPUs follow the mask on the writers' updates.
TEST_P(AdjacencyStatistics, TheCollectionThreadReadsButLeavesTheNpusToTheWriters) {
  srv_l3intftxstats_st stats({.adjacency = {.intf = 7, .stats_type = 17, .nh_mac_addr = mac("02:00:00:00:00:07")}});
  stats.npu_mask.set(0b11);
  stats.gl_encap_id.set(0x123);
  // The fault leaves the object with mask 0b11 and bitmap 0b01, a gap that a writer's update would
  // close. The create is still answered with result_ok.
  inject({.function = "srm_dnx_tuk_stats_id_create", .npu = 1});
  ASSERT_EQ(card.create(stats), result_ok);
  ASSERT_EQ(card.stored(stats).npu_bitmap.get(), 0b01);
  asic::add_traffic(hw::counter, 0, {{"type", 17}}, 3, 300);

  vog_pd_invoke_stats_handler();
  // The timers must be armed before the clock moves; an advance made earlier could pass before the
  // thread waits for it, and the collection would not run.
  ASSERT_TRUE(services::wait_for_armed_timers(2));
  services::advance_clock(std::chrono::seconds(30));
  ASSERT_TRUE(services::wait_for_dispatches());
  EXPECT_EQ(card.stored(stats).packets[0], 3);
  EXPECT_EQ(card.stored(stats).npu_bitmap.get(), 0b01);
  EXPECT_THAT(hw::counter.entries_where(1, {{"type", 17}}), IsEmpty());

  // This update carries the key alone. The mask 0b11 kept in the object is followed now, and NPU 1
  // gets the counter it missed at the create.
  ASSERT_EQ(card.update(srv_l3intftxstats_st({stats.adjacency.get()})), result_ok);
  EXPECT_EQ(card.stored(stats).npu_bitmap.get(), 0b11);
  EXPECT_THAT(hw::counter.entries_where(1, {{"type", 17}}), SizeIs(1));
  card.shut_down();
}

// A counter that fails is traced with every member of the adjacency's key: addresses in halves, the MAC in one.
TEST_P(AdjacencyStatistics, ACounterThatFailsIsTracedWithTheAdjacencysKey) {
  srv_l3intftxstats_st stats({.adjacency = {.intf = 7,
                                            .stats_type = 17,
                                            .nh_addr = ipv4_host("192.0.2.1"),
                                            .nh_addr6 = ipv6("2001:db8::5"),
                                            .tunnel_handle = 0x55,
                                            .nh_mac_addr = mac("02:00:00:00:00:07")}});
  stats.npu_mask.set(0b11);
  stats.gl_encap_id.set(0x123);
  // The transaction id, then what the step names, the key, and the code.
  const auto naming = [](std::vector<uint64_t> numbers) {
    std::vector<testing::Matcher<uint64_t>> expected = {testing::_};
    numbers.insert(numbers.end(), {7, 17, 0xC0000201, 0x20010DB800000000, 5, 0x55, 0x020000000007, injected_failure});
    expected.insert(expected.end(), numbers.begin(), numbers.end());
    return AllOf(testing::Field(&services::Trace::point, "VOG_L3INTFTXSTATS_ERROR__"),
                 testing::Field(&services::Trace::numbers, testing::ElementsAreArray(expected)));
  };
  traces();
  inject({.function = "srm_dnx_tuk_stats_id_create", .npu = 1});
  // The create is answered with result_ok in spite of the fault, so the trace is what tells of it.
  // The failed reading further down is both traced and answered.
  ASSERT_EQ(card.create(stats), result_ok);
  EXPECT_THAT(traces(), Contains(naming({/*npu=*/1, /*type=*/17})));

  srv_l3intftxstats_st read(stats.get_key());
  read.upd_hw.set(1);
  inject({.function = "srm_dnx_tuk_stats_update"});
  EXPECT_EQ(card.update(read), injected_failure);
  EXPECT_THAT(traces(), Contains(naming({/*type=*/17})));
}

TEST_P(AdjacencyStatistics, BothCoresOfADescriptorAreSummedWithoutTheirHeaders) {
  const uint32_t descriptor = new_descriptor();
  const uint32_t encap = 0x40000123;
  ASSERT_EQ(vog_dnx_l3intftxstats_id_cre(17, 1, &encap, /*core=*/2, descriptor), result_ok);
  ASSERT_EQ(asic::add_traffic(hw::counter, 1, {{"type", 17}}, 100, 6400), 2);

  srv_l3intftxstats_st stats({.adjacency = {.intf = 7, .stats_type = 13}});
  stats.npu_mask.set(0b10);
  stats.gl_encap_id.set(encap);
  stats.rdesc_l3txstats_rdesc_id.set(descriptor);
  stats.base_packets.set(1, 5);
  card.create(stats);
  EXPECT_EQ(framework::run_statistics_cycle(), result_ok);
  // The two counters give 200 packets and 12800 bytes, and 16 bytes are taken off for each packet:
  // 12800 - 200 * 16 = 9600. The base of 5 is added to the packets, 205, but has no share in the
  // deduction.
  EXPECT_EQ(card.stored(stats).bytes[1], 9600);
  EXPECT_EQ(card.stored(stats).packets[1], 205);

  asic::add_traffic(hw::counter, 1, {{"type", 17}}, 1, 64);
  // The fault lasts for the whole cycle. The object keeps its last good value, without the 2 * (64
  // - 16) = 96 bytes of the new traffic.
  inject({.function = "bcm_field_stat_multi_get", .from_then_on = true});
  EXPECT_NE(framework::run_statistics_cycle(), result_ok);
  EXPECT_EQ(card.stored(stats).bytes[1], 9600);
}

TEST_P(AdjacencyStatistics, ADescriptorsCountersFollowTheMaskAndRefuseWhatIsOutOfRange) {
  const uint32_t descriptor = new_descriptor();
  const uint32_t encap = 0x123;
  const auto map = vog_dnx_l3intftxstats_id_cre;
  map(17, 0, &encap, /*core=*/1, descriptor);
  asic::add_traffic(hw::counter, 0, {{"type", 17}}, 3, 300);
  // The new mask comes before the old one. With 1 and 1 no NPU joins or leaves, so the 3 packets
  // on NPU 0 stay in the hardware and the descriptor still shows 0.
  EXPECT_EQ(vog_dnx_l3intftxstats_id_update(nullptr, 17, 1, 1, 0, &encap, 1, descriptor), result_ok);
  EXPECT_EQ(rdesc_l3intftxstats_rdesc_get_counter_pkt_cnt(descriptor, 0), 0) << "the same NPUs: nothing is read";

  // The new mask has every bit but that of NPU 0. NPU 0 leaves after its 3 packets are read, NPU 1
  // joins, and the bits past the card's two NPUs are passed over without an error.
  EXPECT_EQ(vog_dnx_l3intftxstats_id_update(nullptr, 17, ~uint64_t{1}, 1, 0, &encap, 1, descriptor), result_ok);
  EXPECT_EQ(rdesc_l3intftxstats_rdesc_get_counter_pkt_cnt(descriptor, 0), 3);
  EXPECT_THAT(hw::counter.entries_where(0, {{"type", 17}}), IsEmpty());
  EXPECT_THAT(hw::counter.entries_where(1, {{"type", 17}}), SizeIs(1));

  hw::set_highest_local_counter_id(0, 17, 0x122);
  EXPECT_EQ(map(17, 0, &encap, 1, descriptor), result_invalid_argument);
  EXPECT_EQ(map(17, 2, &encap, 1, descriptor), result_invalid_argument);
  // NPU 1 is in both masks, so NPU 0 is the one that joins. Its highest id is now 0x122, one below
  // the encapsulation.
  EXPECT_EQ(vog_dnx_l3intftxstats_id_update(nullptr, 17, 0b11, 0b10, 0, &encap, 1, descriptor), result_invalid_argument)
      << "a joining NPU that cannot be counted is answered";
  const uint32_t first_local_id = 0x10000;
  EXPECT_EQ(map(17, 2, &first_local_id, 1, descriptor), result_invalid_argument) << "past the last NPU";
  vog_dnx_l3intftxstats_id_del(17, 1, 1, descriptor);
  rdesc_l3intftxstats_rdesc_free(descriptor, 1);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A centralized platform counts on the interface's own core.
TEST(CentralizedAdjacencyStatistics, CountOnTheCoreOfTheInterface) {
  const Card card({.settings = {{"centralized", 1}}});
  srv_l3intf_st intf({.ifh = 7});
  // The two cores differ, so the expected 2 can come from the interface's own core alone.
  intf.stats_on_core.set(1);
  intf.core.set(2);
  card.create(intf);
  srv_l3intftxstats_st stats({.adjacency = {.intf = 7, .stats_type = 17}});
  stats.npu_mask.set(0b01);
  stats.gl_encap_id.set(0x123);
  ASSERT_EQ(card.create(stats), result_ok);
  EXPECT_EQ(card.stored(stats).core.get(), 2);
}

TEST_P(AdjacencyStatistics, AMappingZeroesItsCountersAndAReleaseForgetsThem) {
  const uint32_t descriptor = new_descriptor();
  const uint32_t encap = 0x123;
  // The limit equals the encapsulation: 0x123 is still accepted, and 0x124 is refused at the end
  // of the test.
  hw::set_highest_local_counter_id(0, 17, 0x123);
  ASSERT_EQ(vog_dnx_l3intftxstats_id_cre(17, 0, &encap, /*core=*/2, descriptor), result_ok) << "the highest id is one";
  ASSERT_EQ(asic::add_traffic(hw::counter, 0, {{"type", 17}}, 3, 300), 2);

  calls();
  // Mapping the same id again clears its counters, one call for each core: 0x123 with 0x100000
  // added for core 0 and with 0x200000 for core 1. Without the clear, the reading after it would
  // bring back the old traffic.
  ASSERT_EQ(vog_dnx_l3intftxstats_id_cre(17, 0, &encap, /*core=*/2, descriptor), result_ok);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_clear"),
              ElementsAre(Called("srm_dnx_tuk_stats_clear", {{"counter_id", 0x100123}, {"counters_per_object", 1}}),
                          Called("srm_dnx_tuk_stats_clear", {{"counter_id", 0x200123}, {"counters_per_object", 1}})));
  ASSERT_EQ(srv_l3intftxstats_update_rdesc_from_hw(descriptor, 0), result_ok);
  EXPECT_EQ(rdesc_l3intftxstats_rdesc_get_counter_pkt_cnt(descriptor, 0), 0);

  calls();
  EXPECT_EQ(vog_dnx_l3intftxstats_id_del(17, 0, /*core=*/2, descriptor), result_ok);
  EXPECT_EQ(rdesc_l3intftxstats_rdesc_get_core0_l3intftxstats_id(descriptor, 0), 0);
  EXPECT_EQ(rdesc_l3intftxstats_rdesc_get_core1_l3intftxstats_id(descriptor, 0), 0);
  EXPECT_THAT(hw::counter.entries(0), IsEmpty());
  // A counter given back is gone; a core that holds no counter has nothing to give back.
  dnx_stats_decrement_cntr_usage(17, 0, /*core=*/0, 0x100123);
  EXPECT_EQ(vog_dnx_l3intftxstats_id_del(17, 0, /*core=*/2, descriptor), result_ok);
  const auto given_back = calls_to("dnx_stats_decrement_cntr_usage");
  ASSERT_THAT(given_back, SizeIs(5));
  // Calls 0 and 1 are the first delete on its two cores, 2 is the direct call with an id already
  // given back, and 3 and 4 are the second delete, which has no ids left and is answered with 0.
  for (size_t i = 0; i < given_back.size(); ++i) EXPECT_EQ(given_back[i].result, i == 2 ? BCM_E_NOT_FOUND : 0) << i;
  const uint32_t above = 0x124;
  EXPECT_EQ(vog_dnx_l3intftxstats_id_cre(17, 0, &above, /*core=*/0, descriptor), result_invalid_argument);
  EXPECT_EQ(rdesc_l3intftxstats_rdesc_get_core0_l3intftxstats_id(descriptor, 0), 0) << "nothing is stored";
  rdesc_l3intftxstats_rdesc_free(descriptor, 1);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An update that asks for the hardware copies the descriptor into the object, reading the counters first unless the
// next hop is an IPv6 address.
TEST_P(AdjacencyStatistics, AnUpdateCopiesTheDescriptorAfterReadingItUnlessTheNextHopIsIpv6) {
  // The first byte of the address decides. fe80:: starts with 0xfe and 100:: with 0x01, so nothing
  // is read and 0 packets are copied. ff:: is 00ff in front and ::fe80 has its bytes at the end,
  // so both start with 0 and are read like an empty address.
  const struct {
    ipv6_addr_t next_hop;
    uint64_t packets;
  } cases[] = {{{}, 10}, {ipv6("fe80::"), 0}, {ipv6("100::"), 0}, {ipv6("ff::"), 10}, {ipv6("::fe80"), 10}};
  uint32_t encap = 0x120;
  for (const auto& each : cases) {
    const uint32_t descriptor = new_descriptor();
    ++encap;
    ASSERT_EQ(vog_dnx_l3intftxstats_id_cre(17, 0, &encap, /*core=*/0, descriptor), result_ok);
    const uint32_t counter_id = rdesc_l3intftxstats_rdesc_get_core0_l3intftxstats_id(descriptor, 0);
    srv_l3intftxstats_st stats({.adjacency = {.intf = 7, .stats_type = 13, .nh_addr6 = each.next_hop}});
    stats.npu_mask.set(0b01);
    stats.gl_encap_id.set(encap);
    stats.rdesc_l3txstats_rdesc_id.set(descriptor);
    ASSERT_EQ(card.create(stats), result_ok);
    // Counters of earlier rounds are still on NPU 0, so the traffic is aimed at one counter by its
    // id and not by its type.
    ASSERT_EQ(asic::add_traffic(hw::counter, 0, {{"counter_id", counter_id}}, 10, 1000), 1);

    srv_l3intftxstats_st copy = card.stored(stats);
    copy.upd_hw.set(true);
    // Lets the test pass for the collection thread during one call. Unless it is reset right
    // after, the calls below would read nothing either.
    stats_thread_id = pthread_self();  // the collection thread's own pass reads nothing through it
    EXPECT_EQ(vog_dnx_l3intftxstats_update(&copy), result_ok);
    stats_thread_id = 0;
    EXPECT_EQ(copy.packets[0], 0);
    const uint64_t before = now_ms();
    EXPECT_EQ(vog_dnx_l3intftxstats_update(&copy), result_ok);
    const uint64_t after = now_ms();
    EXPECT_EQ(copy.packets[0], each.packets) << each.next_hop[0];
    EXPECT_EQ(copy.bytes[0], each.packets * (100 - 16));
    if (each.packets == 0) continue;
    const uint64_t first_reading = copy.timestamp_ms;
    EXPECT_GE(first_reading, before);
    EXPECT_LE(first_reading, after) << "milliseconds of the time of day";
    EXPECT_EQ(vog_dnx_l3intftxstats_update(&copy), result_ok);
    EXPECT_EQ(copy.previous_timestamp_ms.get(), first_reading);
  }
}

// The framework hands every object to the copy, which refuses one without a descriptor.
TEST_P(AdjacencyStatistics, ACollectionOfAnObjectWithoutADescriptorIsRefused) {
  srv_l3intftxstats_st stats({.adjacency = {.intf = 7, .stats_type = 17}});
  stats.npu_mask.set(0b01);
  stats.gl_encap_id.set(0x123);
  ASSERT_EQ(card.create(stats), result_ok);
  traces();
  EXPECT_EQ(framework::run_statistics_cycle(), 1);
  EXPECT_THAT(traces(), Contains(testing::Field(&services::Trace::point, "VOG_L3INTFTXSTATS_ERROR__")));
}

// A descriptor's counters on an NPU that is not available are not read.
TEST(AdjacencyDescriptors, AreNotReadOnAnNpuThatIsNotAvailable) {
  const Card card{{.settings = {{"active_npu_mask", 0b01}}}};
  uint32_t descriptor = 0;
  ASSERT_EQ(rdesc_l3intftxstats_rdesc_alloc(&descriptor, 1), result_ok);
  const uint32_t encap = 0x123;
  // Mapping works on NPU 1 although the active mask leaves it out, and it takes traffic too. The
  // reading is what skips it: it answers result_ok, makes no hardware call and leaves the count at
  // 0.
  for (const uint32_t npu : {0, 1}) ASSERT_EQ(vog_dnx_l3intftxstats_id_cre(17, npu, &encap, 0, descriptor), result_ok);
  for (const uint32_t npu : {0, 1}) asic::add_traffic(hw::counter, npu, {{"type", 17}}, 2, 200);
  calls();
  for (const uint32_t npu : {0, 1}) EXPECT_EQ(srv_l3intftxstats_update_rdesc_from_hw(descriptor, npu), result_ok);
  EXPECT_THAT(calls_to("bcm_field_stat_multi_get"), ElementsAre(Called("bcm_field_stat_multi_get", {{"npu", 0}})));
  EXPECT_EQ(rdesc_l3intftxstats_rdesc_get_counter_pkt_cnt(descriptor, 0), 2);
  EXPECT_EQ(rdesc_l3intftxstats_rdesc_get_counter_pkt_cnt(descriptor, 1), 0);
}

// The counter engine's modes 0 and 2 count forwarded traffic under kinds of their own.
class CounterEngineModes : public testing::TestWithParam<std::pair<int, asic::Value::List>> {};

TEST_P(CounterEngineModes, ChooseTheKindsOfStatisticThatADescriptorReads) {
  const Card card{{.settings = {{"counter_engine_mode", GetParam().first}}}};
  uint32_t descriptor = 0;
  ASSERT_EQ(rdesc_l3intftxstats_rdesc_alloc(&descriptor, 1), result_ok);
  const uint32_t encap = 0x123;
  ASSERT_EQ(vog_dnx_l3intftxstats_id_cre(17, 0, &encap, /*core=*/0, descriptor), result_ok);
  calls();

  EXPECT_EQ(srv_l3intftxstats_update_rdesc_from_hw(descriptor, 0), result_ok);
  EXPECT_THAT(calls_to("bcm_field_stat_multi_get"),
              ElementsAre(Called("bcm_field_stat_multi_get", {{"statistics", GetParam().second}})));
}

INSTANTIATE_TEST_SUITE_P(Each, CounterEngineModes,
                         testing::Values(std::pair{0, asic::Value::List{14, 15}}, std::pair{1, asic::Value::List{0, 1}},
                                         std::pair{2, asic::Value::List{14, 15}},
                                         std::pair{3, asic::Value::List{0, 1}}));

TEST(AdjacencyDescriptors, NeighbouringEncapsulationsShareACounterInMode4) {
  const Card card{{.settings = {{"stats_context_mode", 4}}}};
  // 0x20 and 0x21 differ in their lowest bit alone. In this mode both lead to counter 0x102010, so
  // two mappings give one entry.
  for (const uint32_t encap : {0x20, 0x21}) vog_dnx_l3intftxstats_id_cre(17, 0, &encap, /*core=*/0, 0);
  EXPECT_THAT(hw::counter.entries(0), ElementsAre(Has({{"counter_id", 0x102010}})));
}

}  // namespace
