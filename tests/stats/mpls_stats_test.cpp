/*
 * Tests the statistics of MPLS tunnels, of outgoing and incoming labels and of SRv6 next hops.
 * Tunnels, outgoing labels and SRv6 share one pattern: npu_mask asks for NPUs, an update adds and
 * frees counters to match it, and npu_bitmap records where counters exist. The objects come from
 * creating a next hop on the card, from calling the tuk_ builders on a copy of one, or from a
 * direct write. The tests compare stored objects, hw::counter entries and the journal of calls;
 * injected faults show what is answered and what stays behind.
 */
#include <array>

#include "asic/srm.h"
#include "services/clock.h"
#include "services/events.h"
#include "stats/mplslabelrxstats_server.h"
#include "stats/mplslblstats_server.h"
#include "stats/mplstetxstats_server.h"
#include "stats/srv6nhstats_server.h"
#include "stats/stats_collection.h"
#include "support/card_test.h"
#include "tables/ip6nh.h"
#include "tables/ipnh.h"
#include "tables/l3intftxstats.h"
#include "tables/llnh.h"
#include "tables/mplslabel.h"
#include "tables/mplslabelrxstats.h"
#include "tables/mplsnh.h"
#include "tables/mplstetxstats.h"

namespace {

constexpr uint64_t handle = 0x1001;

// The IPv4 next hop below the MPLS ones, on interface 1.
vog_hdl_t create_underlay(const Card& card) {
  // The neighbour has to be created first, since the hop refers to it by handle.
  srv_llnh_st neighbour({.intf = 1, .mac_addr = mac("02:00:00:00:00:01")});
  card.create(neighbour);
  srv_ipnh_st hop({.intf = 1, .address = ipv4("192.0.2.1")});
  hop.llnh_refhdl.set(card.handle(neighbour));
  card.create(hop);
  return card.handle(hop);
}

// Builds next hop 1 without creating it on the card. The kind is left unset, and the underlay is
// then looked up as an IPv4 next hop; tests that need another kind set nh_kind themselves.
srv_mplsnh_st next_hop_over(vog_hdl_t underlay, uint64_t mask, const std::vector<uint32_t>& labels,
                            bool te_stats = true) {
  srv_mplsnh_st next_hop({.mplsnh_id = 1});
  next_hop.nh_hdl.set(handle);
  next_hop.npu_mask.set(mask);
  next_hop.num_labels.set(labels.size());
  next_hop.label_array.assign(labels);
  next_hop.num_encap_entries.set(1);
  next_hop.te_stats_enable.set(te_stats ? 1 : 0);
  next_hop.nexthop_next_obj_ipnh_refhdl.set(underlay);
  return next_hop;
}

class MplsStatistics : public OnBothGenerations {
 protected:
  // The labels may be empty where the result serves as a key for a lookup or a remove, since
  // mplsnh_id alone is the key.
  srv_mplsnh_st tunnel(const std::vector<uint32_t>& labels, uint64_t mask = 0b01) const {
    return next_hop_over(hop_handle, mask, labels);
  }

  static srv_mplstetxstats_st te_stats() { return srv_mplstetxstats_st({.key = {.stats_type = 29, .nh_hdl = handle}}); }

  void refresh() const {
    srv_mplstetxstats_st request = te_stats();
    request.upd_hw.set(true);
    ASSERT_EQ(card.update(request), result_ok);
  }

