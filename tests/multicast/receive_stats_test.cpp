#include <arpa/inet.h>

#include "asic/ipmc.h"
#include "asic/srm.h"
#include "stats/ipmcrxstats_server.h"
#include "support/card_test.h"
#include "tables/ip6mcroute.h"
#include "tables/ip6mcrxstats.h"
#include "tables/ipmcolist.h"
#include "tables/ipmcroute.h"
#include "tables/ipmcrxstats.h"

namespace {

constexpr uint32_t mcid = 5000;

ipv6_bytes_t bytes(const char* text) {
  ipv6_bytes_t address{};
  inet_pton(AF_INET6, text, address.data());
  return address;
}

const ipv6_bytes_t full = bytes("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");

srv_ip6mcroute_st ipv6_route() {
  srv_ip6mcroute_st route({.vrf = 1,
                           .ip6_mcast_grp_addr = bytes("ff0e::1"),
                           .ip6_mcast_grp_mask = full,
                           .src_ip6_addr = bytes("2001:db8::1"),
                           .src_ip6_mask = full});
  route.fgid.set(mcid);
  route.in_rif.set(100);
  return route;
}

srv_ip6mcrxstats_st ipv6_stats(uint8_t sdk_stats) {
  srv_ip6mcrxstats_st stats({.stats_type = 10,
                             .vrf = 1,
                             .ip6_mcast_grp_addr = bytes("ff0e::1"),
                             .ip6_mcast_grp_mask = full,
                             .src_ip6_addr = bytes("2001:db8::1"),
                             .src_ip6_mask = full});
  stats.npu_bitmap.set(0b11);
  stats.destination.set(7);
  stats.sdk_stats.set(sdk_stats);
  return stats;
}

class ReceiveStats : public OnBothGenerations {
 protected:
  Card card{{.npus = 2, .generation = generation(), .settings = {{"external_tcam", 1}}}};
};

// Only routes of one source and one group are counted; the route is written all the same.
TEST_P(ReceiveStats, AStarGRouteIsNotCounted) {
  srv_ipmcroute_st route(
      {.vrf = 1, .src_ip_addr = 0, .src_ip_mask = 0, .mcast_grp_addr = 0xE8010101, .mcast_grp_mask = 0xFFFFFFFF});
  route.mcid.set(mcid);
  route.stats_enable.set(1);
  ASSERT_EQ(card.create(route), result_ok);
  EXPECT_EQ(card.stored(route).stats_activated, 0);
  EXPECT_EQ(card.count(vog_table_id_ipmcrxstats), 0);
  EXPECT_THAT(hw::ipv4_mc_rx_counter.entries(0), IsEmpty());
  EXPECT_THAT(hw::ipv4_mc_route.entries(1), SizeIs(1));
}

// Without the SDK's counter calls, the first generation writes the route again with the counter, and then without.
TEST_P(ReceiveStats, AnIpv6CounterIsAttachedAsTheGenerationDoesAndTheRouteIsTold) {
  ASSERT_EQ(card.create(ipv6_route()), result_ok);
  ASSERT_EQ(card.create(ipv6_stats(/*sdk_stats=*/0)), result_ok);
  EXPECT_EQ(card.stored(ipv6_route()).stats_activated, 1);
  const uint32_t counter = card.stored(ipv6_stats(0)).stats_ids_arr->core0_ids[1];
  if (generation() == 1) {
    EXPECT_THAT(hw::ipv6_mc_counter.entries(1),
                ElementsAre(Has({{"counter", 2 * counter + 1}, {"fec_id", 0x20000007}})));
    EXPECT_THAT(hw::ipv6_mc_rx_counter.entries(1), IsEmpty());
  } else {
    EXPECT_THAT(hw::ipv6_mc_rx_counter.entries(1), ElementsAre(Has({{"counter_id", counter}, {"destination", 7}})));
    EXPECT_THAT(hw::ipv6_mc_counter.entries(1), IsEmpty());
  }

  ASSERT_EQ(card.remove(ipv6_stats(0)), result_ok);
  EXPECT_EQ(card.stored(ipv6_route()).stats_activated, 0);
  EXPECT_THAT(hw::ipv6_mc_counter.entries(1), IsEmpty());
  EXPECT_THAT(hw::ipv6_mc_rx_counter.entries(1), IsEmpty());
  ASSERT_EQ(card.remove(ipv6_route()), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The counters are those of both cores of a dual-core slot, and are read only when the update asks for it.
TEST_P(ReceiveStats, AnIpv6CounterIsReadOnlyWhenAsked) {
  ASSERT_EQ(card.create(ipv6_route()), result_ok);
  ASSERT_EQ(card.create(ipv6_stats(0)), result_ok);
  EXPECT_EQ(card.stored(ipv6_stats(0)).stats_ids_arr->core, 2);
  calls();
  ASSERT_EQ(card.update(ipv6_stats(0)), result_ok);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_update"), IsEmpty());
  auto refresh = ipv6_stats(0);
  refresh.upd_hw.set(1);
  ASSERT_EQ(card.update(refresh), result_ok);
  EXPECT_THAT(calls_to("srm_dnx_tuk_stats_update"), ElementsAre(Called("srm_dnx_tuk_stats_update", {{"type", 10}})));
  inject({.function = "srm_dnx_tuk_stats_update"});
  EXPECT_EQ(card.update(refresh), injected_failure);
}

// The delete of counters whose route has gone frees them; the first generation then writes nothing.
TEST_P(ReceiveStats, CountersOfAGoneRouteAreFreedWithoutWritingIt) {
  ASSERT_EQ(card.create(ipv6_route()), result_ok);
  ASSERT_EQ(card.create(ipv6_stats(0)), result_ok);
  ASSERT_EQ(card.remove(ipv6_route()), result_ok);
  calls();
  EXPECT_EQ(card.remove(ipv6_stats(0)), result_ok);
  EXPECT_THAT(calls_to("dnx_ipmc_add_ipv6_route"), IsEmpty());
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// An IPv4 route is counted on the FEC of each NPU in turn. An NPU whose attachment fails gives its counter back and
// ends the create with its failure.
TEST_P(ReceiveStats, AnIpv4RouteIsCountedOnEachNpuUntilOneFails) {
  srv_ipmcrxstats_st stats({.stats_type = 52,
                            .vrf = 1,
                            .source = 0x0A000001,
                            .source_mask = 0xFFFFFFFF,
                            .group = 0xE8010101,
                            .group_mask = 0xFFFFFFFF});
  stats.npu_bitmap.set(0b11);
  stats.ipmc_fec.set(77);
  inject({.function = "dnxsdk_ipmcrxstats_add", .npu = 1});
  EXPECT_EQ(card.create(stats), injected_failure);
  EXPECT_THAT(hw::ipv4_mc_rx_counter.entries(0), ElementsAre(Has({{"fec_id", 77}, {"type", 52}})));
  EXPECT_THAT(hw::ipv4_mc_rx_counter.entries(1), IsEmpty());
  EXPECT_THAT(hw::counter.entries(0), SizeIs(1));
  EXPECT_THAT(hw::counter.entries(1), IsEmpty());
  EXPECT_EQ(card.remove(stats), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// A route whose counting fails on an NPU is not marked counted and keeps no counter; the builders answer what the
// statistics table answered.
TEST_P(ReceiveStats, AnIpv4RouteIsCountedOnlyWhenEveryNpuCountsIt) {
  srv_ipmcroute_st route({.vrf = 1,
                          .src_ip_addr = 0x0A000001,
                          .src_ip_mask = 0xFFFFFFFF,
                          .mcast_grp_addr = 0xE8010101,
                          .mcast_grp_mask = 0xFFFFFFFF});
  route.mcid.set(mcid);
  route.stats_enable.set(1);
  inject({.function = "dnxsdk_ipmcrxstats_add", .npu = 1});
  ASSERT_EQ(card.create(route), result_ok);
  EXPECT_EQ(card.stored(route).stats_activated, 0);
  EXPECT_EQ(card.count(vog_table_id_ipmcrxstats), 0);
  EXPECT_THAT(hw::ipv4_mc_rx_counter.entries(0), IsEmpty());
  ASSERT_EQ(card.remove(route), result_ok);
  EXPECT_THAT(card.leftovers(), IsEmpty());

  inject({.function = "dnxsdk_ipmcrxstats_add", .npu = 1});
  EXPECT_EQ(tuk_srv_ipmcrxstats_program(&route, 0b11), injected_failure);
  ASSERT_EQ(tuk_srv_ipmcrxstats_remove(&route, 0b11), result_ok);
  ASSERT_EQ(tuk_srv_ipmcrxstats_program(&route, 0b11), result_ok);
  inject({.function = "srm_dnx_tuk_stats_id_delete", .npu = 1});
  EXPECT_EQ(tuk_srv_ipmcrxstats_remove(&route, 0b11), injected_failure);
  EXPECT_EQ(tuk_srv_ipmcrxstats_remove(&route, 0b11), result_ok);
  EXPECT_EQ(card.count(vog_table_id_ipmcrxstats), 0);
}

ON_BOTH_GENERATIONS(ReceiveStats);

}  // namespace
