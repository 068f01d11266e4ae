#include "asic/counters.h"
#include "asic/srm.h"
#include "interfaces/l3intf_mtu.h"
#include "interfaces/l3intf_server.h"
#include "services/interfaces.h"
#include "stats/l3intfmctxstats_server.h"
#include "stats/l3intfrxstats_builders.h"
#include "support/card_test.h"
#include "tables/elif.h"
#include "tables/extlif.h"
#include "tables/ipmctxintf.h"
#include "tables/l2bridgeport.h"
#include "tables/l2intfrxstats.h"
#include "tables/l3if.h"
#include "tables/l3intf.h"
#include "tables/l3intfmctxstats.h"
#include "tables/l3intfrxstats.h"
#include "tables/lagport.h"

namespace {

using testing::Field;

constexpr int16_t rx_stats_table = 48;
constexpr int64_t lif_based = int64_t{0b11111} << 7;
constexpr const char* counter_delete = "srm_dnx_tuk_stats_id_delete";

std::vector<services::Trace> traces_saying(std::string_view text) {
  std::vector<services::Trace> found = traces();
  std::erase_if(found, [&](const services::Trace& trace) { return trace.text != text; });
  return found;
}

srv_l3if_st l3if(uint32_t ifh, uint64_t npu_mask) {
  srv_l3if_st intf({.ifh = ifh});
  intf.npu_mask.set(npu_mask);
  intf.l3a_intf_id.set(ifh);
  return intf;
}

class BviRxStats : public OnBothGenerations {};
ON_BOTH_GENERATIONS(BviRxStats);

// The bridge port of a BVI counts the BVI's four IP families on the port's LIF, beside its own L2 statistics.
TEST_P(BviRxStats, FourFamiliesShareThePortsCounterUntilTheyAreRemoved) {
  const Card card({.generation = generation(), .settings = {{"lif_based_stats_types", lif_based}}});
  constexpr uint32_t port_ifh = 0x21;
  for (const uint32_t npu : {0, 1}) card.create(srv_extlif_st({.ifhandle = port_ifh, .npu_id = npu}));
  srv_l2intfrxstats_st l2_stats({.stats_type = 19, .ifhandle = port_ifh});
  l2_stats.npu_mask.set(0b11);
  l2_stats.npu_id.set(9);  // all of the mask
  l2_stats.gport_id_lif.set(0x812345);
  ASSERT_EQ(card.create(l2_stats), result_ok);
  srv_l2bridgeport_st port({.bport_ifh = port_ifh});
  port.bvi_ifh.set(0x90);
  port.bvi_if_configured.set(1);

  traces();
  tuk_srv_bvi_l3intfrxstats_cre_del_upd(&port, 0b11, /*remove=*/0);
  if (generation() == 2) {
    EXPECT_EQ(card.count(rx_stats_table), 0) << "the second generation counts a BVI on its own LIF";
    port.bvi_ifh.set(0);
    tuk_srv_bvi_l3intfrxstats_cre_del_upd(&port, 0b11, /*remove=*/0);
    EXPECT_EQ(card.count(rx_stats_table), 4) << "unless the port names no BVI";
    return;
  }
  EXPECT_THAT(traces_saying("counters read"), IsEmpty()) << "telling the port's statistics reads no counter";
  calls();
  tuk_srv_bvi_l3intfrxstats_cre_del_upd(&port, 0b11, /*remove=*/0);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_update"), IsEmpty()) << "nor does an update of the families";
  EXPECT_EQ(card.count(rx_stats_table), 4);
  EXPECT_EQ(port.bvi_ipv6mc_rx_stats_valid, 1);
  EXPECT_EQ(port.bvi_mpls_rx_stats_valid, 0);
  const srv_l3intfrxstats_st& ipv4 = card.stored(srv_l3intfrxstats_st({7, 0x90, port_ifh}));
  EXPECT_EQ(ipv4.stats_on_underlying_intf, 1);
  EXPECT_EQ(ipv4.stats_ids_arr->core, 2) << "a card of two cores counts on both";
  for (const uint32_t npu : {0, 1}) {
    const srv_extlif_st& extlif = card.stored(srv_extlif_st({.ifhandle = port_ifh, .npu_id = npu}));
    EXPECT_EQ(extlif.stats_id_ref_cnt, 4);
    EXPECT_EQ(extlif.ifh_type, 2);
    EXPECT_THAT(hw::counter.entries(npu), SizeIs(2)) << "the port's own, and one that the families share";
  }
  EXPECT_EQ(card.stored(l2_stats).l3_stats_valid, 1);

  tuk_srv_bvi_l3intfrxstats_cre_del_upd(&port, 0b11, /*remove=*/1);
  EXPECT_EQ(card.count(rx_stats_table), 0);
  EXPECT_EQ(port.bvi_ipv4uc_rx_stats_valid, 0);
  EXPECT_EQ(card.stored(l2_stats).l3_stats_valid, 0);
  EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = port_ifh, .npu_id = 1})).stats_id_ref_cnt, 0);
  card.remove(l2_stats);
  for (const uint32_t npu : {0, 1}) card.remove(srv_extlif_st({.ifhandle = port_ifh, .npu_id = npu}));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A port's delete takes every family, also when the first of them, whose flag decides for all, was never counted.
