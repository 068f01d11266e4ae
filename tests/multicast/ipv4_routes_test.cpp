#include <optional>

#include "asic/counters.h"
#include "asic/fec.h"
#include "asic/ipmc.h"
#include "asic/multicast.h"
#include "services/clock.h"
#include "services/events.h"
#include "stats/stats_collection.h"
#include "support/card_test.h"
#include "tables/ipmcolist.h"
#include "tables/ipmcroute.h"
#include "tables/ipmcrxstats.h"

namespace {

constexpr uint32_t mcid = 5000;
constexpr uint32_t wants_polling = 0x2;

srv_ipmcolist_st olist(const std::vector<std::pair<uint64_t, uint32_t>>& members) {
  srv_ipmcolist_st list({.mcid = mcid});
  list.num_members.set(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    list.member_key.set(i, members[i].first);
    list.npu_id.set(i, members[i].second);
    list.rif.set(i, 100);
    list.port.set(i, 13);
    list.use_alt_port.set(i, 0);
  }
  return list;
}

const srv_ipmcroute_st::Key key{.vrf = 1,
                                .src_ip_addr = ipv4_host("10.0.0.1"),
                                .src_ip_mask = 0xFFFFFFFF,
                                .mcast_grp_addr = ipv4_host("232.1.1.1"),
                                .mcast_grp_mask = 0xFFFFFFFF};

srv_ipmcroute_st route(bool counted) {
  srv_ipmcroute_st request(key);
  request.mcid.set(mcid);
  request.in_rif.set(100);
  request.stats_enable.set(counted);
  request.ipmc_action.set(wants_polling);
  return request;
}

class Ipv4Routes : public testing::Test {
 protected:
  Card card{{.npus = 2, .generation = 2}};

  const srv_ipmcroute_st& stored() const { return card.stored(srv_ipmcroute_st(key)); }
  int64_t route_fec(uint32_t npu) const { return hw::ipv4_mc_route.entries(npu).at(0).number("fec_id"); }
};

// The statistics story: a route without FMQ starts counting, is polled, and stops counting.
TEST_F(Ipv4Routes, ACountedRouteIsPolledOnEachNpuAndLeavesNothingWhenItGoes) {
  ASSERT_EQ(card.create(olist({{1, 0}, {2, 0}, {3, 1}})), result_ok);
  ASSERT_EQ(card.create(route(/*counted=*/false)), result_ok);
  ASSERT_EQ(card.update(route(/*counted=*/true)), result_ok);

  const uint32_t main_fec = stored().ipmc_fec_id;
  const uint32_t stats_fec = stored().cas_ipmc_fec_id;
  EXPECT_NE(stats_fec, main_fec);
  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_EQ(route_fec(npu), stats_fec) << npu;
    EXPECT_THAT(hw::fec.find(npu, {stats_fec}).value(), Has({{"main_fec_id", main_fec}}));
    EXPECT_THAT(hw::ipv4_mc_rx_counter.entries(npu), ElementsAre(Has({{"fec_id", stats_fec}})));
  }
  EXPECT_EQ(stored().stats_activated, 1);

  // The 40-second collection pass polls a route that wants polling.
  vog_pd_invoke_stats_handler();
  ASSERT_TRUE(services::wait_for_armed_timers(2));
  for (const uint32_t npu : {0U, 1U}) asic::add_traffic(hw::fec, npu, {{"fec_id", main_fec}}, 1, 64);
  services::advance_clock(std::chrono::seconds(40));
  ASSERT_TRUE(services::wait_for_dispatches());
  EXPECT_EQ(stored().ipmc_fec_accessed, 0b11);
  EXPECT_EQ(stored().ipmc_fec_accessed_stats, 2);

