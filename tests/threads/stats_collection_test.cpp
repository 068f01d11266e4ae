// The collection threads on the card's clock, and collection passes beside a stream of writes.

#include "stats/stats_collection.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include <pthread.h>

#include "asic/counters.h"
#include "asic/srm.h"
#include "common/objects.h"
#include "framework/threads.h"
#include "interfaces/l2intf_test.h"
#include "services/clock.h"
#include "services/events.h"
#include "stats/l3intfrxbgppastats_server.h"
#include "stats/l3intftxstats.h"
#include "stats/mplslblstats_server.h"
#include "stats/policerstats_server.h"
#include "stats/srv6nhstats_server.h"
#include "stats/stats_object.h"
#include "support/card_test.h"
#include "tables/ipmcroute.h"
#include "tables/ipmctxintf.h"
#include "tables/ipnh.h"
#include "tables/iptunnelencap.h"
#include "tables/l1port.h"
#include "tables/l1portstats.h"
#include "tables/l2intfrxstats.h"
#include "tables/l2intftxstats.h"
#include "tables/l3intf.h"
#include "tables/l3intfmctxstats.h"
#include "tables/l3intfrxbgppastats.h"
#include "tables/l3intfrxstats.h"
#include "tables/l3intftxstats.h"
#include "tables/llnh.h"
#include "tables/mplslblstats.h"
#include "tables/mplsnh.h"
#include "tables/mplstetxstats.h"
#include "tables/policerstats.h"
#include "tables/puntstats.h"
#include "tables/srv6nh.h"
#include "tables/srv6nhstats.h"
#include "tables/tmport.h"
#include "tables/tmportstats.h"
#include "vog/core.h"

namespace {

using namespace std::chrono_literals;
using testing::Each;

// The L1 port, the TM port and the policer statistics all use this handle.
constexpr uint32_t port_ifh = 0x100;
// These numbers select hardware counters by their `type` value.
constexpr uint32_t ipv4_unicast = 7;
constexpr uint32_t sub_interface_received = 19;
constexpr uint32_t sub_interface_sent = 20;
constexpr uint32_t multicast_sent = 14;
constexpr uint32_t punt = 26;
constexpr uint32_t policer = 27;
constexpr uint32_t tm_port = 28;
constexpr uint32_t physical_port = 30;
// The order is a contract: add_traffic takes its amounts by this position, and seen() must list
// its tables in the same order.
constexpr std::array counted_types{
    physical_port, tm_port, ipv4_unicast, policer, punt, sub_interface_received, sub_interface_sent, multicast_sent};

srv_ipmctxintf_st multicast_flow() {
  srv_ipmctxintf_st flow({.intf = 16, .mcast_grp_addr = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0, 1, 1}});
  flow.npu_mask.set(1);
  flow.gport_id_lif_mc_grid.set(0x800300);
  return flow;
}

// The ASSERT macros need a function that returns void, and a failed one leaves this function but
// not the test that called it.
void create_port_and_interface(const Card& card) {
  srv_l1port_st port({.intf = port_ifh});
  port.device.set(0);
  port.pp_port_id.set(5);
  port.mtu.set(9000);
  port.port_state.set(1);
  ASSERT_EQ(card.create(port), result_ok);
  srv_tmport_st tm({.key_ifhandle = port_ifh});
  tm.ifhandle.set(port_ifh);
  // The TM port refers to the L1 port by handle, so the L1 port has to exist first.
  tm.l1port_refhdl.set(card.handle(port));
  tm.pp_port.set(5);
  tm.sysport.set(40);
  tm.voq_base.set(50);
  tm.is_port.set(1);
  ASSERT_EQ(card.create(tm), result_ok);
  srv_l3intf_st intf({.ifh = 16});
  intf.npu_mask.set(1);
  intf.l3a_intf_id.set(0x123);
  intf.l3a_mtu.set(1500);
  intf.ipv4_enable.set(1);
  ASSERT_EQ(card.create(intf), result_ok);
  ASSERT_EQ(card.create(srv_puntstats_st({.stats_type = punt, .npu_id = 0, .trap = 7})), result_ok);
  ASSERT_EQ(tuk_srv_policerstats_cre(0, port_ifh, /*instance_id=*/0, /*stats_id=*/3, port_ifh), result_ok);
  ASSERT_EQ(card.create(l2intf_test::sub_interface(/*npu_mask=*/0b01)), result_ok);
  ASSERT_EQ(card.create(multicast_flow()), result_ok);
}