TEST(BviRxStats, APortsDeleteTakesEveryFamilyThoughItsFirstWasNotCounted) {
  const Card card({.generation = 1, .settings = {{"lif_based_stats_types", int64_t{0b1110} << 7}}});
  for (const uint32_t npu : {0, 1}) card.create(srv_extlif_st({.ifhandle = 0x21, .npu_id = npu}));
  srv_l2bridgeport_st port({.bport_ifh = 0x21});
  port.bvi_ifh.set(0x90);
  port.bvi_if_configured.set(1);
  tuk_srv_bvi_l3intfrxstats_cre_del_upd(&port, 0b11, /*remove=*/0);
  ASSERT_EQ(card.count(rx_stats_table), 3) << "IPv4 unicast counts on a RIF, which the port does not give";
  ASSERT_EQ(port.bvi_ipv4uc_rx_stats_valid, 0);

  tuk_srv_bvi_l3intfrxstats_cre_del_upd(&port, 0b11, /*remove=*/1);
  EXPECT_EQ(card.count(rx_stats_table), 0);
  EXPECT_EQ(port.bvi_ipv6uc_rx_stats_valid, 0);
  for (const uint32_t npu : {0, 1}) card.remove(srv_extlif_st({.ifhandle = 0x21, .npu_id = npu}));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// In the BVI mode that counts a BVI by the interface itself, the families' objects are keyed by the BVI alone.
TEST(BviRxStatsOfTheSecondMode, AreKeyedWithoutThePort) {
  const Card card({.generation = 1, .settings = {{"lif_based_stats_types", lif_based}, {"bvi_mode", 2}}});
  for (const uint32_t npu : {0, 1}) card.create(srv_extlif_st({.ifhandle = 0x90, .npu_id = npu}));
  srv_l2bridgeport_st port({.bport_ifh = 0x21});
  port.bvi_ifh.set(0x90);
  port.bvi_if_configured.set(1);
  tuk_srv_bvi_l3intfrxstats_cre_del_upd(&port, 0b11, /*remove=*/0);
  EXPECT_EQ(card.count(rx_stats_table), 4);
  for (const uint32_t type : {7, 8, 9, 10}) {
    EXPECT_EQ(card.stored(srv_l3intfrxstats_st({type, 0x90, 0})).npu_mask, 0b11) << type;
  }
  for (const uint32_t npu : {0, 1}) {
    const srv_extlif_st& extlif = card.stored(srv_extlif_st({.ifhandle = 0x90, .npu_id = npu}));
    EXPECT_NE(extlif.stats_id, 0) << "counted on the BVI's own LIF";
    EXPECT_EQ(extlif.stats_id_ref_cnt, 4);
  }
  // A port whose BVI is no longer configured gives its families up.
  port.bvi_if_configured.set(0);
  tuk_srv_bvi_l3intfrxstats_cre_del_upd(&port, 0b11, /*remove=*/0);
  EXPECT_EQ(card.count(rx_stats_table), 0);
  EXPECT_EQ(port.bvi_ipv4uc_rx_stats_valid, 0);
  for (const uint32_t npu : {0, 1}) card.remove(srv_extlif_st({.ifhandle = 0x90, .npu_id = npu}));
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Families counted through the shared id of a tunnel interface are counted in its reference count; other interface
// types keep none. A delete of every family takes back only those that were counted.
TEST(L3intfRxStats, ATunnelCountsItsFamiliesInTheSharedIdsReferences) {
  const Card card;
  for (const uint32_t type : {l3intf_type_tunnel, l3intf_type_bundle}) {
    srv_l3intf_st intf({.ifh = 0x40});
    intf.intf_type.set(type);
    intf.npu_mask.set(0b01);
    intf.l3a_intf_id.set(0x40);
    for (vog::Field<uint8_t>* enable : {&intf.ipv4_enable, &intf.ipv6_enable, &intf.mpls_enable}) enable->set(1);
    tuk_srv_l3intfrxstats_cre_del_upd(&intf, /*remove=*/0);
    EXPECT_EQ(card.count(rx_stats_table), 3);
    EXPECT_EQ(intf.stats_id_ref_cnt, type == l3intf_type_tunnel ? 3 : 0) << type;

    intf.ipv6_enable.set(0);
    tuk_srv_l3intfrxstats_cre_del_upd(&intf, /*remove=*/0);
    EXPECT_EQ(card.count(rx_stats_table), 2);
    EXPECT_EQ(intf.ipv6uc_rx_stats_valid, 0);
    EXPECT_EQ(intf.stats_id_ref_cnt, type == l3intf_type_tunnel ? 2 : 0) << type;

    tuk_srv_l3intfrxstats_cre_del_upd(&intf, /*remove=*/1);
    EXPECT_EQ(card.count(rx_stats_table), 0);
    EXPECT_EQ(intf.stats_id_ref_cnt, 0) << type;
  }
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

TEST(L3ifRxStats, FamiliesFollowTheEnablesAndTheDeleteTakesMplsBeforeIpv6Multicast) {
  const Card card;
  srv_l3if_st intf = l3if(0x30, 0b11);
  for (vog::Field<uint8_t>* enable :
       {&intf.ipv4_enable, &intf.ipv4_mcast_enable, &intf.ipv6_enable, &intf.ipv6_mcast_enable, &intf.mpls_enable})
    enable->set(1);
  vog_srv_l3intfrxstats_cre_del_upd(&intf, /*remove=*/0);
  EXPECT_EQ(card.count(rx_stats_table), 5);
  EXPECT_THAT(hw::counter.entries(1), AllOf(SizeIs(5), testing::Each(Has({{"counter_id", 0x30}}))));

  intf.ipv6_enable.set(0);
  intf.npu_mask.set(0b01);
  vog_srv_l3intfrxstats_cre_del_upd(&intf, /*remove=*/0);
  EXPECT_EQ(intf.ipv6uc_rx_stats_valid, 0);
  EXPECT_THAT(hw::counter.entries(1), IsEmpty()) << "the others have left NPU 1";
  EXPECT_THAT(traces_saying("counters follow the mask"), SizeIs(4));

  calls();
  vog_srv_l3intfrxstats_cre_del_upd(&intf, /*remove=*/1);
  std::vector<int64_t> types;
  for (const asic::JournalEntry& call : calls_to(counter_delete)) types.push_back(call.arguments.number("type"));
  EXPECT_THAT(types, ElementsAre(7, 8, 11, 10));
  EXPECT_EQ(intf.mpls_rx_stats_valid, 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// On the second generation a family that leaves a shared counter gives its usage back on each core that it counts on,
// under the id that the core's counter has.
TEST(L3ifRxStats, AFamilyThatLeavesASharedCounterGivesItsUsageBackOnItsCores) {
  const Card card({.generation = 2, .settings = {{"lif_based_stats_types", lif_based}}});
  struct Case {
    uint8_t stats_on_core;
    uint32_t rid_level;
    std::vector<int64_t> cores;
  };
  uint32_t ifh = 0x50;
  for (const Case& given : {Case{1, 0, {1}}, Case{2, 1, {0, 1}}, Case{3, 0, {0}}}) {
    ++ifh;
    card.create(srv_extlif_st({.ifhandle = ifh, .npu_id = 0}));
    srv_l3if_st intf = l3if(ifh, 0b01);
    intf.ipv4_enable.set(1);
    intf.ipv6_enable.set(1);
    intf.stats_on_core.set(given.stats_on_core);
    services::interface(ifh).rid_level = given.rid_level;
    vog_srv_l3intfrxstats_cre_del_upd(&intf, /*remove=*/0);
    const uint32_t shared = card.stored(srv_extlif_st({.ifhandle = ifh, .npu_id = 0})).stats_id;
    ASSERT_NE(shared, 0);

    intf.ipv6_enable.set(0);
    vog_srv_l3intfrxstats_cre_del_upd(&intf, /*remove=*/0);
    std::vector<int64_t> cores;
    for (const Values& usage : hw::counter_usage.entries_where(0, {{"counter_id", shared + 0x4000}})) {
      EXPECT_EQ(usage.number("given_back"), 1);
      cores.push_back(usage.number("core"));
    }
    EXPECT_EQ(cores, given.cores) << "core " << int{given.stats_on_core} << ", level " << given.rid_level;
    EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = ifh, .npu_id = 0})).stats_id_ref_cnt, 1);
  }
}

// An update of a counted family reads no counter, and an NPU that joins counts on the interface's RIF as it is now.
TEST(L3ifRxStats, AnUpdateOfTheInterfaceReadsNothingAndAJoiningNpuCountsOnItsRifNow) {
  const Card card;
  srv_l3if_st intf = l3if(0x30, 0b01);
  intf.ipv4_enable.set(1);
  vog_srv_l3intfrxstats_cre_del_upd(&intf, /*remove=*/0);
  ASSERT_EQ(hw::counter.change_where(0, {{"type", 7}}, [](Values& counter) { counter.set("packets", 5); }), 1);
  calls();
  intf.npu_mask.set(0b11);
  intf.l3a_intf_id.set(0x31);
  vog_srv_l3intfrxstats_cre_del_upd(&intf, /*remove=*/0);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_update"), IsEmpty());
  const srv_l3intfrxstats_st& stats = card.stored(srv_l3intfrxstats_st({7, 0x30, 0}));
  EXPECT_EQ(stats.upd_hw, 0);
  EXPECT_EQ(stats.packets[0], 0);
  EXPECT_EQ(stats.intf_in_id, 0x31);
  EXPECT_THAT(hw::counter.entries(1), ElementsAre(Has({{"type", 7}, {"counter_id", 0x31}})));
}

TEST(L3ifRxStats, TheCoreComesFromTheInterfaceWhileItsIdsHoldNoFurtherThanTheSystem) {
  const Card card;
  struct Case {
    uint8_t stats_on_core;
    uint32_t rid_level;
    uint8_t core;
  };
  uint32_t ifh = 0x40;
  for (const Case& given : {Case{1, 0, 1}, Case{2, 1, 2}, Case{3, 0, 0}, Case{1, 2, 0}}) {
    srv_l3if_st intf = l3if(++ifh, 0b01);
    intf.ipv4_enable.set(1);
    intf.stats_on_core.set(given.stats_on_core);
    services::interface(ifh).rid_level = given.rid_level;
    vog_srv_l3intfrxstats_cre_del_upd(&intf, /*remove=*/0);
    EXPECT_EQ(card.stored(srv_l3intfrxstats_st({7, ifh, 0})).stats_ids_arr->core, given.core)
        << "core " << int{given.stats_on_core} << ", level " << given.rid_level;
  }
}

// A bundle or tunnel of the whole system that counts on itself receives on every NPU, with two counters; other levels
// and types, and counting on the underlying interface, keep the interface's NPUs. A level past the system counts on
// core 0.
TEST(L3intfRxStats, ABundleOrTunnelOfTheSystemIsCountedOnEveryNpu) {
  const Card card({.npus = 3});
  struct Case {
    uint32_t rid_level;
    uint32_t intf_type;
    uint8_t on_underlying;
    uint64_t npus;
    uint32_t num_counters;
    uint8_t core;
  };
  uint32_t ifh = 0x60;
  for (const Case& c : {Case{1, l3intf_type_bundle, 0, 0b111, 2, 1}, Case{1, l3intf_type_tunnel, 0, 0b111, 2, 1},
                        Case{1, l3intf_type_bundle, 1, 0b010, 0, 1}, Case{0, l3intf_type_bundle, 0, 0b010, 0, 1},
                        Case{1, /*intf_type=*/1, 0, 0b010, 0, 1}, Case{2, l3intf_type_bundle, 0, 0b010, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "level " << c.rid_level << ", type " << c.intf_type << ", underlying "
                                    << int{c.on_underlying});
    srv_l3intf_st intf({.ifh = ++ifh});
    intf.intf_type.set(c.intf_type);
    intf.npu_mask.set(0b010);
    intf.l3a_intf_id.set(ifh);
    intf.stats_on_core.set(1);
    intf.stats_on_underlying_intf.set(c.on_underlying);
    intf.ipv4_enable.set(1);
    services::interface(ifh).rid_level = c.rid_level;
    tuk_srv_l3intfrxstats_cre_del_upd(&intf, /*remove=*/0);
    const srv_l3intfrxstats_st& stats = card.stored(srv_l3intfrxstats_st({7, ifh, 0}));
    EXPECT_EQ(stats.npu_bitmap, c.npus);
    EXPECT_EQ(stats.num_counters, c.num_counters);
    EXPECT_EQ(stats.stats_ids_arr->core, c.core);
  }
}

// Counting directly on the statistics table, as the builders write it.
srv_l3intfrxstats_st rx_stats(uint32_t type, uint32_t ifh, uint64_t npus, uint32_t underlying_ifh = 0) {
  srv_l3intfrxstats_st stats({type, ifh, underlying_ifh});
  stats.npu_mask.set(npus);
  stats.npu_bitmap.set(npus);
  return stats;
}

testing::Matcher<const services::Trace&> ErrorNaming(const std::vector<uint64_t>& numbers) {
  return AllOf(Field(&services::Trace::point, "VOG_L3INTFRXSTATS_ERROR__"),
               Field(&services::Trace::numbers, testing::IsSupersetOf(numbers)));
}

TEST(L3ifRxStats, AnNpuThatGetsNoCounterOnItsRifKeepsNoIdAndIsNamedWithBothHandles) {
  const Card card;
  srv_l3intfrxstats_st stats = rx_stats(7, 0x30, 0b11, /*underlying_ifh=*/0x21);
  stats.npu_bitmap.set(0);  // as the resource manager sets it
  stats.intf_in_id.set(0x830);
  traces();
  inject({.function = "srm_dnx_tuk_stats_id_create", .npu = 1});
  ASSERT_EQ(card.create(stats), result_ok);
  EXPECT_EQ(card.stored(stats).stats_ids_arr->ids[0], 0x830);
  EXPECT_EQ(card.stored(stats).stats_ids_arr->ids[1], 0) << "NPU 1 has no counter";
  EXPECT_THAT(traces(), Contains(ErrorNaming({1, 7, 0x30, 0x21, injected_failure})));

  srv_l3intfrxstats_st join({7, 0x30, 0x21});
  join.npu_mask.set(0b11);
  inject({.function = "srm_dnx_tuk_stats_id_create", .npu = 1});
  card.update(join);
  EXPECT_EQ(card.stored(stats).stats_ids_arr->ids[1], 0);
  card.update(join);
  EXPECT_EQ(card.stored(stats).stats_ids_arr->ids[1], 0x830);
  EXPECT_THAT(hw::counter.entries(1), ElementsAre(Has({{"counter_id", 0x830}})));

  join.upd_hw.set(1);
  traces();
  inject({.function = "srm_dnx_tuk_stats_update"});
  EXPECT_EQ(card.update(join), injected_failure);
  EXPECT_THAT(traces(), Contains(ErrorNaming({7, 0x30, 0x21, injected_failure})));

  inject({.function = "srm_dnx_tuk_stats_id_delete", .npu = 0});
  traces();
  EXPECT_EQ(card.remove(stats), result_stats_delete_incomplete);
  EXPECT_THAT(traces(), Contains(ErrorNaming({0, 7, 0x30, 0x21, injected_failure})));
  EXPECT_EQ(card.remove(stats), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The words of the context beyond the card's NPUs say nothing.
TEST(L3ifRxStats, ATypeIsCountedOnLifsWhenAnNpuOfTheCardCountsItSo) {
  const Card card;
  hw::set_lif_based(/*npu=*/1, 7, true);
  hw::set_lif_based(/*npu=*/2, 8, true);
  card.create(srv_extlif_st({.ifhandle = 0x90, .npu_id = 0}));
  for (const uint32_t type : {7, 8}) {
    srv_l3intfrxstats_st stats = rx_stats(type, 0x90, 0b01);
    stats.intf_in_id.set(0x890);
    stats.stats_ids_arr.edit().ids[1] = 0x99;
    ASSERT_EQ(card.create(stats), result_ok);
  }
  EXPECT_NE(card.stored(srv_l3intfrxstats_st({7, 0x90, 0})).stats_ids_arr->ids[0], 0x890);
  EXPECT_EQ(card.stored(srv_l3intfrxstats_st({7, 0x90, 0})).stats_ids_arr->ids[1], 0) << "a LIF's ids start afresh";
  EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = 0x90, .npu_id = 0})).stats_id_ref_cnt, 1);
  EXPECT_EQ(card.stored(srv_l3intfrxstats_st({8, 0x90, 0})).stats_ids_arr->ids[0], 0x890) << "counted on the RIF";
}

