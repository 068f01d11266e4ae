#include <arpa/inet.h>

#include "asic/fec.h"
#include "asic/ipmc.h"
#include "support/card_test.h"
#include "tables/ip6mc_comp_grp.h"
#include "tables/ip6mcroute.h"
#include "tables/ipmcolist.h"

namespace {

constexpr uint32_t mcid = 5000;

ipv6_bytes_t bytes(const char* text) {
  ipv6_bytes_t address{};
  inet_pton(AF_INET6, text, address.data());
  return address;
}

srv_ip6mcroute_st::Key key(const char* source, const char* group) {
  return {.vrf = 1,
          .ip6_mcast_grp_addr = bytes(group),
          .ip6_mcast_grp_mask = bytes("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
          .src_ip6_addr = bytes(source),
          .src_ip6_mask = bytes("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")};
}

srv_ip6mcroute_st route(const char* source, const char* group) {
  srv_ip6mcroute_st request(key(source, group));
  request.fgid.set(mcid);
  request.in_rif.set(100);
  return request;
}

srv_ipmcolist_st olist() {
  srv_ipmcolist_st list({.mcid = mcid});
  list.num_members.set(1);
  list.member_key.set(0, 1);
  list.npu_id.set(0, 0);
  list.rif.set(0, 100);
  list.port.set(0, 13);
  list.use_alt_port.set(0, 0);
  return list;
}

class Ipv6Routes : public OnBothGenerations {
 protected:
  Card card{{.npus = 2, .generation = generation()}};

  uint16_t compressed_id(const char* source, const char* group) const {
    return card.stored(srv_ip6mcroute_st(key(source, group))).comp_group_id;
  }
  // What the hardware keeps of a compressed source: its compression entry, or on the first generation its route.
  size_t source_entries(uint32_t npu) const {
    if (generation() == 2) return hw::source_compression.size(npu);
    return hw::ipv6_mc_route.entries_where(npu, {{"source", bytes("2001:db8::1")}}).size();
  }
};

// The compression story: routes of one source share its id until the last of them goes.
TEST_P(Ipv6Routes, RoutesOfOneSourceShareItsCompressedIdUntilTheLastGoes) {
  ASSERT_EQ(card.create(olist()), result_ok);
  ASSERT_EQ(card.create(route("2001:db8::1", "ff0e::1")), result_ok);
  ASSERT_EQ(card.create(route("2001:db8::1", "ff0e::2")), result_ok);
  const uint16_t shared = compressed_id("2001:db8::1", "ff0e::1");
  EXPECT_EQ(shared, 1);
  EXPECT_EQ(compressed_id("2001:db8::1", "ff0e::2"), shared);
  // On the first generation the first route's NPUs are the source's first users, and the second's are not.
  if (generation() == 1) {
    EXPECT_EQ(card.stored(srv_ip6mcroute_st(key("2001:db8::1", "ff0e::1"))).lpm_entry_present, 0);
    EXPECT_EQ(card.stored(srv_ip6mcroute_st(key("2001:db8::1", "ff0e::2"))).lpm_entry_present, 1);
  }
  // The first generation writes the source's route once, and a group entry under it for each route.
  for (const uint32_t npu : {0U, 1U}) {
    EXPECT_EQ(source_entries(npu), 1) << npu;
    EXPECT_EQ(hw::comp_group_entry.size(npu), generation() == 1 ? 2 : 0) << npu;
  }

  inject({.function = "dnx_ipmc_fec_create"});
  EXPECT_NE(card.create(route("2001:db8::1", "ff0e::3")), result_ok);
  EXPECT_EQ(card.remove(srv_ip6mcroute_st(key("2001:db8::1", "ff0e::3"))), result_ok);

  ASSERT_EQ(card.remove(srv_ip6mcroute_st(key("2001:db8::1", "ff0e::1"))), result_ok);
  for (const uint32_t npu : {0U, 1U}) EXPECT_EQ(source_entries(npu), 1) << npu;
  EXPECT_EQ(compressed_id("2001:db8::1", "ff0e::2"), shared);

  ASSERT_EQ(card.remove(srv_ip6mcroute_st(key("2001:db8::1", "ff0e::2"))), result_ok);
  for (const uint32_t npu : {0U, 1U}) EXPECT_EQ(source_entries(npu), 0) << npu;
  EXPECT_EQ(card.count(vog_table_id_ip6mc_comp_grp), 0);

  ASSERT_EQ(card.create(route("2001:db8::2", "ff0e::1")), result_ok);
  EXPECT_EQ(compressed_id("2001:db8::2", "ff0e::1"), 1);
  ASSERT_EQ(card.remove(srv_ip6mcroute_st(key("2001:db8::2", "ff0e::1"))), result_ok);
  ASSERT_EQ(card.remove(srv_ipmcolist_st({.mcid = mcid})), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
}

// A create whose route cannot be written takes its FECs back, and a FEC that stays decides the result.
TEST_P(Ipv6Routes, AFailedCreateAnswersTheFecThatCouldNotBeTakenBack) {
  ASSERT_EQ(card.create(olist()), result_ok);
  inject({.function = "dnx_ipmc_add_ipv6_route", .npu = 0});
  inject({.function = "dnx_ipmc_fec_delete", .npu = 0, .result = BCM_E_RESOURCE});
  EXPECT_THAT(card.create(route("2001:db8::1", "ff0e::1")).per_npu(), ElementsAre(result_out_of_resource, result_ok));
  lift_faults();

  // The FECs that a failed create took back are not deleted again with the route.
  inject({.function = "dnx_ipmc_add_ipv6_route", .npu = 1});
  EXPECT_THAT(card.create(route("2001:db8::9", "ff0e::1")).per_npu(), ElementsAre(result_ok, injected_failure));
  lift_faults();
  traces();
  EXPECT_EQ(card.remove(srv_ip6mcroute_st(key("2001:db8::9", "ff0e::1"))), result_ok);
  EXPECT_THAT(traces(), Not(Contains(testing::Field(&services::Trace::text, "FEC not deleted"))));
}

// Sources are told apart by VRF (0 for a route without one), address and mask whatever order they come in; the second
// generation's compressed groups know no VRF.
TEST_P(Ipv6Routes, EachSourceHasItsOwnCompressedId) {
  ASSERT_EQ(card.create(olist()), result_ok);
  ASSERT_EQ(card.create(route("2001:db8::2", "ff0e::1")), result_ok);
  ASSERT_EQ(card.create(route("2001:db8::1", "ff0e::1")), result_ok);
  srv_ip6mcroute_st shorter = route("2001:db8::1", "ff0e::2");
  shorter.src_ip6_mask.set(bytes("ffff:ffff:ffff:ffff::"));
  ASSERT_EQ(card.create(shorter), result_ok);
  srv_ip6mcroute_st other_vrf = route("2001:db8::1", "ff0e::3");
  other_vrf.vrf.set(2);
  ASSERT_EQ(card.create(other_vrf), result_ok);
  ASSERT_EQ(card.create(route("2001:db8::1", "ff0e::4")), result_ok);
  srv_ip6mcroute_st no_vrf = route("2001:db8::1", "ff0e::5");
  no_vrf.vrf.clear();
  ASSERT_EQ(card.create(no_vrf), result_ok);

  EXPECT_EQ(compressed_id("2001:db8::2", "ff0e::1"), 1);
  EXPECT_EQ(compressed_id("2001:db8::1", "ff0e::1"), 2);
  EXPECT_EQ(card.stored(shorter).comp_group_id, 3);
  EXPECT_EQ(card.stored(other_vrf).comp_group_id, generation() == 1 ? 4 : 2);
  EXPECT_EQ(compressed_id("2001:db8::1", "ff0e::4"), 2);
  EXPECT_EQ(card.stored(no_vrf).comp_group_id, generation() == 1 ? 5 : 2);
}

// A new MCID modifies the route's FEC in place on each NPU; a modify that fails fails the update and leaves the route
// on the FEC that it has, as it was.
TEST_P(Ipv6Routes, ANewMcidModifiesTheFecAndAFailedModifyKeepsTheRoute) {
  ASSERT_EQ(card.create(olist()), result_ok);
  ASSERT_EQ(card.create(route("2001:db8::1", "ff0e::1")), result_ok);
  const srv_ip6mcroute_st& stored = card.stored(srv_ip6mcroute_st(key("2001:db8::1", "ff0e::1")));
  const uint32_t fec_id = stored.ipmc_fec_id;

  srv_ip6mcroute_st moved(key("2001:db8::1", "ff0e::1"));
  moved.fgid.set(mcid + 1);
  calls();
  ASSERT_EQ(card.update(moved), result_ok);
  EXPECT_THAT(
      calls_to("dnx_ipmc_fec_modify"),
      ElementsAre(
          Called("dnx_ipmc_fec_modify",
                 {{"npu", 0}, {"fec_id", fec_id}, {"mcid", mcid + 1}, {"rif", 100}, {"level", 0}, {"is_lif", 0}}),
          Called("dnx_ipmc_fec_modify", {{"npu", 1}, {"fec_id", fec_id}, {"mcid", mcid + 1}})));

  moved.fgid.set(mcid + 2);
  inject({.function = "dnx_ipmc_fec_modify", .npu = 1});
  EXPECT_THAT(card.update(moved).per_npu(), ElementsAre(result_ok, injected_failure));
  EXPECT_EQ(stored.ipmc_fec_id, fec_id);
  EXPECT_EQ(stored.fgid, mcid + 1);
  // The NPU that had modified its FEC is put back.
  EXPECT_THAT(hw::fec.find(0, {fec_id}).value(), Has({{"mcid", mcid + 1}}));
}

// A route without a VRF is written and deleted in VRF 0. A route add that answers a positive number has made the
// route, which keeps its FECs.
TEST_P(Ipv6Routes, ARouteWithoutAVrfIsInVrfZeroAndAPositiveAddMakesIt) {
  ASSERT_EQ(card.create(olist()), result_ok);
  srv_ip6mcroute_st request = route("2001:db8::1", "ff0e::1");
  request.vrf.clear();
  inject({.function = "dnx_ipmc_add_ipv6_route", .npu = 1, .result = 1});
  ASSERT_EQ(card.create(request), result_ok);
  lift_faults();
  const uint32_t fec_id = card.stored(request).ipmc_fec_id;
  EXPECT_THAT(hw::ipv6_mc_route.entries(0), ElementsAre(Has({{"vrf", 0}})));
  EXPECT_TRUE(hw::fec.contains(1, {fec_id}));
  ASSERT_EQ(card.remove(request), result_ok);
  EXPECT_THAT(hw::ipv6_mc_route.entries(0), IsEmpty());
}

ON_BOTH_GENERATIONS(Ipv6Routes);

// A second-generation route whose compressed group cannot be made, or whose FEC id cannot be had, fails and holds
// nothing; the next one gets the id.
TEST(SecondGenerationIpv6Routes, ACompressedGroupThatCannotBeMadeFailsTheRouteAndHoldsNothing) {
  Card card({.npus = 2, .generation = 2});
  ASSERT_EQ(card.create(olist()), result_ok);
  card.mark_baseline();
  inject({.function = "bcm_ipmc_config_add", .npu = 1});
  EXPECT_EQ(card.create(route("2001:db8::1", "ff0e::1")), injected_failure);
  card.remove(srv_ip6mcroute_st(key("2001:db8::1", "ff0e::1")));
  EXPECT_THAT(card.leftovers(), IsEmpty());

  ASSERT_EQ(card.create(route("2001:db8::1", "ff0e::1")), result_ok);
  EXPECT_EQ(card.stored(srv_ip6mcroute_st(key("2001:db8::1", "ff0e::1"))).comp_group_id, 1);
  EXPECT_THAT(hw::source_compression.entries(1), SizeIs(1));

  // A route whose FEC id cannot be had gives its reference to the compressed group back.
  inject({.function = "dnx_ipmc_fec_id_allocate", .npu = 0, .result = BCM_E_RESOURCE});
  EXPECT_NE(card.create(route("2001:db8::2", "ff0e::1")), result_ok);
  card.remove(srv_ip6mcroute_st(key("2001:db8::2", "ff0e::1")));
  EXPECT_EQ(card.count(vog_table_id_ip6mc_comp_grp), 1);
  EXPECT_THAT(hw::source_compression.entries(1), SizeIs(1));
}

// On a card of one NPU that NPU gives the compressed group back.
TEST(SecondGenerationIpv6Routes, TheRoutesOfACardOfOneNpuGiveTheirCompressedGroupBack) {
  Card card({.npus = 1, .generation = 2});
  ASSERT_EQ(card.create(olist()), result_ok);
  card.mark_baseline();
  ASSERT_EQ(card.create(route("2001:db8::1", "ff0e::1")), result_ok);
  EXPECT_THAT(hw::source_compression.entries(0), SizeIs(1));
  ASSERT_EQ(card.remove(srv_ip6mcroute_st(key("2001:db8::1", "ff0e::1"))), result_ok);
  EXPECT_EQ(card.count(vog_table_id_ip6mc_comp_grp), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A route that starts counting is written again on its counting FEC; a write that fails fails the update.
TEST(SecondGenerationIpv6Routes, ARouteThatCannotBeWrittenOnItsCountingFecFailsTheUpdate) {
  Card card({.npus = 2, .generation = 2});
  ASSERT_EQ(card.create(olist()), result_ok);
  ASSERT_EQ(card.create(route("2001:db8::1", "ff0e::1")), result_ok);
  srv_ip6mcroute_st counted(key("2001:db8::1", "ff0e::1"));
  counted.stats_enable.set(1);
  inject({.function = "dnx_ipmc_add_ipv6_route", .npu = 1});
  EXPECT_THAT(card.update(counted).per_npu(), ElementsAre(result_ok, injected_failure));
}

// Ids 1 to 40959 are handed out lowest first by the calls for NPU 0 alone; an object without an id has none to give
// back. The compression entry holds the id and the source under a full mask, whatever the object's mask.
TEST(CompressedGroups, TakeTheLowestFreeIdOnNpu0AndWriteTheSourceUnderAFullMask) {
  const Card card({.npus = 2, .generation = 2});
  srv_ip6mc_comp_grp_st group({.source = bytes("2001:db8::1"), .source_mask = bytes("ffff::")});
  EXPECT_EQ(srv_ip6mc_comp_grp_reserve_id(1, &group), result_ok);
  EXPECT_FALSE(group.comp_id.is_set());
  for (uint32_t id = 1; id < 40960; ++id) {
    ASSERT_EQ(srv_ip6mc_comp_grp_reserve_id(0, &group), result_ok);
    ASSERT_EQ(group.comp_id, id);
  }
  EXPECT_EQ(srv_ip6mc_comp_grp_reserve_id(0, &group), result_invalid_argument);

  group.comp_id.set(5);
  release_id_ctx_t release{.obj = &group};
  EXPECT_EQ(srv_ip6mc_comp_grp_release_id(1, &release), result_ok);
  EXPECT_EQ(srv_ip6mc_comp_grp_reserve_id(0, &group), result_invalid_argument);
  EXPECT_EQ(srv_ip6mc_comp_grp_release_id(0, &release), result_ok);
  ASSERT_EQ(srv_ip6mc_comp_grp_reserve_id(0, &group), result_ok);
  EXPECT_EQ(group.comp_id, 5);
  group.comp_id.set(0);
  EXPECT_EQ(srv_ip6mc_comp_grp_release_id(0, &release), result_invalid_argument);
  EXPECT_EQ(srv_ip6mc_comp_grp_reserve_id(0, &group), result_invalid_argument);

  group.comp_id.set(5);
  calls();
  ASSERT_EQ(srv_ip6mc_comp_grp_create(&group), result_ok);
  EXPECT_THAT(calls(), ElementsAre(Called("bcm_ipmc_config_add", {{"s_ip_addr", 5}})));
  EXPECT_THAT(hw::source_compression.entries(0),
              ElementsAre(Has({{"s_ip6_addr", ipv6_bytes("2001:db8::1")},
                               {"s_ip6_mask", ipv6_bytes("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")}})));
}

struct Ipv6Layout {
  int generation;
  int fmq;
  int external_tcam;
  enum Destination { main_fec, counting_fec, source } destination;
};

class Ipv6RouteLayouts : public testing::TestWithParam<Ipv6Layout> {
 protected:
  Card card{{.npus = 2,
             .generation = GetParam().generation,
             .settings = {{"fmq", GetParam().fmq}, {"external_tcam", GetParam().external_tcam}}}};
};

// A counted route's entry leads to its counting FEC only where the source is compressed on the second generation
// without FMQ; a first-generation compressed route leads to its source, whose group entry holds the FEC.
TEST_P(Ipv6RouteLayouts, TheRouteLeadsToItsFecOrItsSource) {
  const Ipv6Layout layout = GetParam();
  ASSERT_EQ(card.create(olist()), result_ok);
  srv_ip6mcroute_st counted = route("2001:db8::1", "ff0e::1");
  counted.stats_enable.set(1);
  calls();
  ASSERT_EQ(card.create(counted), result_ok);
  const srv_ip6mcroute_st& stored = card.stored(counted);
  const bool compressed = layout.external_tcam == 0;
  EXPECT_EQ(stored.comp_group_id.is_set(), compressed);
  const uint32_t main_fec = stored.ipmc_fec_id;
  const uint32_t counting_fec = stored.cas_ipmc_fec_id;
  const uint32_t compressed_id = stored.comp_group_id;
  // The id goes with the compressed flag alone; a first-generation route of a compressed source names none.
  const uint32_t written_id = compressed && layout.destination != Ipv6Layout::source ? compressed_id : 0;
  EXPECT_THAT(
      calls_to("dnx_ipmc_add_ipv6_route"),
      Each(Called("dnx_ipmc_add_ipv6_route", {{"compressed", compressed ? 1 : 0}, {"compressed_id", written_id}})));

  for (const uint32_t npu : {0U, 1U}) {
    // IPv6 routes have no action of their own.
    EXPECT_THAT(hw::fec.entries(npu), Each(Has({{"mcid", mcid}, {"route_action", 0}})));
    switch (layout.destination) {
      case Ipv6Layout::main_fec:
        EXPECT_THAT(hw::ipv6_mc_route.entries(npu),
                    ElementsAre(Has({{"fec_id", main_fec},
                                     {"compressed", compressed ? 1 : 0},
                                     {"compressed_id", compressed ? compressed_id : 0}})));
        break;
      case Ipv6Layout::counting_fec:
        EXPECT_NE(counting_fec, main_fec);
        EXPECT_THAT(hw::ipv6_mc_route.entries(npu),
                    ElementsAre(Has({{"fec_id", counting_fec}, {"compressed", 1}, {"compressed_id", compressed_id}})));
        break;
      case Ipv6Layout::source:
        EXPECT_THAT(hw::ipv6_mc_route.entries(npu), ElementsAre(Has({{"fec_id", 0x20000000 | compressed_id},
                                                                     {"compressed", 1},
                                                                     {"compressed_id", 0},
                                                                     {"source", bytes("2001:db8::1")}})));
        EXPECT_THAT(
            hw::comp_group_entry.entries(npu),
            ElementsAre(
                Has({{"fec_id", main_fec}, {"comp_group_id", compressed_id}, {"reserved_1", 0}, {"reserved_2", 0}})));
        break;
    }
  }

  // The second generation moves a route that stops counting to a FEC of its own, and rewrites its entry there.
  if (layout.generation == 2) {
    srv_ip6mcroute_st uncounted(counted.get_key());
    uncounted.stats_enable.set(0);
    ASSERT_EQ(card.update(uncounted), result_ok);
    const uint32_t moved_fec = stored.ipmc_fec_id;
    EXPECT_NE(moved_fec, main_fec);
    for (const uint32_t npu : {0U, 1U}) {
      EXPECT_THAT(hw::ipv6_mc_route.entries(npu), ElementsAre(Has({{"fec_id", moved_fec}}))) << npu;
      EXPECT_THAT(hw::fec.entries(npu), ElementsAre(Has({{"fec_id", moved_fec}}))) << npu;
      // The ids that the route left are free once the update is done.
      EXPECT_FALSE(hw::fec_ids.is_held(npu, main_fec)) << npu;
      EXPECT_FALSE(hw::fec_ids.is_held(npu, counting_fec)) << npu;
    }
  }
  ASSERT_EQ(card.remove(srv_ip6mcroute_st(counted.get_key())), result_ok);
  ASSERT_EQ(card.remove(srv_ipmcolist_st({.mcid = mcid})), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
  EXPECT_EQ(hw::fec_ids.bad_frees(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Ipv6RouteLayouts,
                         testing::Values(Ipv6Layout{2, 0, 0, Ipv6Layout::counting_fec},
                                         Ipv6Layout{2, 1, 0, Ipv6Layout::main_fec},
                                         Ipv6Layout{2, 0, 1, Ipv6Layout::main_fec},
                                         Ipv6Layout{1, 0, 0, Ipv6Layout::source},
                                         Ipv6Layout{1, 0, 1, Ipv6Layout::main_fec}));

}  // namespace
