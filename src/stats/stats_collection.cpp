// The collection threads. Each runs an event loop with one managed timer: the 30-second one walks the statistics
// tables and hands each object to the update dispatcher; the 40-second one asks the IPv4 multicast routes that want
// it to poll their FECs' hit bits.
#include "stats/stats_collection.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "common/objects.h"
#include "common/trace.h"
#include "services/event_manager.h"
#include "stats/stats_object.h"
#include "tables/ipmcroute.h"
#include "tables/l1portstats.h"
#include "tables/l2intfrxstats.h"
#include "tables/l2intftxstats.h"
#include "tables/l3intfmctxstats.h"
#include "tables/l3intfrxbgppastats.h"
#include "tables/l3intfrxstats.h"
#include "tables/l3intftxstats.h"
#include "tables/mplslblstats.h"
#include "tables/mplstetxstats.h"
#include "tables/policerstats.h"
#include "tables/puntstats.h"
#include "tables/qosmatchstats.h"
#include "tables/srv6nhstats.h"
#include "tables/tmportstats.h"
#include "vog/core.h"
#include "vog/threads.h"

namespace {

constexpr uint32_t event_manager_flags = 0x38000004;
constexpr uint32_t timer_event = 0x80;
constexpr size_t channel_name_size = 64;
constexpr size_t receive_buffer_size = 8192;
constexpr uint32_t poll_fec_hit = 0x1;
constexpr uint32_t wants_fec_polling = 0x2;

// What one thread is made of. Its tree and leaf are its own.
struct Collector {
  const char* channel;
  const char* thread_name;
  // Set for the statistics thread alone: on_stats_thread() compares the caller with the published
  // id, and QueuedStatsTable::update skips its reconcile with the NPU mask there.
  bool publishes_thread_id;
  // Given to the leaf when it is made and compared again in expired_leaf, which ignores a leaf of
  // another type.
  uint16_t leaf_type;
  mgd_timer_period_t period;
  event_handler_t tick;
  // Both stay null until set_up_timer fills them in. The tick finds its tree through here, since
  // the context it is attached with is null.
  mgd_timer_tree_t* tree = nullptr;
  mgd_timer_leaf_t* leaf = nullptr;
};

void statistics_tick(void* context);
void multicast_tick(void* context);

Collector statistics_collector{.channel = "/dev/tuk_stats_collection",
                               .thread_name = "TUK_STATS_COLLECTION",
                               .publishes_thread_id = true,
                               .leaf_type = 0,
                               .period = {.seconds = 30, .nanoseconds = 0},
                               .tick = statistics_tick};
Collector multicast_collector{.channel = "/dev/tuk_mstats_collection",
                              .thread_name = "MSTATS_COLLECTION",
                              .publishes_thread_id = false,
                              .leaf_type = 3,
                              .period = {.seconds = 40, .nanoseconds = 0},
                              .tick = multicast_tick};

// The framework changes these while the threads read them.
vog_global_ctx_t* cached_global_ctx = nullptr;

// The acquire pairs with the release store in collect, so a thread that sees the pointer also sees
// what was written before it was published.
vog_global_ctx_t* global_ctx() { return std::atomic_ref(cached_global_ctx).load(std::memory_order_acquire); }

template <class Value>
Value read_shared(Value& value) {
  return std::atomic_ref(value).load(std::memory_order_relaxed);
}
template <class Value>
void write_shared(Value& value, Value wanted) {
  std::atomic_ref(value).store(wanted, std::memory_order_relaxed);
}

// Counted by each pass, for the life of the process.
std::atomic<int32_t> policer_ticks = 0;
std::atomic<int32_t> tmport_ticks = 0;

// Whether this pass walks the tables thinned out by `divisor`. A divisor below 1 is taken as 1.
bool is_due(std::atomic<int32_t>& ticks, int32_t divisor) {
  // With divisor 3, the first pass finds 0 and is due, and ticks becomes 1. The next two find 1
  // and 2, raise it to 2 and 3, and are skipped; the one after finds 3, and 3 % 3 is 0, so it is
  // due again.
  if (ticks.load() % std::max(divisor, 1) != 0) {
    ++ticks;
    return false;
  }
  // The count restarts at 1 because this pass is already the first of the new round; at 0, the
  // next pass would be due whatever the divisor.
  ticks = 1;
  return true;
}

bool set_up_timer(Collector& collector, event_manager_t* manager) {
  event_notification_t notification{};
  const int code = event_async_attach(manager, timer_event, collector.tick, nullptr);
  if (code == -1 || event_init_sigevent(manager, code, 0, 0, &notification) == -1) {
    TRACE(VOG_INIT_ERROR__, "timer event not attached", collector.thread_name);
    return false;
  }
  collector.tree = mgd_timer_tree_new(&notification, 0);
  if (collector.tree == nullptr) {
    TRACE(VOG_INIT_ERROR__, "no timer tree", collector.thread_name);
    return false;
  }
  collector.leaf = mgd_timer_leaf_new(collector.tree, 0, collector.leaf_type, nullptr);
  if (collector.leaf == nullptr) {
    TRACE(VOG_INIT_ERROR__, "no timer leaf", collector.thread_name);
    return false;
  }
  return true;
}

// The body of both threads.
void* collect(Collector& collector) {
  char channel[channel_name_size] = {};
  // At most 63 characters are copied into the zeroed array, so the last byte stays a terminator
  // even for a longer name.
  std::strncpy(channel, collector.channel, sizeof(channel) - 1);
  // Stored first, because the divisor writes below and the statistics tick dereference what
  // global_ctx() returns.
  std::atomic_ref(cached_global_ctx).store(vog_get_global_ctx(), std::memory_order_release);
  set_thread_name(collector.thread_name, pthread_self());
  // Published before the timer starts, so that the updates a tick dispatches already find
  // on_stats_thread() true.
  if (collector.publishes_thread_id) std::atomic_ref(stats_thread_id).store(pthread_self());

  event_manager_t* manager = event_manager_create(0, channel, event_manager_flags, nullptr);
  if (manager == nullptr) {
    TRACE(VOG_INIT_ERROR__, "no event manager", collector.thread_name);
    return nullptr;
  }
  if (!set_up_timer(collector, manager)) return nullptr;
  // Both threads set both divisors back to 1, and while they stay at 1 each timed pass walks the
  // policer, TM-port and punt tables.
  write_shared(global_ctx()->policer_stats_divisor, 1);
  write_shared(global_ctx()->tmport_stats_divisor, 1);
  mgd_timer_leaf_start(collector.leaf, &collector.period);

  const std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[receive_buffer_size]());
  if (buffer == nullptr) return nullptr;
  if (collector.publishes_thread_id) TRACE(VOG_INIT_EVENT__, "collection started", collector.period.seconds);