// A create forgets the mask that it was given, so that only an update that brings one again moves the counters.
TEST(L3ifRxStats, AnNpuThatACreateCouldNotCountIsAddedOnlyByAnUpdateThatBringsTheMask) {
  const Card card({.settings = {{"lif_based_stats_types", int64_t{1} << 7}}});
  card.create(srv_extlif_st({.ifhandle = 0xA0, .npu_id = 0}));
  srv_l3intfrxstats_st on_lif = rx_stats(7, 0xA0, 0b11);
  on_lif.npu_bitmap.set(0);
  srv_l3intfrxstats_st on_rif = rx_stats(8, 0xA0, 0b11);
  on_rif.npu_bitmap.set(0);
  on_rif.intf_in_id.set(0x8A0);
  ASSERT_EQ(card.create(on_lif), result_ok);
  inject({.function = "srm_dnx_tuk_stats_id_create", .npu = 1});
  ASSERT_EQ(card.create(on_rif), result_ok);
  card.create(srv_extlif_st({.ifhandle = 0xA0, .npu_id = 1}));

  for (srv_l3intfrxstats_st* stats : {&on_lif, &on_rif}) {
    srv_l3intfrxstats_st plain(stats->get_key());
    plain.upd_hw.set(0);
    ASSERT_EQ(card.update(plain), result_ok);
    EXPECT_EQ(card.stored(*stats).npu_bitmap.get(), 0b01) << stats->stats_type;
    EXPECT_EQ(card.stored(*stats).timestamp_updated, 1) << "an update that reads nothing leaves it set";
    srv_l3intfrxstats_st widened(stats->get_key());
    widened.npu_mask.set(0b11);
    ASSERT_EQ(card.update(widened), result_ok);
    EXPECT_EQ(card.stored(*stats).npu_bitmap.get(), 0b11) << stats->stats_type;
  }

  // A refresh marks the object only when it read something new.
  srv_l3intfrxstats_st refresh(on_rif.get_key());
  refresh.upd_hw.set(1);
  ASSERT_EQ(card.update(refresh), result_ok);
  EXPECT_EQ(card.stored(on_rif).timestamp_updated, 0);
  ASSERT_EQ(asic::add_traffic(hw::counter, 1, {{"type", 8}}, 4, 400), 1);
  ASSERT_EQ(card.update(refresh), result_ok);
  EXPECT_EQ(card.stored(on_rif).timestamp_updated, 1);
  EXPECT_EQ(card.stored(on_rif).packets[1], 4);
}