// Takes the objects away in the reverse of their creation, so that the TM port goes before the L1
// port that it refers to. Results are not checked here; a test that cares looks at the card's
// leftovers afterwards.
void remove_port_and_interface(const Card& card) {
  card.remove(multicast_flow());
  card.remove(l2intf_test::change());
  // The sub-interface's record on NPU 0 is an object of its own and needs its own removal.
  card.remove(srv_extlif_st({.ifhandle = l2intf_test::sub_ifh, .npu_id = 0}));
  tuk_srv_policerstats_del(0, port_ifh, /*instance_id=*/0, /*stats_id=*/3);
  card.remove(srv_puntstats_st({.stats_type = punt, .npu_id = 0, .trap = 7}));
  card.remove(srv_l3intf_st({.ifh = 16}));
  card.remove(srv_tmport_st({.key_ifhandle = port_ifh}));
  card.remove(srv_l1port_st({.intf = port_ifh}));
}

void add_traffic(uint32_t type, int64_t packets) {
  // The number of changed counters must be exactly 1. None would mean that the object has no
  // counter of this type on NPU 0, and several would make the sums in seen() larger than the
  // traffic added.
  ASSERT_EQ(
      hw::counter.change_where(0, {{"type", type}},
                               [&](Values& counter) { counter.set("packets", counter.number("packets") + packets); }),
      1)
      << type;
}

// What the objects of each table have counted, in the order of `counted_types`.
using Seen = std::array<uint64_t, counted_types.size()>;

// What the objects of a table have counted, together.
template <class Stats>
uint64_t counted(uint64_t (*packets_of)(const Stats&)) {
  // Summing over the whole table spares the caller from knowing the keys of statistics objects
  // that other objects brought into being. An empty table gives 0.
  uint64_t packets = 0;
  walk_objects<Stats>([&](const Stats* stats) {
    packets += packets_of(*stats);
    return result_ok;
  });
  return packets;
}

// Where a table keeps an array of counts, element 0 is read. The values come from the stored
// objects and not from the hardware, so they move when a collection pass has copied the counters.
Seen seen() {
  return {counted<srv_l1portstats_st>([](const auto& stats) { return stats.packets.get(); }),
          counted<srv_tmportstats_st>([](const auto& stats) { return stats.stats_val_sdk[0]; }),
          counted<srv_l3intfrxstats_st>([](const auto& stats) { return stats.packets[0]; }),
          counted<srv_policerstats_st>([](const auto& stats) { return stats.packets.get(); }),
          counted<srv_puntstats_st>([](const auto& stats) { return stats.packets.get(); }),
          counted<srv_l2intfrxstats_st>([](const auto& stats) { return stats.packets[0]; }),
          counted<srv_l2intftxstats_st>([](const auto& stats) { return stats.packets[0]; }),
          counted<srv_l3intfmctxstats_st>([](const auto& stats) { return stats.packets[0]; })};
}

// Amounts go by position: {10, 20, ...} adds 10 packets to type 30 and 20 to type 28.
void add_traffic(const Seen& packets) {
  for (size_t i = 0; i < counted_types.size(); ++i) add_traffic(counted_types[i], static_cast<int64_t>(packets[i]));
}

// Waiting after the clock moves lets the timers that fell due finish their work, so that the
// caller reads the tables after the pass and not during it.
void tick(std::chrono::milliseconds time) {
  services::advance_clock(time);
  ASSERT_TRUE(services::wait_for_dispatches());
}