  // The event block points into the buffer, so the buffer has to live until the loop ends, which
  // the unique_ptr of this frame ensures.
  event_block_t block{.manager = manager,
                      .reserved_1 = 0,
                      .buffer = buffer.get(),
                      .buffer_size = receive_buffer_size,
                      .reserved_2 = 0,
                      .reserved_3 = {}};
  while (event_block(&block) != -1) qv_event_dispatch(&block, 0);
  return nullptr;
}

void* statistics_thread_main(void* /*argument*/) { return collect(statistics_collector); }
void* multicast_thread_main(void* /*argument*/) { return collect(multicast_collector); }

// The timer's own leaf, once it has expired. Another leaf's expiry is not this tick's.
mgd_timer_leaf_t* expired_leaf(const Collector& collector) {
  // Only the first expired leaf is looked at. That suffices because set_up_timer puts a single
  // leaf in each tree.
  mgd_timer_leaf_t* leaf = mgd_timer_tree_first_expired(collector.tree);
  if (leaf == nullptr || mgd_timer_leaf_get_type(leaf) != collector.leaf_type) return nullptr;
  return leaf;
}

// A paused tick leaves the timer expired, so collection stays stopped until the timer is armed again.
void statistics_tick(void* /*context*/) {
  vog_global_ctx_t* ctx = global_ctx();
  if (read_shared(ctx->stats_paused) != 0) return;
  mgd_timer_leaf_t* leaf = expired_leaf(statistics_collector);
  if (leaf == nullptr) return;
  write_shared(ctx->stats_running, uint8_t{1});
  // The divisors are read anew for each pass, so a change takes effect at the next one.
  vog_stats(read_shared(ctx->policer_stats_divisor), read_shared(ctx->tmport_stats_divisor));
  write_shared(ctx->stats_running, uint8_t{0});
  // The leaf is armed again only after the walk, on the same thread, so a pass that outlasts the
  // period delays the next and does not overlap it.
  mgd_timer_leaf_update(leaf, &statistics_collector.period);
}