// An NPU that an update adds takes the ext-LIF's counter as the ext-LIF names it, and counts its use only once it has
// the counter.
TEST(L3ifRxStats, AnNpuThatJoinsTakesTheExtLifsCounterAsItIsNamed) {
  const Card card({.settings = {{"lif_based_stats_types", lif_based}}});
  const struct {
    uint16_t stats_id;
    uint32_t users;
    bool fails;
    uint32_t first_id;
    uint32_t users_after;
  } cases[] = {{0x55, 0, false, 0x55, 1}, {0x56, 2, false, 0x56, 3}, {0x57, 2, true, 0, 2}, {0, 2, false, 0, 1}};
  uint32_t ifh = 0x60;
  for (const auto& each : cases) {
    ++ifh;
    card.create(srv_extlif_st({.ifhandle = ifh, .npu_id = 0}));
    srv_extlif_st extlif({.ifhandle = ifh, .npu_id = 1});
    extlif.stats_id.set(each.stats_id);
    extlif.stats_id_ref_cnt.set(each.users);
    card.create(extlif);
    const srv_l3intfrxstats_st stats = rx_stats(7, ifh, 0b01);
    ASSERT_EQ(card.create(stats), result_ok);

    srv_l3intfrxstats_st join({7, ifh, 0});
    join.npu_mask.set(0b11);
    if (each.fails) inject({.function = "srm_dnx_tuk_stats_id_create", .npu = 1});
    card.update(join);
    // An ext-LIF that names no counter has no users, whatever its count says: the NPU takes a new counter.
    const uint32_t taken = card.stored(stats).stats_ids_arr->ids[1];
    const uint32_t named = each.stats_id != 0 ? each.stats_id : taken;
    EXPECT_EQ(taken, each.stats_id != 0 ? each.first_id : named) << each.stats_id;
    EXPECT_NE(named, 0) << each.stats_id;
    EXPECT_EQ(card.stored(extlif).stats_id, named);
    EXPECT_EQ(card.stored(extlif).stats_id_ref_cnt, each.users_after) << each.stats_id;
    EXPECT_EQ(hw::counter.entries_where(1, {{"counter_id", named}}).size(), each.fails ? 0 : 1);
  }
}