// Follows one card through start, the 30-second passes, a divisor of 2, a divisor of 0, a pause
// and the shutdown. The amounts accumulate from step to step, so a changed figure early on shifts
// the later expectations.
TEST(StatisticsCollection, ThreadsRefreshEveryTableOnTheirTimersUntilPausedAndShutDown) {
  Card card({.npus = 1});
  create_port_and_interface(card);
  vog_global_ctx_t& ctx = *vog_get_global_ctx();
  // What a divisor held before the threads start does not last: they start with every table walked on every pass.
  std::atomic_ref(ctx.policer_stats_divisor).store(3);
  std::atomic_ref(ctx.tmport_stats_divisor).store(3);
  EXPECT_EQ(std::atomic_ref(stats_thread_id).load(), pthread_t{}) << "none until the thread runs";

  vog_pd_invoke_stats_handler();
  // The threads arm their timers on their own time. If the clock moved before both were armed, the
  // passes would no longer fall on the 30-second marks that the test counts on.
  ASSERT_TRUE(services::wait_for_armed_timers(2));
  EXPECT_EQ(std::atomic_ref(ctx.policer_stats_divisor).load(), 1);
  EXPECT_EQ(std::atomic_ref(ctx.tmport_stats_divisor).load(), 1);
  EXPECT_NE(std::atomic_ref(stats_thread_id).load(), pthread_t{});
  // Linux keeps at most 15 characters of a thread's name and a terminating null, hence 16 bytes
  // and a name that is cut short.
  std::array<char, 16> name{};
  ASSERT_EQ(pthread_getname_np(std::atomic_ref(stats_thread_id).load(), name.data(), name.size()), 0);
  EXPECT_STREQ(name.data(), "TUK_STATS_COLLE") << "its name, as far as a thread's name holds";
  // Set after the start, which would have put it back to 1. The first pass still walks the TM
  // ports and punts; the second is the one that leaves them out.
  std::atomic_ref(ctx.tmport_stats_divisor).store(2);
  EXPECT_EQ(framework::library_thread_count(), 2);

  add_traffic({10, 20, 30, 40, 50, 60, 70, 80});
  // One second short of the period, nothing may have been copied yet; the next second completes
  // the 30.
  tick(29s);
  EXPECT_THAT(seen(), Each(0));
  tick(1s);
  EXPECT_THAT(seen(), ElementsAre(10, 20, 30, 40, 50, 60, 70, 80));
  EXPECT_EQ(std::atomic_ref(ctx.stats_running).load(), 0);

  // The TM ports and punts are walked on every second pass.
  add_traffic({1, 2, 3, 4, 5, 6, 7, 8});
  tick(30s);
  // The hardware stands at 22 for the TM port and 55 for the punt, but their objects still show 20
  // and 50 from the first pass.
  EXPECT_THAT(seen(), ElementsAre(11, 20, 33, 44, 50, 66, 77, 88));

  // A divisor below 1 counts as 1.
  std::atomic_ref(ctx.tmport_stats_divisor).store(0);
  tick(30s);
  // No traffic was added since the last pass, so the step from 20 to 22 and from 50 to 55 shows
  // that a skipped pass delays counts without losing them.
  EXPECT_THAT(seen(), ElementsAre(11, 22, 33, 44, 55, 66, 77, 88));

  std::atomic_ref(ctx.stats_paused).store(1);
  add_traffic({1, 1, 1, 1, 1, 1, 1, 1});
  tick(30s);
  EXPECT_THAT(seen(), ElementsAre(11, 22, 33, 44, 55, 66, 77, 88));
  // A paused collection does not arm its timer again, so the second tick below has no pass to
  // start either.
  EXPECT_EQ(services::armed_timers(), 1);  // the multicast timer alone
  tick(30s);
  EXPECT_THAT(seen(), ElementsAre(11, 22, 33, 44, 55, 66, 77, 88));

  remove_port_and_interface(card);
  card.shut_down();
  EXPECT_EQ(framework::library_thread_count(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

// The other walked tables that keep counters: an interface's transmit and policy-accounting counters, and those of
// MPLS and SRv6 next hops.
TEST(StatisticsCollection, APassRefreshesTheNextHopAndAccountingCounters) {
  // Policy accounting counts by LIF.
  Card card({.npus = 1, .settings = {{"lif_based_stats_types", int64_t{1} << 48}}});
  // The neighbour, the IP next hop and the tunnel are created in this order because each later one
  // holds the handle of the one before.
  srv_llnh_st neighbour({.intf = 1, .mac_addr = mac("02:00:00:00:00:01")});
  ASSERT_EQ(card.create(neighbour), result_ok);
  srv_ipnh_st hop({.intf = 1, .address = ipv4("192.0.2.1")});
  hop.llnh_refhdl.set(card.handle(neighbour));
  ASSERT_EQ(card.create(hop), result_ok);
  // Label counters need the counters of the adjacency below.
  srv_l3intftxstats_st adjacency({.adjacency = {.intf = 1, .stats_type = 17, .nh_mac_addr = mac("02:00:00:00:00:01")}});
  adjacency.gl_encap_id.set(0x30000);
  adjacency.npu_mask.set(0b01);
  ASSERT_EQ(card.create(adjacency), result_ok);
  srv_mplsnh_st tunnel({.mplsnh_id = 1});
  tunnel.nh_hdl.set(0x1001);
  tunnel.npu_mask.set(0b01);
  tunnel.num_labels.set(1);
  tunnel.label_array.assign({16001});
  tunnel.num_encap_entries.set(1);
  tunnel.te_stats_enable.set(1);
  tunnel.nexthop_next_obj_ipnh_refhdl.set(card.handle(hop));
  ASSERT_EQ(card.create(tunnel), result_ok);
  // A copy of the stored tunnel under another handle, 0x1002, gets the label counters. The
  // statistics function is called directly, so no second next hop is created.
  srv_mplsnh_st labelled = card.stored(tunnel);
  labelled.nh_hdl.set(0x1002);
  tuk_mpls_lbl_stats_cre_upd(&labelled, /*create=*/1);

  // This next hop is never created itself; its fields are enough for the statistics function.
  srv_srv6nh_st srv6({.srv6nh_id = 1});
  srv6.npu_mask.set(0b01);
  srv6.tunnel_id.set(7);
  srv6.srv6_type.set(2);
  tuk_srv6_nh_stats_cre_upd(&srv6, /*create=*/1);

  srv_l3intf_st tunnel_intf({.ifh = 7});
  tunnel_intf.npu_mask.set(1);
  tunnel_intf.l3a_intf_id.set(0x124);
  ASSERT_EQ(card.create(tunnel_intf), result_ok);
  srv_iptunnelencap_st ip_tunnel({.ifh = 7});
  ip_tunnel.dst_ipaddr.set(ipv4("192.0.2.9"));
  ip_tunnel.tunnel_id.set(0xE0000123);
  ip_tunnel.npu_id.set(0);
  tuk_l3_intf_tx_stats_cre_upd(0, &ip_tunnel, false, false, 1, 13, TxOwnerKind::ip_tunnel, false);

  // Accounting statistics are made directly for an interface that is not created either. Their
  // counters have type 48, the bit that the card's settings above turn on.
  srv_l3intf_st accounted({.ifh = 16});
  accounted.npu_mask.set(1);
  accounted.ipv4_bgp_pa_enable.set(1);
  stats_ids_arr_t first_class{};
  tuk_srv_l3intfrxbgppastats_cre_del_upd(&accounted, /*remove=*/0, &first_class, /*compact=*/1);

  // The order matches the list of types and packets below, so the expected values can be read
  // across.
  const auto seen_here = [] {
    return std::array{counted<srv_l3intftxstats_st>([](const auto& stats) { return stats.packets[0]; }),
                      counted<srv_mplstetxstats_st>([](const auto& stats) { return stats.stats_val_sdk[0]; }),
                      counted<srv_mplslblstats_st>([](const auto& stats) { return stats.packets.get(); }),
                      counted<srv_srv6nhstats_st>([](const auto& stats) { return stats.packets.get(); }),
                      counted<srv_l3intfrxbgppastats_st>([](const auto& stats) { return stats.packets[0]; })};
  };
  vog_pd_invoke_stats_handler();
  ASSERT_TRUE(services::wait_for_armed_timers(2));
  // The counters of a tunnel's adjacency, a TE tunnel, a label, an SRv6 next hop and the two accounting classes.
  for (const auto& [type, packets] : {std::pair{13, 10}, {29, 20}, {43, 30}, {46, 40}, {48, 50}}) {
    // At least one counter, not exactly one, because accounting has two of type 48. Both receive
    // 50 packets, which is why the last sum is 100.
    ASSERT_GE(asic::add_traffic(hw::counter, 0, {{"type", type}}, packets, 64 * packets), 1) << type;
  }
  tick(29s);
  EXPECT_THAT(seen_here(), Each(0));
  tick(1s);
  EXPECT_THAT(seen_here(), ElementsAre(10, 20, 30, 40, 100));
  card.shut_down();
}

// Fails one set-up step at a time and expects an error trace for each of the two collection
// threads, then shows that a later start without faults still works.
TEST(StatisticsCollection, AThreadWhoseSetUpFailsEndsWithATrace) {
  Card card({.npus = 1});
  for (const char* step : {"vog_pthread_create", "event_manager_create", "event_async_attach", "event_init_sigevent",
                           "mgd_timer_tree_new", "mgd_timer_leaf_new"}) {
    traces();
    // The fault stays on for later calls too, so that both threads meet it and not just the one
    // that gets there first.
    inject({.function = step, .from_then_on = true});
    vog_pd_invoke_stats_handler();
    // The threads must have ended before the faults are lifted, or a slow one could get past the
    // step and arm its timer.
    framework::join_library_threads();
    lift_faults();
    const std::vector<services::Trace> traced = traces();
    EXPECT_EQ(std::ranges::count(traced, "VOG_INIT_ERROR__", &services::Trace::point), 2) << step;
  }
  EXPECT_EQ(services::armed_timers(), 0);
  vog_pd_invoke_stats_handler();
  EXPECT_TRUE(services::wait_for_armed_timers(2));
}

// The routes differ in their group and in bit 1 of the action. The poll leaves 0x10 alone and
// turns 0x12 into 0x13, setting bit 0. It is called directly, so neither thread nor clock takes
// part.
TEST(StatisticsCollection, OnlyMulticastRoutesThatAskArePolled) {
  Card card({.npus = 1});
  const auto route = [](uint32_t group, uint32_t action) {
    srv_ipmcroute_st object({.vrf = 1,
                             .src_ip_addr = 0x0A000001,
                             .src_ip_mask = 0xFFFFFFFF,
                             .mcast_grp_addr = group,
                             .mcast_grp_mask = 0xFFFFFFFF});
    object.mcid.set(9000);
    object.in_rif.set(100);
    object.ipmc_action.set(action);
    return object;
  };
  ASSERT_EQ(card.create(route(0xE0000101, 0x10)), result_ok);
  ASSERT_EQ(card.create(route(0xE0000102, 0x12)), result_ok);
  vog_mstats();
  // The stored route is found by its key, in which the action has no part, so 0 serves here.
  EXPECT_EQ(card.stored(route(0xE0000101, 0)).ipmc_action, 0x10);
  EXPECT_EQ(card.stored(route(0xE0000102, 0)).ipmc_action, 0x13);
}

// The lock of the framework keeps the passes and the writes apart; the sanitizer says whether anything else is shared.
TEST(StatisticsCollection, PassesBesideCreatesUpdatesAndDeletesShareNothingUnguarded) {
  Card card({.npus = 1});
  create_port_and_interface(card);
  vog_pd_invoke_stats_handler();
  ASSERT_TRUE(services::wait_for_armed_timers(2));

  std::atomic<bool> writing = true;
  std::atomic<uint32_t> written = 0;  // ports made, changed and deleted, each with its statistics object
  std::atomic<uint32_t> refused = 0;
  std::jthread writer([&] {
    const framework::InRole in_role(framework::ThreadRole::dispatch);
    for (uint32_t round = 0; writing; ++round) {
      // Eight keys, 0x200 to 0x207, are used in turn, so objects keep reappearing under keys that
      // a pass may just have walked. This object has the key alone; the create uses a copy with
      // its fields filled in.
      const srv_l1port_st port({.intf = 0x200 + round % 8});
      srv_l1port_st created = port;
      created.device.set(0);
      created.pp_port_id.set(10 + round % 8);
      created.port_state.set(1);
      if (card.create(created) == result_ok && card.update(port) == result_ok && card.remove(port) == result_ok) {
        ++written;
      } else {
        ++refused;
      }
    }
  });
  // However the threads are scheduled, the passes go on until the writer has had its rounds among them.
  constexpr uint32_t rounds = 20;
  constexpr int most_passes = 100'000;
  int pass = 0;
  // Runs at least 20 passes and goes on until the writer has finished 20 rounds. The upper limit
  // turns a writer that makes no progress into a failed check instead of an endless loop.
  for (; pass < most_passes && (pass < 20 || written < rounds); ++pass) {
    tick(30s);
    vog_stats(1, 1);  // a pass of a caller of its own, beside the thread's
  }
  // The writer loops until this flag falls, so it must be cleared before the join, which would
  // otherwise never return.
  writing = false;
  writer.join();
  // Reaching the limit would mean that the loop gave up waiting for the writer.
  EXPECT_LT(pass, most_passes);
  EXPECT_GE(written, rounds);
  EXPECT_EQ(refused, 0);
  card.shut_down();
  EXPECT_EQ(framework::library_thread_count(), 0);
}

}  // namespace
