#include "asic/srm.h"
#include "services/interfaces.h"
#include "stats/l3intfmctxstats_server.h"
#include "stats/l3intfrxstats_builders.h"
#include "support/card_test.h"
#include "tables/extlif.h"
#include "tables/l2bridgeport.h"
#include "tables/l2intfrxstats.h"
#include "tables/l3if.h"
#include "tables/l3intfmctxstats.h"
#include "tables/l3intfrxstats.h"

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

  tuk_srv_bvi_l3intfrxstats_cre_del_upd(&port, 0b11, /*remove=*/0);
  if (generation() == 2) {
    EXPECT_EQ(card.count(rx_stats_table), 0) << "the second generation counts a BVI on its own LIF";
    return;
  }
  tuk_srv_bvi_l3intfrxstats_cre_del_upd(&port, 0b11, /*remove=*/0);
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

}  // namespace