// An NPU that an update takes from a family whose counter other families still use keeps the counter there, and the
// family holds none of its ids on that NPU any more.
TEST(L3ifRxStats, AnNpuLeavingASharedCounterZeroesTheFamilysIdsThere) {
  const Card card({.settings = {{"lif_based_stats_types", lif_based}}});
  for (const uint32_t npu : {0, 1}) card.create(srv_extlif_st({.ifhandle = 0xB0, .npu_id = npu}));
  for (const uint32_t type : {7, 9}) ASSERT_EQ(card.create(rx_stats(type, 0xB0, 0b11)), result_ok);
  srv_l3intfrxstats_st leave({7, 0xB0, 0});
  ASSERT_NE(card.stored(leave).stats_ids_arr->core1_ids[1], 0);
  leave.npu_mask.set(0b01);
  ASSERT_EQ(card.update(leave), result_ok);
  const stats_ids_arr_t& ids = card.stored(leave).stats_ids_arr;
  EXPECT_EQ(ids.ids[1], 0);
  EXPECT_EQ(ids.core0_ids[1], 0);
  EXPECT_EQ(ids.core1_ids[1], 0);
  EXPECT_NE(ids.core1_ids[0], 0);
  EXPECT_EQ(card.stored(leave).npu_bitmap, 0b01);
  EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = 0xB0, .npu_id = 1})).stats_id_ref_cnt, 1);
  EXPECT_THAT(hw::counter.entries(1), SizeIs(1));
  EXPECT_THAT(hw::counter_usage.entries(1), IsEmpty()) << "only a delete gives the usage of its cores back";
}