void multicast_tick(void* /*context*/) {
  mgd_timer_leaf_t* leaf = expired_leaf(multicast_collector);
  if (leaf == nullptr) return;
  vog_mstats();
  mgd_timer_leaf_update(leaf, &multicast_collector.period);
}

// Writes the route back with the request to poll its FEC now.
void ask_to_poll(const srv_ipmcroute_st& route) {
  const KeyObject<srv_ipmcroute_st> request;
  if (request == nullptr) return;
  tuk_ipmcroute_init(request);
  tuk_ipmcroute_set_key(request, tuk_ipmcroute_get_key(&route));
  // The other action bits are kept: a route with 0x2 is written back with 0x3.
  tuk_ipmcroute_set_ipmc_action(request, tuk_ipmcroute_get_ipmc_action(&route) | poll_fec_hit);
  if (const tuk_gulvatno rc = tuk_ipmcroute_update(request)) {
    TRACE(VOG_IPMCROUTE_ERROR__, "route not asked to poll", tuk_ipmcroute_get_src_ip_addr(&route),
          tuk_ipmcroute_get_mcast_grp_addr(&route), rc);
  }
}

}  // namespace

void vog_pd_invoke_stats_handler() {
  // A thread that cannot be created is only traced, and the other is still started.
  if (vog_pthread_create(&vog_priv_ctx_p->stats_threads[0], nullptr, statistics_thread_main, nullptr) != 0) {
    TRACE(VOG_INIT_ERROR__, "no thread", statistics_collector.thread_name);
  }
  if (vog_pthread_create(&vog_priv_ctx_p->stats_threads[1], nullptr, multicast_thread_main, nullptr) != 0) {
    TRACE(VOG_INIT_ERROR__, "no thread", multicast_collector.thread_name);
  }
}

// Walk results are not looked at: each table traces its own failures.
void vog_stats(int32_t policer_divisor, int32_t tmport_divisor) {
  tuk_core_l3intfrxstats_iterator(vog_stats_obj_update_cb, nullptr);
  tuk_core_l3intftxstats_iterator(vog_stats_obj_update_cb, nullptr);
  tuk_core_l3intfrxbgppastats_iterator(vog_stats_obj_update_cb, nullptr);
  tuk_core_l1portstats_iterator(vog_stats_obj_update_cb, nullptr);
  tuk_core_mplstetxstats_iterator(vog_stats_obj_update_cb, nullptr);
  tuk_core_srv6nhstats_iterator(vog_stats_obj_update_cb, nullptr);
  tuk_core_l2intfrxstats_iterator(vog_stats_obj_update_cb, nullptr);
  tuk_core_l2intftxstats_iterator(vog_stats_obj_update_cb, nullptr);
  tuk_core_mplslblstats_iterator(vog_stats_obj_update_cb, nullptr);
  tuk_core_qosmatchstats_iterator(vog_stats_obj_update_cb, nullptr);
  tuk_core_l3intfmctxstats_iterator(vog_stats_obj_update_cb, nullptr);
  // is_due also counts, so it has to run exactly once in each pass. The ticks belong to the
  // process, so a direct call of vog_stats moves them just as the timer does.
  if (is_due(policer_ticks, policer_divisor)) tuk_core_policerstats_iterator(vog_stats_obj_update_cb, nullptr);
  // The punt table shares the TM-port ticks and divisor, so the two are walked in the same passes.
  if (is_due(tmport_ticks, tmport_divisor)) {
    tuk_core_tmportstats_iterator(vog_stats_obj_update_cb, nullptr);
    tuk_core_puntstats_iterator(vog_stats_obj_update_cb, nullptr);
  }
}

void vog_mstats() {
  const KeyObject<srv_ipmcroute_st> route;
  if (route == nullptr) return;
  // Any code but result_ok ends the walk, so the end of the table and a failed lookup are not told
  // apart. A route whose request fails is traced in ask_to_poll, and the walk goes on.
  for (tuk_gulvatno found = tuk_ipmcroute_get_first(route); found == result_ok; found = tuk_ipmcroute_get_next(route)) {
    if ((tuk_ipmcroute_get_ipmc_action(route) & wants_fec_polling) != 0) ask_to_poll(*route);
  }
}