  Card card{{.generation = generation()}};
  // Must stay below card, which its initializer uses: members are initialized in the order of
  // their declaration.
  vog_hdl_t hop_handle = create_underlay(card);
};
ON_BOTH_GENERATIONS(MplsStatistics);

TEST_P(MplsStatistics, FollowTheTunnelToAnotherNpuAndPublishASingleLabel) {
  ASSERT_EQ(card.create(tunnel({16001})), result_ok);
  EXPECT_EQ(card.stored(te_stats()).npu_bitmap, 0b01);
  EXPECT_THAT(hw::counter.entries(0), ElementsAre(Has({{"type", 29}})));

  // The statistics object is keyed by type and handle, not by NPU, so the update finds it again
  // and moves the counter: the one on NPU 0 is freed and NPU 1 gets one.
  ASSERT_EQ(card.update(tunnel({16001}, 0b10)), result_ok);
  EXPECT_EQ(card.stored(te_stats()).npu_bitmap, 0b10);
  EXPECT_THAT(hw::counter.entries(0), IsEmpty());
  EXPECT_THAT(hw::counter.entries(1), ElementsAre(Has({{"type", 29}})));

  refresh();
  // Lists the producer's calls since the last look. calls() empties the journal, so the second use
  // further down sees nothing of what the first one returned.
  const auto published = [] {
    std::vector<std::string> keys;
    for (const asic::JournalEntry& call : calls()) {
      if (call.function == "fendrax_producer_config_init") keys.push_back("init");
      if (call.function == "fendrax_stats_publish_debug") keys.push_back(call.arguments["key"].text());
    }
    return keys;
  };
  // The update's refresh of the old state publishes too, and sets the producer up.
  EXPECT_THAT(published(), ElementsAre("init", "default,16001", "default,16001"));

  // The published key names one label. With two labels neither the update nor the refresh
  // publishes anything.
  ASSERT_EQ(card.update(tunnel({16001, 16002}, 0b10)), result_ok);
  refresh();
  EXPECT_THAT(published(), IsEmpty());

  card.remove(tunnel({}));
  EXPECT_EQ(card.find(te_stats()), nullptr);
}

TEST_P(MplsStatistics, NameTheAdjacencyBelowByItsProtocols) {
  struct Case {
    uint32_t mpls_proto;
    uint8_t proto;
    uint32_t type;
  };
  // MPLS protocols 1 and 3 have a type for each value of proto: 1 gives 35 for proto 2 and 36 for
  // proto 1, while 3 gives 40 and 41. Without an MPLS protocol the adjacency is of type 17.
  for (const Case& hop : {Case{1, 2, 35}, Case{1, 1, 36}, Case{3, 2, 40}, Case{3, 1, 41}, Case{0, 2, 17}}) {
    // The protocols are changed while no tunnel exists. Each round ends with a remove, so the next
    // create works out the type afresh.
    srv_ipnh_st update({.intf = 1, .address = ipv4("192.0.2.1")});
    update.mpls_proto.set(hop.mpls_proto);
    update.proto.set(hop.proto);
    ASSERT_EQ(card.update(update), result_ok);
    ASSERT_EQ(card.create(tunnel({16001})), result_ok);
    EXPECT_EQ(card.stored(te_stats()).ul_stats_type, hop.type) << hop.mpls_proto << "/" << int{hop.proto};
    card.remove(tunnel({}));
  }
}

// Over an IPv6 next hop the types are those of IPv6 adjacencies; a next hop without an underlay names none.
TEST_P(MplsStatistics, NameAnIpv6AdjacencyBelowAndNoneWithoutAnUnderlay) {
  srv_llnh_st neighbour({.intf = 2, .mac_addr = mac("02:00:00:00:00:02")});
  card.create(neighbour);
  srv_ip6nh_st hop({.intf = 2, .address = ipv6("2001:db8::1")});
  hop.llnh_refhdl.set(card.handle(neighbour));
  ASSERT_EQ(card.create(hop), result_ok);
  struct Case {
    uint32_t mpls_proto;
    uint8_t proto;
    uint32_t type;
  };
  // Compared with IPv4, protocols 3 and 2 still give 40, but 3 and 1 give 42 instead of 41, and 1
  // and 2 give 18 instead of 35.
  for (const Case& each : {Case{3, 2, 40}, Case{3, 1, 42}, Case{1, 2, 18}, Case{0, 1, 18}}) {
    srv_ip6nh_st update({.intf = 2, .address = ipv6("2001:db8::1")});
    update.mpls_proto.set(each.mpls_proto);
    update.proto.set(each.proto);
    ASSERT_EQ(card.update(update), result_ok);
    srv_mplsnh_st next_hop = tunnel({16001});
    // Kind 1 selects the IPv6 reference. The IPv4 reference that tunnel() has filled in is still
    // there but is not followed: the interface found below is 2, not 1.
    next_hop.nh_kind.set(1);
    next_hop.nexthop_next_obj_ip6nh_refhdl.set(card.handle(hop));
    ASSERT_EQ(card.create(next_hop), result_ok);
    const srv_mplstetxstats_st& stats = card.stored(te_stats());
    EXPECT_EQ(stats.ul_stats_type, each.type) << each.mpls_proto << "/" << int{each.proto};
    EXPECT_EQ(stats.ul_ifhandle, 2);
    EXPECT_EQ(stats.ul_mac_addr.get(), mac("02:00:00:00:00:02"));
    card.remove(tunnel({}));
  }

  srv_mplsnh_st alone = tunnel({16001});
  // With no_underlay the underlay fields are left unset, but the object itself is still created
  // and counted.
  alone.no_underlay.set(true);
  ASSERT_EQ(card.create(alone), result_ok);
  EXPECT_EQ(card.stored(te_stats()).ul_ifhandle.is_set(), false);
  EXPECT_EQ(card.stored(te_stats()).is_imp_null.is_set(), false);
  card.remove(tunnel({}));

  // A next hop of any other kind is counted over no adjacency.
  srv_mplsnh_st other = tunnel({16001});
  other.nh_kind.set(3);
  ASSERT_EQ(card.create(other), result_ok);
  ASSERT_NE(card.find(te_stats()), nullptr);
  EXPECT_EQ(card.stored(te_stats()).ul_ifhandle, 0);
  EXPECT_EQ(card.stored(te_stats()).ul_stats_type, 0);
  EXPECT_EQ(card.stored(te_stats()).counters_changed, 1) << "as every new object";
  card.remove(tunnel({}));
}

// What is published: the sums of the odd and of the even counter words, and the time of the reading.
TEST_P(MplsStatistics, PublishTheSumsOfTheirCounterWordsAndTheTimeOfTheReading) {
  ASSERT_EQ(card.create(tunnel({16001})), result_ok);
  hw::counter.change_where(0, {{"type", 29}}, [](Values& counter) {
    counter.set("packets", 5);
    counter.set("bytes", 300);
  });
  srv_mplstetxstats_st request = te_stats();
  std::vector<uint64_t> words(16);
  // The refresh replaces words 0 and 1 with the 5 packets and 300 bytes of the counter and leaves
  // the rest, where word i holds i + 1. The odd words then add up to 300 + 4 + 6 + ... + 16 = 370,
  // the even ones to 5 + 3 + 5 + ... + 15 = 68.
  for (size_t i = 2; i < words.size(); ++i) words[i] = i + 1;
  request.stats_val_sdk.assign(words);
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_EQ(card.stored(te_stats()).encap_id, card.stored(tunnel({})).encap_id.get());
  EXPECT_EQ(card.stored(te_stats()).trace_enabled, 1) << "every update marks its traces";
  services::advance_clock(std::chrono::milliseconds(12'345'678));
  calls();
  refresh();
  // The clock need not have started at zero, so the reading is compared with a lower bound and the
  // published time is derived from it: 12345678 ms would be 12345 s and 678000000 ns.
  const uint64_t reading = card.stored(te_stats()).timestamp_ms;
  ASSERT_GE(reading, 12'345'678);
  EXPECT_THAT(
      calls_to("fendrax_stats_publish_debug"),
      ElementsAre(Called("fendrax_stats_publish_debug", {{"kind", 8},
                                                         {"count", 1},
                                                         {"key", "default,16001"},
                                                         {"seconds", reading / 1000},
                                                         {"nanoseconds", reading % 1000 * 1'000'000},
                                                         {"first_counter", 300 + 4 + 6 + 8 + 10 + 12 + 14 + 16},
                                                         {"second_counter", 5 + 3 + 5 + 7 + 9 + 11 + 13 + 15}})));
  card.remove(tunnel({}));
}

// No next hop, one without a handle, or one whose next hop below is gone: nothing is written.
TEST_P(MplsStatistics, AreNotWrittenForANextHopThatCannotBeCounted) {
  tuk_mpls_te_tx_stats_cre_upd(nullptr, /*create=*/1, /*external=*/0, /*underlay=*/nullptr);
  tuk_mpls_te_tx_stats_delete(nullptr);
  tuk_mpls_lbl_stats_cre_upd(nullptr, /*create=*/1);
  tuk_mpls_lbl_stats_delete(nullptr);

  srv_mplsnh_st next_hop = tunnel({16001});
  // The next hop is created with its statistics off, so the card writes no object for it. They are
  // switched on in copies only, and an object could then come from the direct calls alone.
  next_hop.te_stats_enable.set(0);
  ASSERT_EQ(card.create(next_hop), result_ok);
  srv_mplsnh_st stored = card.stored(next_hop);
  stored.te_stats_enable.set(1);
  srv_mplsnh_st without_handle = stored;
  without_handle.nh_hdl.set(0);
  tuk_mpls_te_tx_stats_cre_upd(&without_handle, /*create=*/1, /*external=*/0, /*underlay=*/nullptr);
  srv_mplsnh_st without_underlay = stored;
  // A handle that belongs to no next hop, to stand for one that is gone.
  without_underlay.nexthop_next_obj_ipnh_refhdl.set(hop_handle + 1000);
  tuk_mpls_te_tx_stats_cre_upd(&without_underlay, /*create=*/1, /*external=*/0, /*underlay=*/nullptr);
  EXPECT_EQ(card.count(srv_mplstetxstats_st::own_table_id()), 0);
}

TEST_P(MplsStatistics, LinkToTheAdjacencyCountersUnlessASecondGenerationTunnelPushesLabels) {
  ASSERT_EQ(card.create(tunnel({16001})), result_ok);
  const srv_mplstetxstats_st& stats = card.stored(te_stats());
  // On the second generation the tunnel pushes a label and gets no link to the adjacency counters,
  // so the link's interface is 0. The interface below is still named in ul_ifhandle on both
  // generations.
  EXPECT_EQ(stats.is_imp_null.is_set(), generation() == 1);
  EXPECT_EQ(stats.l3intftxstats_refkey->intf, generation() == 1 ? 1 : 0);
  EXPECT_EQ(stats.ul_ifhandle, 1);
}

TEST_P(MplsStatistics, CountOnEveryNpuOfTheCardForAFirstCountWithoutAMask) {
  ASSERT_EQ(card.create(tunnel({16001}, 0)), result_ok);
  EXPECT_EQ(card.find(te_stats()), nullptr);
  srv_mplsnh_st next_hop = card.stored(tunnel({}));
  // The next hop with mask 0 was created without statistics. The copy is given an encapsulation by
  // hand and keeps its zero mask, which a first count takes as all NPUs: 0b11.
  next_hop.encap_id.set(0x60000);
  tuk_mpls_te_tx_stats_cre_upd(&next_hop, /*create=*/1, /*external=*/0, /*underlay=*/nullptr);
  EXPECT_EQ(card.stored(te_stats()).npu_bitmap, 0b11);
}

TEST_P(MplsStatistics, NameNoLabelForANextHopThatPushesNoneAndNeedAGivenUnderlayToBeThere) {
  srv_mplsnh_st next_hop = tunnel({16001});
  next_hop.te_stats_enable.set(0);
  next_hop.nh_kind.set(2);
  ASSERT_EQ(card.create(next_hop), result_ok);
  srv_mplsnh_st stored = card.stored(next_hop);
  stored.te_stats_enable.set(1);
  const srv_mplstetxstats_st stats({.key = {.stats_type = 44, .nh_hdl = handle}});

  // With external set, the underlay comes from the caller and not from the next hop's references,
  // so without one nothing is written.
  tuk_mpls_te_tx_stats_cre_upd(&stored, /*create=*/1, /*external=*/1, /*underlay=*/nullptr);
  EXPECT_EQ(card.find(stats), nullptr);

  // The label array still holds a label, but the next hop pushes none.
  stored.num_labels.set(0);
  // The three words are the interface, the statistics type and the next hop address of the
  // adjacency below, as the checks after the call show.
  const std::array<uint32_t, 3> underlay{7, 40, 9};
  tuk_mpls_te_tx_stats_cre_upd(&stored, /*create=*/1, /*external=*/1, underlay.data());
  const srv_mplstetxstats_st& counted = card.stored(stats);
  EXPECT_EQ(counted.lbl_elem_zero_label, 0);
  EXPECT_EQ(counted.ul_ifhandle, 7);
  EXPECT_EQ(counted.ul_stats_type, 40);
  EXPECT_EQ(counted.l3intftxstats_refkey->nh_addr, 9);

  tuk_mpls_te_tx_stats_delete(&stored);
  EXPECT_EQ(card.find(stats), nullptr);
}

// Where the producer cannot take MPLS-TE counters, it is neither set up nor given any.
TEST(MplsTeStatistics, AreNotPublishedWhereTheProducerCannotTakeThem) {
  const Card card({.settings = {{"telemetry_mpls_te", 0}}});
  ASSERT_EQ(card.create(next_hop_over(create_underlay(card), 0b01, {16001})), result_ok);
  srv_mplstetxstats_st request({.key = {.stats_type = 29, .nh_hdl = handle}});
  request.upd_hw.set(true);
  // Empties the journal of the create, so the calls checked are those of the refresh, which
  // succeeds although nothing is published.
  calls();
  ASSERT_EQ(card.update(request), result_ok);
  EXPECT_THAT(calls_to("fendrax_producer_config_init"), IsEmpty());
  EXPECT_THAT(calls_to("fendrax_stats_publish_debug"), IsEmpty());
}

TEST(MplsLabelStatistics, NeedTheAdjacencyCountersAndFollowTheNextHopsMask) {
  const Card card;
  const srv_mplsnh_st next_hop = next_hop_over(create_underlay(card), 0b01, {}, /*te_stats=*/false);
  ASSERT_EQ(card.create(next_hop), result_ok);
  srv_mplsnh_st stored = card.stored(next_hop);
  const srv_mplslblstats_st stats({.key = {.ul_ifhandle = 1, .stats_type = 43, .nh_hdl = handle}});

  // Nothing is written yet, because the adjacency below has no statistics object. The same call
  // succeeds further down, once that object exists.
  tuk_mpls_lbl_stats_cre_upd(&stored, /*create=*/1);
  EXPECT_EQ(card.find(stats), nullptr);

  // The key has to match the underlay: interface 1 and the MAC of the neighbour made by
  // create_underlay. The mask is wider than that of the next hop, so the 0b01 found below can only
  // be the next hop's.
  srv_l3intftxstats_st adjacency({.adjacency = {.intf = 1, .stats_type = 17, .nh_mac_addr = mac("02:00:00:00:00:01")}});
  adjacency.gl_encap_id.set(0x30000);
  adjacency.npu_mask.set(0b11);
  ASSERT_EQ(card.create(adjacency), result_ok);
  tuk_mpls_lbl_stats_cre_upd(&stored, /*create=*/1);
  ASSERT_NE(card.find(stats), nullptr);
  EXPECT_EQ(card.stored(stats).npu_bitmap, 0b01);

  stored.npu_mask.set(0b10);
  tuk_mpls_lbl_stats_cre_upd(&stored, /*create=*/0);
  EXPECT_EQ(card.stored(stats).npu_bitmap, 0b10);

  tuk_mpls_lbl_stats_delete(&stored);
  EXPECT_EQ(card.find(stats), nullptr);
}

// A label statistics object without the counter of its selected core is refused before it follows a mask; one that
// has it follows the mask NPU by NPU and leaves alone the NPUs in neither.
TEST(MplsLabelStatistics, FollowTheirMaskOnlyWithACounterOfTheSelectedCore) {
  const Card card({.npus = 4});
  srv_mplslblstats_st stats({.key = {.ul_ifhandle = 1, .stats_type = 43, .nh_hdl = handle}});
  stats.npu_mask.set(0b0011);
  ASSERT_EQ(card.create(stats), result_ok);
  // Taken by value, since the updates that follow change the stored object and these ids are
  // needed again.
  const stats_ids_t ids = card.stored(stats).stats_ids;
  EXPECT_EQ(card.stored(stats).counters_changed, 1);
  srv_mplslblstats_st seen = stats;
  seen.counters_changed.set(false);
  ASSERT_EQ(card.update(seen), result_ok);
  ASSERT_EQ(card.stored(stats).counters_changed, 0) << "the same NPUs change nothing";

  srv_mplslblstats_st moved = stats;
  moved.npu_mask.set(0b0110);
  // Core 1 is selected but its id is 0, so it has no counter. The update must be refused before it
  // follows the mask; otherwise creates or deletes would show in the journal.
  moved.stats_ids.set({.core = 1, .core0_id = ids.core0_id, .core1_id = 0});
  calls();
  EXPECT_EQ(card.update(moved), result_invalid_argument);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_id_create"), IsEmpty());
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_id_delete"), IsEmpty());

  moved.stats_ids.set(ids);
  EXPECT_EQ(card.update(moved), result_ok);
  std::vector<asic::JournalEntry> followed = calls();
  std::erase_if(followed,
                [](const asic::JournalEntry& call) { return !call.function.starts_with("srm_dnx_tuk_stats_id"); });
  // From 0b0011 to 0b0110, NPU 0 leaves and NPU 2 joins. NPU 1 is in both masks and NPU 3 in
  // neither, so no call is made for them.
  EXPECT_THAT(followed, ElementsAre(Called("srm_dnx_tuk_stats_id_delete", {{"npu", 0}}),
                                    Called("srm_dnx_tuk_stats_id_create", {{"npu", 2}})));
  EXPECT_EQ(card.stored(stats).npu_bitmap, 0b0110);
  EXPECT_EQ(card.stored(stats).counters_changed, 1);

  srv_mplslblstats_st uncounted({.key = {.ul_ifhandle = 1, .stats_type = 43, .nh_hdl = handle}});
  uncounted.npu_bitmap.set(0);
  EXPECT_EQ(card.update(uncounted), result_invalid_argument);
  // The update with an empty bitmap was refused. The bitmap is set back to NPUs 1 and 2, whose
  // counters the remove has to free.
  uncounted.npu_bitmap.set(0b0110);
  card.update(uncounted);
  EXPECT_EQ(card.remove(stats), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The builders write nothing for a next hop of another kind, nor again for a create of an object that exists.
TEST(MplsLabelStatistics, AreWrittenOnlyOnceAndOnlyForANextHopOverAnIpNextHop) {
  const Card card;
  const vog_hdl_t underlay = create_underlay(card);
  srv_l3intftxstats_st adjacency({.adjacency = {.intf = 1, .stats_type = 17, .nh_mac_addr = mac("02:00:00:00:00:01")}});
  adjacency.gl_encap_id.set(0x30000);
  adjacency.npu_mask.set(0b01);
  ASSERT_EQ(card.create(adjacency), result_ok);
  srv_mplsnh_st next_hop = next_hop_over(underlay, 0b01, {}, /*te_stats=*/false);
  // Set by hand, because this next hop is never created on the card and the builder writes nothing
  // without an encapsulation.
  next_hop.encap_id.set(0x60000);
  const srv_mplslblstats_st stats({.key = {.ul_ifhandle = 1, .stats_type = 43, .nh_hdl = handle}});

  next_hop.nh_kind.set(2);
  tuk_mpls_lbl_stats_cre_upd(&next_hop, /*create=*/1);
  EXPECT_EQ(card.count(srv_mplslblstats_st::own_table_id()), 0);

  next_hop.nh_kind.set(0);
  tuk_mpls_lbl_stats_cre_upd(&next_hop, /*create=*/1);
  ASSERT_EQ(card.stored(stats).npu_bitmap, 0b01);
  next_hop.npu_mask.set(0b10);
  calls();
  // The mask has changed, but a create does not touch an object that exists, so the counter stays
  // on NPU 0. Moving it takes the same call with create set to 0.
  tuk_mpls_lbl_stats_cre_upd(&next_hop, /*create=*/1);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_id_create"), IsEmpty());
  EXPECT_EQ(card.stored(stats).npu_bitmap, 0b01);
  next_hop.npu_mask.set(0b01);
  tuk_mpls_lbl_stats_delete(&next_hop);
  card.remove(adjacency);
}

// The functions of the statistics resource manager that a step called, in order.
std::vector<std::string> counter_steps() {
  // calls() empties the journal, so each result covers the steps since the last look and no more.
  std::vector<std::string> steps;
  for (const asic::JournalEntry& call : calls()) {
    if (call.function.starts_with("srm_dnx_tuk_stats_")) steps.emplace_back(call.function);
  }
  return steps;
}

// The builders need an encapsulation and a handle, carry the adjacency below, and read the counters before the NPUs
// change and before the object goes.
TEST(MplsLabelStatistics, CarryTheirAdjacencyAndAreReadBeforeTheyMoveOrGo) {
  const Card card({.settings = {{"interface_stats_core", 1}}});
  srv_l3intftxstats_st adjacency({.adjacency = {.intf = 1, .stats_type = 17, .nh_mac_addr = mac("02:00:00:00:00:01")}});
  adjacency.gl_encap_id.set(0x30000);
  adjacency.npu_mask.set(0b11);
  const srv_mplsnh_st next_hop = next_hop_over(create_underlay(card), 0b01, {}, /*te_stats=*/false);
  ASSERT_EQ(card.create(next_hop), result_ok);
  ASSERT_EQ(card.create(adjacency), result_ok);
  srv_mplsnh_st stored = card.stored(next_hop);
  const srv_mplslblstats_st stats({.key = {.ul_ifhandle = 1, .stats_type = 43, .nh_hdl = handle}});

  // Each pair lacks one of the two things needed: the first the encapsulation, the second the
  // handle.
  for (const auto& [encap_id, nh_hdl] : {std::pair{0U, handle}, {stored.encap_id.get(), uint64_t{0}}}) {
    srv_mplsnh_st unusable = stored;
    unusable.encap_id.set(encap_id);
    unusable.nh_hdl.set(nh_hdl);
    tuk_mpls_lbl_stats_cre_upd(&unusable, /*create=*/1);
    EXPECT_EQ(card.count(srv_mplslblstats_st::own_table_id()), 0);
  }

  tuk_mpls_lbl_stats_cre_upd(&stored, /*create=*/1);
  const srv_mplslblstats_st& created = card.stored(stats);
  EXPECT_EQ(created.encap_id, stored.encap_id.get());
  EXPECT_EQ(created.ul_ifhandle, 1);
  EXPECT_EQ(created.ul_stats_type, 17);
  EXPECT_EQ(created.ul_mac_addr.get(), mac("02:00:00:00:00:01"));
  EXPECT_EQ(created.stats_ids->core, 1) << "the core that counts TE interfaces";

  // An update without a mask counts on every NPU, after a last reading where the object counted.
  stored.npu_mask.set(0);
  calls();
  tuk_mpls_lbl_stats_cre_upd(&stored, /*create=*/0);
  // From 0b01 to 0b11 NPU 0 stays and NPU 1 joins, hence one reading and one create. The reading
  // comes first, as it does before the two deletes further down, so no count is lost.
  EXPECT_THAT(counter_steps(), ElementsAre("srm_dnx_tuk_stats_update", "srm_dnx_tuk_stats_id_create"));
  EXPECT_EQ(card.stored(stats).npu_bitmap, 0b11);

  tuk_mpls_lbl_stats_delete(&stored);
  EXPECT_THAT(counter_steps(),
              ElementsAre("srm_dnx_tuk_stats_update", "srm_dnx_tuk_stats_id_delete", "srm_dnx_tuk_stats_id_delete"));
  EXPECT_EQ(card.find(stats), nullptr);
}

// The counters of an incoming label are read only when the update asks for them.
TEST(MplsLabelReceiveStatistics, AreQueuedByTheLabelAndReadOnlyWhenAsked) {
  const Card card;
  EXPECT_EQ(tuk_srv_mplslabelrxstats_add(nullptr), result_null_object);
  EXPECT_EQ(tuk_srv_mplslabelrxstats_remove(nullptr), result_null_object);
  srv_mplslabel_st label({.in_label = 100});
  stats_ids_arr_t label_ids{};
  label_ids.core = 1;
  // The card has two NPUs, so index 7 belongs to none of them and no counter made by the create
  // can fill it. Finding 77 there shows that the label's whole record was copied.
  label_ids.core1_ids[7] = 77;
  label.rx_stats_ids.set(label_ids);
  ASSERT_EQ(tuk_srv_mplslabelrxstats_add(&label), result_ok);
  const srv_mplslabelrxstats_st stats({.key = {.in_label = 100, .stats_type = 47}});
  ASSERT_NE(card.find(stats), nullptr);
  EXPECT_EQ(card.stored(stats).stats_ids_arr->core, 1) << "the label's record";
  EXPECT_EQ(card.stored(stats).stats_ids_arr->core1_ids[7], 77);
  for (const uint32_t npu : {0, 1}) EXPECT_THAT(hw::counter.entries(npu), SizeIs(1)) << npu;

  calls();
  EXPECT_EQ(card.update(stats), result_ok);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_update"), IsEmpty());
  EXPECT_EQ(card.stored(stats).trace_enabled, 1) << "every update marks its traces";
  srv_mplslabelrxstats_st refresh = stats;
  refresh.upd_hw.set(1);
  EXPECT_EQ(card.update(refresh), result_ok);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_update"), Not(IsEmpty()));
  inject({.function = "srm_dnx_tuk_stats_update"});
  EXPECT_EQ(card.update(refresh), injected_failure);

  ASSERT_EQ(tuk_srv_mplslabelrxstats_remove(&label), result_ok);
  EXPECT_EQ(card.find(stats), nullptr);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // Each NPU's create and delete answer what the resource manager answered there.
  inject({.function = "srm_dnx_tuk_stats_id_create", .npu = 1});
  // The fault on NPU 1 is answered for NPU 1 alone. NPU 0 is unaffected, and the object can be
  // removed as usual.
  EXPECT_THAT(card.create(stats).per_npu(), ElementsAre(result_ok, injected_failure));
  ASSERT_EQ(card.remove(stats), result_ok);
  ASSERT_EQ(card.create(stats), result_ok);
  inject({.function = "srm_dnx_tuk_stats_id_delete", .npu = 0});
  // The failed delete keeps the counter of NPU 0 while NPU 1 is done. The object can be removed
  // once more, and that remove clears up the rest.
  EXPECT_THAT(card.remove(stats).per_npu(), ElementsAre(injected_failure, result_ok));
  EXPECT_EQ(card.remove(stats), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace

namespace {

srv_srv6nh_st srv6_next_hop(uint32_t tunnel_id, uint32_t srv6_type) {
  srv_srv6nh_st next_hop({.srv6nh_id = 1});
  next_hop.npu_mask.set(0b01);
  next_hop.tunnel_id.set(tunnel_id);
  next_hop.srv6_type.set(srv6_type);
  return next_hop;
}

srv_srv6nhstats_st srv6_stats(uint32_t stats_id) {
  return srv_srv6nhstats_st({.key = {.stats_type = 46, .stats_id = stats_id}});
}

TEST(Srv6NextHopStatistics, CountOnTheEncapsulationThatTheNextHopSendsThrough) {
  const Card card;
  tuk_srv6_nh_stats_cre_upd(nullptr, /*create=*/1);
  tuk_srv6_nh_stats_delete(nullptr);
  EXPECT_THAT(card.leftovers(), IsEmpty()) << "without a next hop there is nothing to count";
  // The type of the next hop decides the id it is counted under. Type 1 takes the encapsulation
  // after its tunnel, so tunnel 7 is counted as 8; type 2 takes the tunnel itself, 7. The two next
  // hops thus get separate objects although their tunnel is the same.
  srv_srv6nh_st evpn = srv6_next_hop(7, 1);
  evpn.stats_valid.set(1);
  tuk_srv6_nh_stats_cre_upd(&evpn, /*create=*/1);
  EXPECT_EQ(card.stored(srv6_stats(8)).stats_ids_arr->core, 1) << "led by the next hop's validity";
  srv_srv6nh_st plain = srv6_next_hop(7, 2);
  tuk_srv6_nh_stats_cre_upd(&plain, /*create=*/1);
  // Type 2 on tunnel 0 leads to id 0, which is not counted. This call adds nothing to the three
  // objects 8, 7 and 1 counted below.
  srv_srv6nh_st none = srv6_next_hop(0, 2);
  tuk_srv6_nh_stats_cre_upd(&none, /*create=*/1);
  // The EVPN encapsulation after tunnel 0 is one to count; a first count without a mask counts on every NPU.
  srv_srv6nh_st after_none = srv6_next_hop(0, 1);
  after_none.npu_mask.set(0);
  tuk_srv6_nh_stats_cre_upd(&after_none, /*create=*/1);
  EXPECT_EQ(card.stored(srv6_stats(1)).npu_bitmap, 0b11);
  after_none.npu_mask.set(0b01);
  tuk_srv6_nh_stats_cre_upd(&after_none, /*create=*/0);
  EXPECT_EQ(card.stored(srv6_stats(8)).npu_bitmap, 0b01);
  EXPECT_EQ(card.stored(srv6_stats(7)).npu_bitmap, 0b01);
  EXPECT_EQ(card.stored(srv6_stats(1)).npu_bitmap, 0b01);
  EXPECT_EQ(card.count(srv_srv6nhstats_st::own_table_id()), 3);

  plain.npu_mask.set(0b10);
  tuk_srv6_nh_stats_cre_upd(&plain, /*create=*/0);
  EXPECT_EQ(card.stored(srv6_stats(7)).npu_bitmap, 0b10);

  // Each delete reads the counters a last time.
  calls();
  // By now each of the three objects counts on a single NPU, so each delete shows as one reading
  // followed by one release.
  for (srv_srv6nh_st* next_hop : {&evpn, &plain, &after_none}) tuk_srv6_nh_stats_delete(next_hop);
  std::vector<std::string> steps;
  for (const asic::JournalEntry& call : calls()) {
    if (call.function.starts_with("srm_dnx_tuk_stats_")) steps.emplace_back(call.function);
  }
  EXPECT_THAT(steps,
              ElementsAre("srm_dnx_tuk_stats_update", "srm_dnx_tuk_stats_id_delete", "srm_dnx_tuk_stats_update",
                          "srm_dnx_tuk_stats_id_delete", "srm_dnx_tuk_stats_update", "srm_dnx_tuk_stats_id_delete"));
  EXPECT_EQ(card.count(srv_srv6nhstats_st::own_table_id()), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

}  // namespace

namespace {

using namespace std::chrono_literals;

TEST(MplsTeStatisticsOnTheCollectionThread, OnlyRefreshAndLeaveTheNpusToTheDispatchThread) {
  Card card;
  const srv_mplsnh_st next_hop = next_hop_over(create_underlay(card), 0b11, {16001});

  // The statistics object keeps its create that failed on NPU 1, and its mask.
  inject({.function = "srm_dnx_tuk_stats_id_create", .npu = 1});
  // The next hop's create succeeds although its statistics failed on NPU 1, so the object is left
  // with mask 0b11 and bitmap 0b01.
  ASSERT_EQ(card.create(next_hop), result_ok);
  const srv_mplstetxstats_st stats({.key = {.stats_type = 29, .nh_hdl = handle}});
  ASSERT_EQ(card.stored(stats).npu_bitmap, 0b01);

  vog_pd_invoke_stats_handler();
  // The clock may move only when the timers are armed; otherwise the 30 seconds could pass before
  // the collection waits for them.
  ASSERT_TRUE(services::wait_for_armed_timers(2));
  services::advance_clock(30s);
  ASSERT_TRUE(services::wait_for_dispatches());
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_update"), SizeIs(1));
  EXPECT_EQ(card.stored(stats).npu_bitmap, 0b01);

  srv_mplstetxstats_st refresh = stats;
  // The same mask written from outside the collection thread is followed: NPU 1 gets the counter
  // that its create missed.
  refresh.npu_mask.set(0b11);
  ASSERT_EQ(card.update(refresh), result_ok);
  EXPECT_EQ(card.stored(stats).npu_bitmap, 0b11);

  card.remove(next_hop);
  card.shut_down();
}

}  // namespace

namespace {

// An update that moves the counters answers a failed NPU, though a later NPU follows.
template <class Stats>
void expect_failed_reconcile_reported(const Card& card, Stats stats) {
  // The mask moves from 0b01 to 0b10 while the delete on NPU 0 fails. NPU 1 still gets its
  // counter, the update answers the failure, and the bitmap becomes 0b11, which records that NPU 0
  // still counts.
  stats.npu_mask.set(0b01);
  ASSERT_EQ(card.create(stats), result_ok);
  ASSERT_EQ(card.stored(stats).npu_bitmap, 0b01);
  calls();
  inject({.function = "srm_dnx_tuk_stats_id_delete", .npu = 0});
  Stats moved = stats;
  moved.npu_mask.set(0b10);
  EXPECT_EQ(card.update(moved), injected_failure) << Stats::own_table_id();
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_id_create"),
              ElementsAre(Called("srm_dnx_tuk_stats_id_create", {{"npu", 1}})));
  EXPECT_EQ(card.stored(stats).counters_changed, 1);
  // The deletes below have to succeed, both for the check of the journal and for the final remove.
  lift_faults();
  // The mask was followed once; an update that brings none leaves the NPUs as they are.
  calls();
  // Built from the key alone, so it brings no mask. The leftover counter on NPU 0 is not tried
  // again here.
  EXPECT_EQ(card.update(Stats(stats.get_key())), result_ok);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_id_delete"), IsEmpty());
  // The counters that stayed behind outside the mask go with the object.
  ASSERT_EQ(card.stored(stats).npu_bitmap, 0b11);
  EXPECT_EQ(card.remove(stats), result_ok);
  EXPECT_EQ(card.find(stats), nullptr);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(MplsAndSrv6Statistics, ReportAnNpuThatTheirCountersFailedToLeave) {
  Card card;
  // The three kinds are tried in turn on this card, and each run ends by checking leftovers(), so
  // each has to give back all it took.
  card.mark_baseline();
  const srv_mplslblstats_st label_stats({.key = {.ul_ifhandle = 1, .stats_type = 43, .nh_hdl = handle}});
  const srv_mplstetxstats_st te_stats({.key = {.stats_type = 29, .nh_hdl = handle}});
  expect_failed_reconcile_reported(card, label_stats);
  expect_failed_reconcile_reported(card, te_stats);
  expect_failed_reconcile_reported(card, srv6_stats(7));
}

// Counters come NPU by NPU and stop at the first that fails; a refresh marks only new values.
TEST(MplsAndSrv6Statistics, StopAtTheFirstNpuThatFailsAndMarkOnlyNewValues) {
  const Card card;
  srv_srv6nhstats_st stats = srv6_stats(7);
  stats.npu_mask.set(0b11);
  // NPU 0 fails first, so NPU 1 is not tried and has no counter. This differs from an update,
  // which goes on to the later NPUs and answers the failure at the end.
  inject({.function = "srm_dnx_tuk_stats_id_create", .npu = 0});
  EXPECT_EQ(card.create(stats), injected_failure);
  EXPECT_THAT(hw::counter.entries(1), IsEmpty());
  card.remove(stats);

  stats.npu_mask.set(0b01);
  stats.npu_bitmap.set(0b10);  // as a create that is repeated may find it
  ASSERT_EQ(card.create(stats), result_ok);
  EXPECT_EQ(card.stored(stats).npu_bitmap, 0b01);
  srv_srv6nhstats_st joined = srv6_stats(7);
  joined.npu_mask.set(0b11);
  ASSERT_EQ(card.update(joined), result_ok);
  ASSERT_EQ(card.stored(stats).npu_bitmap, 0b11);
  srv_srv6nhstats_st refresh = srv6_stats(7);
  refresh.upd_hw.set(true);
  // The empty filter matches every counter on NPU 0. Setting the same value once is enough: the
  // first refresh sees 5 packets as new, the second does not.
  hw::counter.change_where(0, {}, [](Values& counter) { counter.set("packets", 5); });
  ASSERT_EQ(card.update(refresh), result_ok);
  EXPECT_EQ(card.stored(stats).timestamp_updated, 1);
  ASSERT_EQ(card.update(refresh), result_ok);
  EXPECT_EQ(card.stored(stats).timestamp_updated, 0) << "nothing new";

  inject({.function = "srm_dnx_tuk_stats_id_delete", .npu = 0});
  EXPECT_EQ(card.remove(stats), injected_failure);
  EXPECT_THAT(hw::counter.entries(1), SizeIs(1)) << "the delete stops at the failed NPU";
  // A second remove takes up where the first one stopped and frees the counters of both NPUs.
  EXPECT_EQ(card.remove(stats), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A queued write that failed is dropped.
TEST(MplsAndSrv6Statistics, DropTheirQueuedWritesThatFailed) {
  const Card card;
  srv_srv6nhstats_st stats = srv6_stats(7);
  vog_async_q_err_ctx_t ctx{.obj = &stats, .rc = injected_failure};
  for (const auto report : {srv_srv6nhstats_internal_async_q_err, srv_mplstetxstats_internal_async_q_err,
                            srv_mplslabelrxstats_internal_async_q_err}) {
    // Starts at 1, so the 0 expected after the call must have been written by the handler; 0 means
    // that the write is dropped.
    uint8_t out = 1;
    report(&ctx, &out);
    EXPECT_EQ(out, 0);
  }
}

}  // namespace