// A counted NPU whose ext-LIF has gone frees its counters and zeroes the LIF's counter itself; an NPU that was never
// counted is left alone.
TEST(L3ifRxStats, AnNpuWhoseExtLifIsGoneHasItsLifsCounterZeroedOnlyWhereItWasCounted) {
  const Card card({.generation = 2, .settings = {{"lif_based_stats_types", lif_based}}});
  for (const uint64_t counted : {0b11, 0b01}) {
    const uint32_t ifh = 0x70 + counted;
    card.create(srv_extlif_st({.ifhandle = ifh, .npu_id = 0}));
    srv_l3intfrxstats_st stats = rx_stats(7, ifh, 0b11);
    stats.npu_bitmap.set(counted);
    stats.intf_type.set(2);  // written even without a LIF
    ASSERT_EQ(card.create(stats), result_ok);
    EXPECT_EQ(card.stored(stats).stats_ids_arr->ids[1], 0) << "no ext-LIF on NPU 1";

    calls();
    traces();
    EXPECT_EQ(card.remove(stats), result_ok);
    const auto written = calls_to("dnxsdk_l3intfrxstats_prog_extlif");
    if (counted == 0b11) {
      EXPECT_THAT(written, ElementsAre(Called("dnxsdk_l3intfrxstats_prog_extlif", {{"npu", 1}, {"ifh", ifh}})));
      EXPECT_THAT(written, ElementsAre(Called("dnxsdk_l3intfrxstats_prog_extlif", {{"stats_id", 0}})));
      EXPECT_THAT(traces(), Contains(ErrorNaming({1, 7, ifh})));
    } else {
      EXPECT_THAT(written, IsEmpty());
    }
    EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = ifh, .npu_id = 0})).stats_id_ref_cnt, 0);
    EXPECT_THAT(hw::counter.entries(0), IsEmpty());
  }
}

// Where a counted NPU's ext-LIF is gone, the delete zeroes the LIF's counter directly only when it knows the LIF: that
// of the bridge port under the interface.
TEST(L3ifRxStats, AGoneExtLifsCounterIsZeroedDirectlyOnlyOnTheLifOfItsBridgePort) {
  const Card card({.generation = 1, .settings = {{"lif_based_stats_types", lif_based}}});
  srv_l2bridgeport_st port({.bport_ifh = 0x21});
  port.gport_lif.set(0x4567);
  card.create(port);
  ASSERT_NE(card.find(port), nullptr);
  struct Case {
    uint32_t underlying_ifh;
    bool written;
  };
  uint32_t ifh = 0x70;
  for (const Case& c : {Case{0x21, true}, Case{0, false}, Case{/*no such port=*/0x22, false}}) {
    SCOPED_TRACE(testing::Message() << "under " << c.underlying_ifh);
    card.create(srv_extlif_st({.ifhandle = ++ifh, .npu_id = 0}));
    ASSERT_EQ(card.create(rx_stats(7, ifh, 0b11, c.underlying_ifh)), result_ok);
    calls();
    EXPECT_EQ(card.remove(rx_stats(7, ifh, 0b11, c.underlying_ifh)), result_ok);
    const auto written = Called("dnxsdk_l3intfrxstats_prog_extlif", {{"npu", 1}, {"lif", 0x4567}, {"stats_id", 0}});
    EXPECT_THAT(calls_to("dnxsdk_l3intfrxstats_prog_extlif"),
                c.written ? ElementsAre(written) : testing::Matcher<std::vector<asic::JournalEntry>>(IsEmpty()));
  }
}

// An NPU whose ext-LIF was missing when the family was made holds no use of the counter that the ext-LIF names now:
// leaving it gives none back.
TEST(L3ifRxStats, AnNpuThatNeverCountedLeavesWithoutGivingBackAUse) {
  const Card card({.settings = {{"lif_based_stats_types", lif_based}}});
  card.create(srv_extlif_st({.ifhandle = 0xC0, .npu_id = 0}));
  ASSERT_EQ(card.create(rx_stats(7, 0xC0, 0b11)), result_ok);
  srv_extlif_st later({.ifhandle = 0xC0, .npu_id = 1});
  later.stats_id.set(0x55);
  later.stats_id_ref_cnt.set(1);
  card.create(later);

  srv_l3intfrxstats_st leave({7, 0xC0, 0});
  leave.npu_mask.set(0b01);
  ASSERT_EQ(card.update(leave), result_ok);
  EXPECT_EQ(card.stored(leave).npu_bitmap, 0b01);
  EXPECT_EQ(card.stored(later).stats_id_ref_cnt, 1);
  EXPECT_EQ(card.stored(later).stats_id, 0x55);
}