  calls();
  ASSERT_EQ(card.update(olist({{1, 0}, {4, 0}, {3, 1}})), result_ok);
  std::vector<asic::JournalEntry> members_written = calls();
  std::erase_if(members_written, [](const asic::JournalEntry& call) {
    return !call.function.ends_with("_ole_add") && !call.function.ends_with("_ole_remove");
  });
  EXPECT_THAT(members_written, ElementsAre(Called("dnx_l3_ipmc_ole_remove", {{"npu", 0}, {"intf", 2}}),
                                           Called("dnx_l3_j2_ipmc_ole_add", {{"npu", 0}, {"intf", 4}})));

  // Programming the route on its new FEC starts its hit record afresh.
  ASSERT_EQ(card.update(route(/*counted=*/false)), result_ok);
  EXPECT_EQ(stored().stats_activated, 0);
  EXPECT_EQ(stored().ipmc_fec_accessed, 1);
  EXPECT_EQ(stored().ipmc_fec_accessed_stats, 1);
  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_EQ(route_fec(npu), stored().ipmc_fec_id);
    EXPECT_FALSE(hw::fec.contains(npu, {main_fec}));
    EXPECT_FALSE(hw::fec.contains(npu, {stats_fec}));
    EXPECT_THAT(hw::ipv4_mc_rx_counter.entries(npu), IsEmpty());
  }
  EXPECT_EQ(card.count(vog_table_id_ipmcrxstats), 0);

  ASSERT_EQ(card.remove(srv_ipmcroute_st(key)), result_ok);
  ASSERT_EQ(card.remove(srv_ipmcolist_st({.mcid = mcid})), result_ok);
  card.shut_down();
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// Each NPU's poll reads and clears its FEC's hit and changes only its own bit; a failed read changes nothing, and a
// warning is an answer like any other.
TEST_F(Ipv4Routes, APollChangesOnlyItsNpusBitAndOnlyWhenTheReadIsAnswered) {
  ASSERT_EQ(card.create(olist({{1, 0}})), result_ok);
  ASSERT_EQ(card.create(route(/*counted=*/false)), result_ok);
  const uint32_t fec_id = stored().ipmc_fec_id;
  srv_ipmcroute_st poll(key);
  poll.ipmc_action.set(1);

  asic::add_traffic(hw::fec, 1, {{"fec_id", fec_id}}, 1, 64);
  ASSERT_EQ(card.update(poll), result_ok);
  EXPECT_EQ(stored().ipmc_fec_accessed, 0b10);
  EXPECT_EQ(stored().ipmc_fec_accessed_stats, 2);

  for (const uint32_t npu : {0U, 1U}) asic::add_traffic(hw::fec, npu, {{"fec_id", fec_id}}, 1, 64);
  inject({.function = "dnx_ipmc_is_fec_accessed", .npu = 1});
  ASSERT_EQ(card.update(poll), result_ok);
  EXPECT_EQ(stored().ipmc_fec_accessed, 0b11);
  EXPECT_EQ(stored().ipmc_fec_accessed_stats, 3);

  inject({.function = "dnx_ipmc_is_fec_accessed", .npu = 1, .result = 1});
  ASSERT_EQ(card.update(poll), result_ok);
  EXPECT_EQ(stored().ipmc_fec_accessed, 0);
  EXPECT_EQ(stored().ipmc_fec_accessed_stats, 3);
}

// Only NPU 0's create starts the counting, once its own route is there.
TEST_F(Ipv4Routes, CountingStartsWithNpu0sRoute) {
  ASSERT_EQ(card.create(olist({{1, 0}})), result_ok);
  inject({.function = "dnx_ipmc_add_ipv4_route", .npu = 0});
  EXPECT_THAT(card.create(route(/*counted=*/true)).per_npu(), ElementsAre(injected_failure, result_ok));
  EXPECT_EQ(stored().stats_activated, 0);
  EXPECT_EQ(card.count(vog_table_id_ipmcrxstats), 0);

  // The FECs that the failed create took back are not deleted again with the route.
  lift_faults();
  traces();
  EXPECT_EQ(card.remove(srv_ipmcroute_st(key)), result_ok);
  EXPECT_THAT(traces(), Not(Contains(testing::Field(&services::Trace::text, "FEC not deleted"))));
}

