// The collection threads on the card's clock, and collection passes beside a stream of writes.

#include "stats/stats_collection.h"

#include <atomic>
#include <thread>

#include "asic/srm.h"
#include "common/objects.h"
#include "framework/threads.h"
#include "services/clock.h"
#include "services/events.h"
#include "support/card_test.h"
#include "tables/ipmcroute.h"
#include "tables/l1port.h"
#include "tables/l1portstats.h"
#include "tables/l3intf.h"
#include "tables/l3intfrxstats.h"
#include "tables/tmport.h"
#include "tables/tmportstats.h"
#include "vog/core.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t port_ifh = 0x100;
constexpr uint32_t ipv4_unicast = 7;
constexpr uint32_t tm_port = 28;
constexpr uint32_t physical_port = 30;

void create_port_and_interface(const Card& card) {
  srv_l1port_st port({.intf = port_ifh});
  port.device.set(0);
  port.pp_port_id.set(5);
  port.mtu.set(9000);
  port.port_state.set(1);
  ASSERT_EQ(card.create(port), result_ok);
  srv_tmport_st tm({.key_ifhandle = port_ifh});
  tm.ifhandle.set(port_ifh);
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
}

void add_traffic(uint32_t type, int64_t packets) {
  ASSERT_EQ(
      hw::counter.change_where(0, {{"type", type}},
                               [&](Values& counter) { counter.set("packets", counter.number("packets") + packets); }),
      1)
      << type;
}

struct Seen {
  uint64_t port, tm_port, interface;
};

template <class Stats>
const Stats& only_object() {
  const Stats* found = nullptr;
  walk_objects<Stats>([&](const Stats* stats) {
    found = stats;
    return result_ok;
  });
  if (found == nullptr) throw std::out_of_range("no statistics object");
  return *found;
}

Seen seen() {
  return {only_object<srv_l1portstats_st>().packets, only_object<srv_tmportstats_st>().stats_val_sdk[0],
          only_object<srv_l3intfrxstats_st>().packets[0]};
}

void tick(std::chrono::milliseconds time) {
  services::advance_clock(time);
  ASSERT_TRUE(services::wait_for_dispatches());
}

TEST(StatisticsCollection, ThreadsRefreshEveryTableOnTheirTimersUntilPausedAndShutDown) {
  Card card({.npus = 1});
  create_port_and_interface(card);
  vog_global_ctx_t& ctx = *vog_get_global_ctx();

  vog_pd_invoke_stats_handler();
  ASSERT_TRUE(services::wait_for_armed_timers(2));
  EXPECT_EQ(std::atomic_ref(ctx.policer_stats_divisor).load(), 1);
  std::atomic_ref(ctx.tmport_stats_divisor).store(2);
  EXPECT_EQ(framework::library_thread_count(), 2);

  add_traffic(physical_port, 10);
  add_traffic(tm_port, 20);
  add_traffic(ipv4_unicast, 30);
  tick(29s);
  EXPECT_EQ(seen().port, 0);
  tick(1s);
  Seen first = seen();
  EXPECT_EQ(first.port, 10);
  EXPECT_EQ(first.tm_port, 20);
  EXPECT_EQ(first.interface, 30);
  EXPECT_EQ(std::atomic_ref(ctx.stats_running).load(), 0);

  add_traffic(physical_port, 1);
  add_traffic(tm_port, 2);
  add_traffic(ipv4_unicast, 3);
  tick(30s);
  const Seen second = seen();
  EXPECT_EQ(second.port, 11);
  EXPECT_EQ(second.tm_port, 20);
  EXPECT_EQ(second.interface, 33);

  std::atomic_ref(ctx.stats_paused).store(1);
  add_traffic(physical_port, 5);
  tick(30s);
  EXPECT_EQ(seen().port, 11);
  EXPECT_EQ(services::armed_timers(), 1);  // the multicast timer alone
  tick(30s);
  EXPECT_EQ(seen().port, 11);

  card.remove(srv_l3intf_st({.ifh = 16}));
  card.remove(srv_tmport_st({.key_ifhandle = port_ifh}));
  card.remove(srv_l1port_st({.intf = port_ifh}));
  card.shut_down();
  EXPECT_EQ(framework::library_thread_count(), 0);
  EXPECT_THAT(card.leftovers(), IsEmpty());
}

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
  std::jthread writer([&] {
    const framework::InRole in_role(framework::ThreadRole::dispatch);
    for (uint32_t round = 0; writing; ++round) {
      const srv_l1port_st port({.intf = 0x200 + round % 8});
      srv_l1port_st created = port;
      created.device.set(0);
      created.pp_port_id.set(10 + round % 8);
      created.port_state.set(1);
      card.create(created);
      card.update(port);
      card.remove(port);
    }
  });
  for (int pass = 0; pass < 20; ++pass) {
    tick(30s);
    vog_stats(1, 1);  // a pass of a caller of its own, beside the thread's
  }
  writing = false;
  writer.join();
  card.shut_down();
  EXPECT_EQ(framework::library_thread_count(), 0);
}

}  // namespace