// A tunnel's families share the counters of its elif on every NPU. One that fails on the last NPU gives back what it
// took elsewhere, and no more.
TEST(L3ifRxStats, ATunnelFamilyThatFailsOnTheLastNpuGivesBackOnlyItsOwnUses) {
  const Card card({.generation = 2, .settings = {{"lif_based_stats_types", lif_based}}});
  const srv_elif_st elif ({.ifhandle = 0x80});
  card.create(elif);
  srv_l3intfrxstats_st ipv4 = rx_stats(7, 0x80, 0b01);
  ipv4.intf_type.set(3);
  ipv4.stats_ids_arr.set({.core = 2});
  ipv4.num_counters.set(2);
  ASSERT_EQ(card.create(ipv4), result_ok);
  EXPECT_EQ(card.stored(ipv4).num_counters, 1) << "as the resource manager counts the type";
  EXPECT_FALSE(card.stored(ipv4).npu_mask.is_set()) << "it is counted everywhere, whatever mask it was given";
  const uint32_t shared = card.stored(elif).stats_id_arr[1];
  ASSERT_NE(shared, 0) << "counted on every NPU, not only on its mask";

  srv_l3intfrxstats_st ipv6 = rx_stats(9, 0x80, 0b01);
  ipv6.intf_type.set(3);
  ipv6.stats_ids_arr.set({.core = 2});
  inject({.function = "srm_dnx_tuk_stats_id_create", .npu = 1});
  EXPECT_NE(card.create(ipv6), result_ok);
  EXPECT_EQ(card.find(ipv6), nullptr);
  EXPECT_EQ(card.stored(elif).stats_id_ref_cnt[0], 1);
  EXPECT_EQ(card.stored(elif).stats_id_ref_cnt[1], 1);
  EXPECT_THAT(hw::counter.entries(1), ElementsAre(Has({{"counter_id", shared}})));

  // The same when the elif cannot record the last NPU's use.
  srv_elif_st programmed({.ifhandle = 0x80});
  programmed.program.set(1);
  programmed.lif.set(0x1234);
  card.update(programmed);
  inject({.function = "dnxsdk_prog_extlif_info", .nth = 2, .from_then_on = true});
  EXPECT_NE(card.create(ipv6), result_ok);
  lift_faults();
  EXPECT_EQ(card.find(ipv6), nullptr);
  EXPECT_EQ(card.stored(elif).stats_id_ref_cnt[0], 1);
  EXPECT_EQ(card.stored(elif).stats_id_ref_cnt[1], 1);
  EXPECT_THAT(hw::counter.entries(1), ElementsAre(Has({{"counter_id", shared}})));

  ASSERT_EQ(card.create(ipv6), result_ok);
  EXPECT_EQ(card.stored(elif).stats_id_arr[1], shared);
  EXPECT_EQ(card.stored(elif).stats_id_ref_cnt[1], 2);
  // The family that leaves first gives the shared counter's usage back on both cores, under its second id.
  const auto given_back = [&](uint32_t npu, int64_t core) {
    const uint32_t second_id = card.stored(elif).stats_id_arr[npu] + 0x4000;
    const auto usage = hw::counter_usage.find(npu, {7, core, second_id});
    return usage ? usage->number("given_back") : 0;
  };
  const std::array before{given_back(0, 0), given_back(0, 1), given_back(1, 0), given_back(1, 1)};
  EXPECT_EQ(card.remove(ipv6), result_ok);
  EXPECT_THAT((std::array{given_back(0, 0), given_back(0, 1), given_back(1, 0), given_back(1, 1)}),
              ElementsAre(before[0] + 1, before[1] + 1, before[2] + 1, before[3] + 1));
  EXPECT_EQ(card.stored(elif).stats_id_ref_cnt[1], 1);
  EXPECT_EQ(card.remove(ipv4), result_ok);
  EXPECT_EQ(card.stored(elif).stats_id_ref_cnt[1], 0);
  card.remove(elif);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The second generation counts no family on an underlying interface: the object is stored so, and the ext-LIF of the
// interface itself records a use as an L3 one.
TEST(L3ifRxStats, OnTheSecondGenerationAFamilyCountsOnTheInterfaceItself) {
  const Card card({.generation = 2, .settings = {{"lif_based_stats_types", lif_based}}});
  for (const uint32_t ifh : {0xA0, 0xB0}) card.create(srv_extlif_st({.ifhandle = ifh, .npu_id = 0}));
  srv_l3intfrxstats_st stats = rx_stats(7, 0xA0, 0b01, /*underlying_ifh=*/0xB0);
  stats.stats_on_underlying_intf.set(1);
  ASSERT_EQ(card.create(stats), result_ok);
  EXPECT_EQ(card.stored(stats).stats_on_underlying_intf, 0);
  const srv_extlif_st& own = card.stored(srv_extlif_st({.ifhandle = 0xA0, .npu_id = 0}));
  EXPECT_EQ(own.stats_id_ref_cnt, 1);
  EXPECT_EQ(own.ifh_type, 1);
  EXPECT_EQ(card.stored(srv_extlif_st({.ifhandle = 0xB0, .npu_id = 0})).stats_id_ref_cnt, 0);
}

// A tunnel's family is counted on every NPU through its elif, so an update's mask takes no NPU away.
TEST(L3ifRxStats, ATunnelFamilyKeepsItsNpusWhateverAnUpdatesMask) {
  const Card card({.generation = 2, .settings = {{"lif_based_stats_types", lif_based}}});
  const srv_elif_st elif ({.ifhandle = 0x80});
  card.create(elif);
  srv_l3intfrxstats_st ipv4 = rx_stats(7, 0x80, 0b01);
  ipv4.intf_type.set(3);
  ASSERT_EQ(card.create(ipv4), result_ok);
  const uint64_t counted = card.stored(ipv4).npu_bitmap;
  ASSERT_EQ(card.stored(elif).stats_id_ref_cnt[1], 1);

  srv_l3intfrxstats_st narrowed(ipv4.get_key());
  narrowed.npu_mask.set(0b01);
  narrowed.upd_hw.set(0);
  ASSERT_EQ(card.update(narrowed), result_ok);
  EXPECT_EQ(card.stored(ipv4).npu_bitmap.get(), counted);
  EXPECT_EQ(card.stored(elif).stats_id_ref_cnt[1], 1);
  EXPECT_NE(card.stored(ipv4).stats_ids_arr->ids[1], 0);
}

TEST(L3ifMulticastTxStats, TheObjectFollowsTheFlagAndTheMask) {
  const Card card;
  srv_l3if_st bundle = l3if(0x50, 0b01);
  bundle.intf_type.set(2);
  bundle.mcast_tx_stats_enable.set(1);
  vog_srv_l3intfmctxstats_cre_del_upd(&bundle, /*remove=*/0);
  const srv_l3intfmctxstats_st key({.ifhandle = 0x50, .stats_type = 14});
  EXPECT_EQ(card.stored(key).bundle_intf, 1);
  EXPECT_EQ(card.stored(key).l3a_intf_id, 0x50);
  EXPECT_THAT(traces_saying("counting"), SizeIs(1));

  inject({.function = "srm_dnx_tuk_stats_id_create", .npu = 1});
  bundle.npu_mask.set(0b11);
  vog_srv_l3intfmctxstats_cre_del_upd(&bundle, /*remove=*/0);
  EXPECT_THAT(traces_saying("counters follow the mask"), IsEmpty());
  vog_srv_l3intfmctxstats_cre_del_upd(&bundle, /*remove=*/0);
  EXPECT_THAT(traces_saying("counters follow the mask"), SizeIs(1));
  EXPECT_THAT(hw::counter.entries(1), ElementsAre(Has({{"type", 14}})));

  bundle.mcast_tx_stats_enable.set(0);
  vog_srv_l3intfmctxstats_cre_del_upd(&bundle, /*remove=*/0);
  EXPECT_EQ(card.find(key), nullptr);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A multicast flow is counted in the type of its family, and its object says whether it leaves on a bundle and by
// which LIF.
TEST(L3ifMulticastTxStats, AFlowIsCountedInTheTypeOfItsFamily) {
  const Card card;
  for (const uint32_t proto : {0, 1}) {
    SCOPED_TRACE(proto);
    srv_ipmctxintf_st flow({.intf = 0x60,
                            .ipmc_vrf = 5,
                            .proto = proto,
                            .mcast_grp_addr = {0xFF, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}});
    flow.npu_mask.set(0b01);
    flow.is_bundle.set(1);
    flow.gport_id_lif_mc.set(0x44001240);
    tuk_srv_l3intfmctxstats_cre_del_upd(&flow, /*add=*/1);
    const uint32_t type = proto == 0 ? 14 : 16;
    const srv_l3intfmctxstats_st key(
        {.ifhandle = 0x60, .stats_type = type, .vrf = 5, .mcast_grp_addr = flow.mcast_grp_addr});
    EXPECT_EQ(card.stored(key).bundle_intf, 1);
    EXPECT_EQ(card.stored(key).out_lif, 0x44001240);
    EXPECT_THAT(hw::counter.entries(0), ElementsAre(Has({{"type", type}})));
    tuk_srv_l3intfmctxstats_cre_del_upd(&flow, /*add=*/0);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// A change of a bundle's members writes its multicast counters' summary and NPUs, and reads nothing.
TEST(L3ifMulticastTxStats, ABundlesMembersAreWrittenWithoutAReading) {
  const Card card;
  srv_l3intfmctxstats_st stats({.ifhandle = 0x70, .stats_type = 14});
  stats.npu_mask.set(0b01);
  ASSERT_EQ(card.create(stats), result_ok);
  ASSERT_EQ(hw::counter.change_where(0, {{"type", 14}}, [](Values& counter) { counter.set("packets", 9); }), 1);
  srv_lagport_st bundle({.intf = 0x70});
  bundle.is_active.set(0, 1);
  bundle.is_local.set(0, 1);
  bundle.mbr_npu_id.set(0, 0);
  tuk_srv_bdl_l3intfmctxstats_update(&bundle);
  EXPECT_EQ(card.stored(stats).npu_mask, 0b01);
  EXPECT_EQ(card.stored(stats).bundle_mbrs->num_local, 1);
  EXPECT_EQ(card.stored(stats).bundle_mbrs->first_is_local, 1);
  EXPECT_EQ(card.stored(stats).packets[0], 0) << "nothing is read";
}

// An update reads the counters only when asked and then answers the reading; otherwise it answers an NPU that could
// not follow the mask.
TEST(L3ifMulticastTxStats, AnUpdateReadsOnlyWhenAsked) {
  const Card card;
  srv_l3intfmctxstats_st stats({.ifhandle = 0x50, .stats_type = 14});
  stats.npu_mask.set(0b01);
  ASSERT_EQ(card.create(stats), result_ok);
  ASSERT_EQ(hw::counter.change_where(0, {{"type", 14}}, [](Values& counter) { counter.set("packets", 9); }), 1);

  inject({.function = "srm_dnx_tuk_stats_id_create", .npu = 1});
  stats.npu_mask.set(0b11);
  EXPECT_EQ(card.update(stats), injected_failure);
  EXPECT_EQ(card.stored(stats).packets[0], 0);

  stats.upd_hw.set(1);
  inject({.function = "srm_dnx_tuk_stats_update"});
  EXPECT_EQ(card.update(stats), injected_failure);
  EXPECT_EQ(card.update(stats), result_ok);
  EXPECT_EQ(card.stored(stats).packets[0], 9);
}

}  // namespace