// Only NPU 0's delete stops the counting, which it started for every NPU: also on a card of NPU 0 alone.
TEST(Ipv4RoutesOnOneNpu, CountingStopsWithNpu0sDelete) {
  Card card{{.npus = 1, .generation = 2}};
  ASSERT_EQ(card.create(olist({{1, 0}})), result_ok);
  ASSERT_EQ(card.create(route(/*counted=*/true)), result_ok);
  ASSERT_EQ(card.count(vog_table_id_ipmcrxstats), 1);

  ASSERT_EQ(card.remove(srv_ipmcroute_st(key)), result_ok);
  EXPECT_EQ(card.count(vog_table_id_ipmcrxstats), 0);
  ASSERT_EQ(card.remove(srv_ipmcolist_st({.mcid = mcid})), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A reserve that fails on an NPU gives back what it took there, and the route's delete leaves nothing.
TEST_F(Ipv4Routes, AFailedReserveTakesNothing) {
  for (const uint64_t nth : {1, 2}) {
    inject({.function = "dnx_ipmc_fec_id_allocate", .npu = 1, .nth = nth, .result = BCM_E_RESOURCE});
    EXPECT_NE(card.create(route(/*counted=*/true)), result_ok) << nth;
    EXPECT_THAT(hw::fec.entries(1), IsEmpty()) << nth;
    card.remove(srv_ipmcroute_st(key));
    EXPECT_THAT(card.leftovers(), IsEmpty()) << nth;
    EXPECT_EQ(hw::fec_ids.bad_frees(), 0) << nth;
  }
}

struct Layout {
  int generation;
  int fmq;
  bool counted;
  bool same_ids;   // the main FEC is the counting pair itself
  bool via_stats;  // the route points at a counting FEC of its own
};

class Ipv4RouteLayouts : public testing::TestWithParam<Layout> {
 protected:
  Card card{{.npus = 2, .generation = GetParam().generation, .settings = {{"fmq", GetParam().fmq}}}};
};

// Whatever the layout, the route points at a FEC that exists, and deleting it leaves no FEC or id behind, also after
// counting was switched on or off. The main FEC is written at the level of its id: 1 for a cascaded pair, else 0.
TEST_P(Ipv4RouteLayouts, TheRouteReachesItsFecsAndGivesAllBack) {
  const Layout layout = GetParam();
  const auto main_fec_level = [&](bool counted) { return layout.generation == 2 && layout.fmq && counted ? 1 : 0; };
  ASSERT_EQ(card.create(olist({{1, 0}})), result_ok);
  calls();
  ASSERT_EQ(card.create(route(layout.counted)), result_ok);
  std::vector<testing::Matcher<const asic::JournalEntry&>> reserved;
  for (const uint32_t npu : {0, 1}) {
    reserved.push_back(
        Called("dnx_ipmc_fec_id_allocate", {{"npu", npu}, {"owner", 132}, {"cascaded", layout.same_ids ? 1 : 0}}));
    if (layout.via_stats) {
      reserved.push_back(Called("dnx_ipmc_fec_id_allocate", {{"npu", npu}, {"owner", 132}, {"cascaded", 1}}));
    }
  }
  EXPECT_THAT(calls_to("dnx_ipmc_fec_id_allocate"), ElementsAreArray(reserved));
  const srv_ipmcroute_st& stored = card.stored(srv_ipmcroute_st(key));
  EXPECT_EQ(stored.cas_ipmc_fec_id == stored.ipmc_fec_id, layout.same_ids);
  const uint32_t expected_fec = layout.via_stats ? stored.cas_ipmc_fec_id : stored.ipmc_fec_id;
  EXPECT_THAT(hw::ipv4_mc_route.entries(1), ElementsAre(Has({{"fec_id", expected_fec}})));
  EXPECT_THAT(hw::fec.find(1, {static_cast<uint32_t>(stored.ipmc_fec_id)}).value(),
              Has({{"level", main_fec_level(layout.counted)}}));
  EXPECT_THAT(asic::Invariant::violations(), IsEmpty());

  ASSERT_EQ(card.update(route(!layout.counted)), result_ok);
  EXPECT_THAT(asic::Invariant::violations(), IsEmpty());
  if (layout.generation == 2) {
    EXPECT_EQ(stored.ipmc_fec_level, main_fec_level(!layout.counted));
    EXPECT_THAT(hw::fec.find(1, {static_cast<uint32_t>(stored.ipmc_fec_id)}).value(),
                Has({{"level", main_fec_level(!layout.counted)}}));
  }
  ASSERT_EQ(card.remove(srv_ipmcroute_st(key)), result_ok);
  ASSERT_EQ(card.remove(srv_ipmcolist_st({.mcid = mcid})), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Ipv4RouteLayouts,
                         testing::Values(Layout{1, 0, false, false, false}, Layout{1, 0, true, false, true},
                                         Layout{1, 1, true, false, false}, Layout{2, 0, true, false, true},
                                         Layout{2, 1, true, true, false}, Layout{2, 1, false, false, false}));

TEST_F(Ipv4Routes, AFailedSwitchOfCountingPutsEveryNpuBackAndFreesOnlyWhatItReserved) {
  ASSERT_EQ(card.create(olist({{1, 0}})), result_ok);
  ASSERT_EQ(card.create(route(/*counted=*/false)), result_ok);
  const uint32_t main_fec = stored().ipmc_fec_id;
  const size_t ids_before = hw::fec_ids.in_use();

  inject({.function = "dnx_ipmc_q2a_stats_fec_create", .npu = 1});
  EXPECT_NE(card.update(route(/*counted=*/true)), result_ok);
  EXPECT_EQ(stored().ipmc_fec_id, main_fec);
  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_EQ(route_fec(npu), main_fec) << npu;
    EXPECT_EQ(hw::fec.size(npu), 1) << npu;
  }
  EXPECT_EQ(hw::fec_ids.in_use(), ids_before);
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
}

struct Incoming {
  int generation;
  std::optional<uint32_t> tunnel_rif;
  std::optional<uint32_t> tunnel_lif;
  uint32_t rif;
  int is_lif;
};

class Ipv4IncomingInterfaces : public testing::TestWithParam<Incoming> {
 protected:
  Card card{{.npus = 2, .generation = GetParam().generation}};
};

// The FEC checks the incoming tunnel when one is given: the second generation's LIF when its kind says so, else the
// tunnel's RIF, each without its two kind bits. Its create and its modify for a new MCID check the same.
TEST_P(Ipv4IncomingInterfaces, AreCheckedByTheFec) {
  const Incoming& incoming = GetParam();
  srv_ipmcroute_st request = route(/*counted=*/false);
  if (incoming.tunnel_rif) request.a_tun_rif.set(*incoming.tunnel_rif);
  if (incoming.tunnel_lif) request.a_tun_lif.set(*incoming.tunnel_lif);
  ASSERT_EQ(card.create(request), result_ok);
  const srv_ipmcroute_st& stored = card.stored(srv_ipmcroute_st(key));
  const uint32_t fec_id = stored.ipmc_fec_id;
  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_THAT(hw::fec.find(npu, {fec_id}).value(),
                Has({{"mcid", mcid}, {"rif", incoming.rif}, {"is_lif", incoming.is_lif}, {"reserved", 0}}))
        << npu;
  }

  srv_ipmcroute_st moved(key);
  moved.mcid.set(mcid + 1);
  calls();
  ASSERT_EQ(card.update(moved), result_ok);
  EXPECT_THAT(calls_to("dnx_ipmc_fec_modify"),
              ElementsAre(Called("dnx_ipmc_fec_modify", {{"npu", 0},
                                                         {"fec_id", fec_id},
                                                         {"mcid", mcid + 1},
                                                         {"rif", incoming.rif},
                                                         {"level", 0},
                                                         {"is_lif", incoming.is_lif}}),
                          Called("dnx_ipmc_fec_modify", {{"npu", 1}, {"fec_id", fec_id}, {"mcid", mcid + 1}})));

  // Interfaces and MCID given again as they are change nothing.
  srv_ipmcroute_st same(key);
  if (incoming.tunnel_rif) same.a_tun_rif.set(*incoming.tunnel_rif);
  if (incoming.tunnel_lif) same.a_tun_lif.set(*incoming.tunnel_lif);
  same.mcid.set(mcid + 1);
  same.ipmc_action.set(wants_polling);
  calls();
  ASSERT_EQ(card.update(same), result_ok);
  EXPECT_THAT(calls_to("dnx_ipmc_fec_modify"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Ipv4IncomingInterfaces,
                         testing::Values(Incoming{2, {}, {}, 100, 0}, Incoming{2, 0, 0, 100, 0},
                                         Incoming{2, {}, 0x40000123, 0x123, 1},
                                         Incoming{2, 0xC0000055, 0x80000123, 0x55, 0}, Incoming{2, 0x55, {}, 0x55, 0},
                                         Incoming{1, 0x55, 0x40000123, 0x55, 0}));

class Ipv4RouteChanges : public OnBothGenerations {
 protected:
  Card card{{.npus = 2, .generation = generation()}};
};
ON_BOTH_GENERATIONS(Ipv4RouteChanges);

// A new action rewrites the entry on the FEC that it leads to: in place on the first generation, by a delete of the
// old entry and a fresh add on the second.
TEST_P(Ipv4RouteChanges, ANewActionRewritesTheEntry) {
  ASSERT_EQ(card.create(olist({{1, 0}})), result_ok);
  ASSERT_EQ(card.create(route(/*counted=*/true)), result_ok);
  const srv_ipmcroute_st& stored = card.stored(srv_ipmcroute_st(key));
  const uint32_t counting_fec = stored.cas_ipmc_fec_id;
  srv_ipmcroute_st acting(key);
  acting.route_action.set(3);
  calls();
  ASSERT_EQ(card.update(acting), result_ok);

  std::vector<asic::JournalEntry> writes = calls();
  std::erase_if(writes, [](const asic::JournalEntry& call) { return !call.function.ends_with("_ipv4_route"); });
  const Values entry{{"vrf", 1}, {"source", ipv4_host("10.0.0.1")}, {"group", ipv4_host("232.1.1.1")}};
  std::vector<testing::Matcher<const asic::JournalEntry&>> expected;
  for (const uint32_t npu : {0, 1}) {
    if (generation() == 2) {
      expected.push_back(Called("dnx_ipmc_delete_ipv4_route", {{"npu", npu}, {"route_action", 0}}));
    }
    expected.push_back(
        Called("dnx_ipmc_add_ipv4_route",
               {{"npu", npu}, {"fec_id", counting_fec}, {"replace", generation() == 1 ? 1 : 0}, {"route_action", 3}}));
  }
  EXPECT_THAT(writes, ElementsAreArray(expected));
  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_THAT(hw::ipv4_mc_route.entries(npu), ElementsAre(Has({{"route_action", 3}, {"fec_id", counting_fec}})));
  }
}

// An update whose new action cannot be written is discarded: every NPU keeps, or gets back, its entry as it was.
TEST_P(Ipv4RouteChanges, ANewActionThatCannotBeWrittenLeavesEveryEntryAsItWas) {
  ASSERT_EQ(card.create(olist({{1, 0}})), result_ok);
  ASSERT_EQ(card.create(route(/*counted=*/false)), result_ok);
  const uint32_t fec_id = card.stored(srv_ipmcroute_st(key)).ipmc_fec_id;
  srv_ipmcroute_st acting(key);
  acting.route_action.set(3);
  inject({.function = "dnx_ipmc_add_ipv4_route", .npu = 1});
  EXPECT_THAT(card.update(acting).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_EQ(card.stored(srv_ipmcroute_st(key)).route_action, 0);
  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_THAT(hw::ipv4_mc_route.entries(npu), ElementsAre(Has({{"route_action", 0}, {"fec_id", fec_id}}))) << npu;
  }
}

// A route without an MCID is refused on every NPU and writes nothing; one whose entry cannot be deleted still loses
// its FECs, and its delete succeeds.
TEST_P(Ipv4RouteChanges, ARouteWithoutMcidIsRefusedAndAnEntryThatStaysDoesNotKeepTheFecs) {
  srv_ipmcroute_st without_mcid(key);
  without_mcid.in_rif.set(100);
  EXPECT_THAT(card.create(without_mcid).per_npu(), ElementsAre(result_invalid_argument, result_invalid_argument));
  EXPECT_THAT(hw::fec.entries(0), IsEmpty());
  EXPECT_THAT(hw::ipv4_mc_route.entries(0), IsEmpty());
  ASSERT_EQ(card.remove(srv_ipmcroute_st(key)), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  ASSERT_EQ(card.create(route(/*counted=*/false)), result_ok);
  inject({.function = "dnx_ipmc_delete_ipv4_route", .npu = 1});
  EXPECT_THAT(card.remove(srv_ipmcroute_st(key)).per_npu(), ElementsAre(result_ok, result_ok));
  EXPECT_THAT(hw::fec.entries(1), IsEmpty());
  EXPECT_THAT(hw::ipv4_mc_route.entries(1), SizeIs(1));
  EXPECT_EQ(card.count(vog_table_id_ipmcroute), 0);
}

// A route that lacks its source or group is refused by its create and by its delete, which touches nothing; as its
// create failed, the route goes all the same.
TEST_P(Ipv4RouteChanges, ARouteWithoutSourceOrGroupIsRefusedByItsCreateAndItsDelete) {
  for (const auto lacking : {&srv_ipmcroute_st::src_ip_addr, &srv_ipmcroute_st::mcast_grp_addr}) {
    srv_ipmcroute_st partial = route(/*counted=*/false);
    (partial.*lacking).clear();
    EXPECT_THAT(card.create(partial).per_npu(), ElementsAre(result_invalid_argument, result_invalid_argument));
    calls();
    EXPECT_THAT(card.remove(srv_ipmcroute_st(key)).per_npu(),
                ElementsAre(result_invalid_argument, result_invalid_argument));
    EXPECT_THAT(calls(),
                Not(Contains(testing::Field(&asic::JournalEntry::function, testing::StartsWith("dnx_ipmc_")))));
    EXPECT_EQ(card.count(vog_table_id_ipmcroute), 0);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

class Ipv4SpecialRoutes : public testing::Test {
 protected:
  Card card{{.npus = 2, .generation = 2, .settings = {{"ipmc_drop_fec", 0x4100}}}};
};

TEST_F(Ipv4SpecialRoutes, ARouteLeavingOrTakingTheDropFecNeitherLeaksNorDestroysIt) {
  ASSERT_EQ(card.create(olist({{1, 0}})), result_ok);
  srv_ipmcroute_st dropping = route(false);
  dropping.route_action.set(8);
  ASSERT_EQ(card.create(dropping), result_ok);
  EXPECT_EQ(card.stored(srv_ipmcroute_st(key)).ipmc_fec_id, 0x4100);
  EXPECT_THAT(hw::ipv4_mc_route.entries(0), ElementsAre(Has({{"fec_id", 0x4100}})));

  srv_ipmcroute_st forwarding(key);
  forwarding.route_action.set(0);
  ASSERT_EQ(card.update(forwarding), result_ok);
  ASSERT_EQ(card.remove(srv_ipmcroute_st(key)), result_ok);
  EXPECT_TRUE(hw::fec.contains(0, {0x4100}));

  ASSERT_EQ(card.create(route(false)), result_ok);
  ASSERT_EQ(card.update(dropping), result_ok);
  ASSERT_EQ(card.remove(srv_ipmcroute_st(key)), result_ok);
  ASSERT_EQ(card.remove(srv_ipmcolist_st({.mcid = mcid})), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The drop FEC is the NPU's, so a drop route's new MCID or incoming interface leaves it as it is, also when the
// update fails; and an update to forwarding that fails leaves the drop entry on every NPU.
TEST_F(Ipv4SpecialRoutes, ADropRouteThatMovesLeavesTheDropFecAlone) {
  srv_ipmcroute_st dropping = route(false);
  dropping.route_action.set(8);
  ASSERT_EQ(card.create(dropping), result_ok);
  const Values drop_fec = hw::fec.find(0, {0x4100}).value();

  srv_ipmcroute_st moved(key);
  moved.mcid.set(mcid + 1);
  moved.in_rif.set(101);
  EXPECT_EQ(card.update(moved), result_ok);
  moved.mcid.set(mcid + 2);
  moved.route_action.set(0);
  inject({.function = "dnx_ipmc_add_ipv4_route", .npu = 1});
  EXPECT_NE(card.update(moved), result_ok);
  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_EQ(hw::fec.find(npu, {0x4100}).value(), drop_fec) << npu;
    EXPECT_THAT(hw::ipv4_mc_route.entries(npu), ElementsAre(Has({{"fec_id", 0x4100}, {"drop", 1}}))) << npu;
  }
}

TEST_F(Ipv4SpecialRoutes, TheFirstCatchAllRouteGivesTheNpuItsFecAndItsDeleteTakesItBack) {
  srv_ipmcroute_st catchall(
      {.vrf = 1, .src_ip_addr = 0, .src_ip_mask = 0, .mcast_grp_addr = 0xE0000000, .mcast_grp_mask = 0xF0000000});
  catchall.mcid.set(mcid);
  ASSERT_EQ(card.create(catchall), result_ok);
  const uint32_t fec_id = card.stored(catchall).ipmc_fec_id;
  EXPECT_THAT(hw::ipv4_mc_catchall.entries(0), ElementsAre(Has({{"vrf", 1}, {"fec_id", fec_id}})));
  EXPECT_TRUE(hw::fec.contains(1, {fec_id}));
  EXPECT_THAT(calls_to("dnx_ipmc_fec_create"), IsEmpty());

  ASSERT_EQ(card.remove(catchall), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  // With the FEC gone, the next catch-all route is again the first, and gives the NPU a FEC of its own.
  srv_ipmcroute_st next(
      {.vrf = 2, .src_ip_addr = 0, .src_ip_mask = 0, .mcast_grp_addr = 0xE0000000, .mcast_grp_mask = 0xF0000000});
  next.mcid.set(mcid);
  ASSERT_EQ(card.create(next), result_ok);
  const uint32_t next_fec_id = card.stored(next).ipmc_fec_id;
  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_THAT(hw::ipv4_mc_catchall.entries(npu), ElementsAre(Has({{"vrf", 2}, {"fec_id", next_fec_id}}))) << npu;
    EXPECT_TRUE(hw::fec.contains(npu, {next_fec_id})) << npu;
  }
  ASSERT_EQ(card.remove(next), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The catch-all entry is the only one that a catch-all route has, also after an update of its action or counting.
TEST_F(Ipv4SpecialRoutes, ACatchAllRouteStaysTheCatchAllEntryWhenItsActionOrCountingChanges) {
  srv_ipmcroute_st catchall(
      {.vrf = 1, .src_ip_addr = 0, .src_ip_mask = 0, .mcast_grp_addr = 0xE0000000, .mcast_grp_mask = 0xF0000000});
  catchall.mcid.set(mcid);
  srv_ipmcroute_st acting(catchall.get_key());
  acting.route_action.set(1);
  srv_ipmcroute_st counted(catchall.get_key());
  counted.stats_enable.set(1);
  for (const srv_ipmcroute_st& change : {acting, counted}) {
    ASSERT_EQ(card.create(catchall), result_ok);
    EXPECT_EQ(card.update(change), result_ok);
    for (const uint32_t npu : {0U, 1U}) {
      EXPECT_THAT(hw::ipv4_mc_catchall.entries(npu), ElementsAre(Has({{"vrf", 1}}))) << npu;
      EXPECT_THAT(hw::ipv4_mc_route.entries(npu), IsEmpty()) << npu;
    }
    ASSERT_EQ(card.remove(catchall), result_ok);
    EXPECT_THAT(card.leftovers(), IsEmpty());
  }
}

// A route's write to the catch-all or drop entry is its only one, so its failure is the route's.
TEST_F(Ipv4SpecialRoutes, AFailedCatchAllOrDropWriteFailsTheCreate) {
  srv_ipmcroute_st catchall(
      {.vrf = 1, .src_ip_addr = 0, .src_ip_mask = 0, .mcast_grp_addr = 0xE0000000, .mcast_grp_mask = 0xF0000000});
  catchall.mcid.set(mcid);
  inject({.function = "dnx_ipmc_prog_catchall_route", .npu = 1});
  EXPECT_THAT(card.create(catchall).per_npu(), ElementsAre(result_ok, injected_failure));

  srv_ipmcroute_st dropping = route(false);
  dropping.route_action.set(8);
  inject({.function = "dnx_ipmc_prog_drop_route", .npu = 0});
  EXPECT_THAT(card.create(dropping).per_npu(), ElementsAre(injected_failure, result_ok));
}

// A new MCID or incoming interface modifies the FEC in place.
TEST_F(Ipv4Routes, ANewMcidModifiesTheFec) {
  ASSERT_EQ(card.create(route(false)), result_ok);
  const uint32_t fec_id = stored().ipmc_fec_id;
  srv_ipmcroute_st moved(key);
  moved.mcid.set(mcid + 1);
  moved.route_action.set(0);  // as it was: the entry is not written again
  calls();
  ASSERT_EQ(card.update(moved), result_ok);
  EXPECT_EQ(stored().ipmc_fec_id, fec_id);
  EXPECT_THAT(hw::fec.find(1, {fec_id}).value(), Has({{"mcid", mcid + 1}}));
  EXPECT_THAT(calls(), Not(Contains(testing::Field(&asic::JournalEntry::function, testing::EndsWith("_ipv4_route")))));

  // A new action that comes with the new MCID is written as well.
  srv_ipmcroute_st both(key);
  both.mcid.set(mcid + 2);
  both.route_action.set(3);
  ASSERT_EQ(card.update(both), result_ok);
  EXPECT_THAT(hw::fec.find(1, {fec_id}).value(), Has({{"mcid", mcid + 2}}));
  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_THAT(hw::ipv4_mc_route.entries(npu), ElementsAre(Has({{"route_action", 3}}))) << npu;
  }
}

// A route without a VRF is written and deleted in VRF 0.
TEST_F(Ipv4Routes, ARouteWithoutAVrfIsInVrfZero) {
  srv_ipmcroute_st request = route(/*counted=*/false);
  request.vrf.clear();
  ASSERT_EQ(card.create(request), result_ok);
  EXPECT_THAT(hw::ipv4_mc_route.entries(1), ElementsAre(Has({{"vrf", 0}})));
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(hw::ipv4_mc_route.entries(1), IsEmpty());
}

}  // namespace
