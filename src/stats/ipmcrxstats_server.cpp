// What multicast routes receive: a counter on each NPU of the object's bitmap, attached to an IPv4 route's FEC by
// the SDK, or to an IPv6 route's entry, on the first generation by writing the route again with the counter.
#include "stats/ipmcrxstats_server.h"

#include "common/address.h"
#include "common/callbacks.h"
#include "common/objects.h"
#include "sdk/ipmc.h"
#include "services/config.h"
#include "stats/stats_object.h"
#include "tables/ip6mcroute.h"
#include "tables/ip6mcrxstats.h"
#include "tables/ipmcrxstats.h"

// The key members that failure traces name.
inline auto trace_key(const srv_ipmcrxstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.stats_type, key.vrf, key.source, key.source_mask, key.group, key.group_mask);
}
inline auto trace_key(const srv_ip6mcrxstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.stats_type, key.vrf, key.ip6_mcast_grp_addr, key.ip6_mcast_grp_mask, key.src_ip6_addr,
                   key.src_ip6_mask);
}

namespace {

constexpr uint32_t ipv4_multicast_rx = 52;
constexpr uint32_t full_mask = 0xFFFFFFFF;

// The counter word of a route written again with its counter.
constexpr uint32_t counter_word(uint32_t counter_id) { return 2 * counter_id + 1; }

// The NPUs of the bitmap that the statistics context counts on, taken before any counter changes it.
NpuSet counted_npus(uint64_t bitmap) { return stats_npus_of(bitmap); }

template <class Stats>
uint32_t counter_of(const Stats& stats, uint32_t npu) {
  return npu < max_npus ? stats.stats_ids_arr->core0_ids[npu] : 0;
}

template <class Stats>
void start_counting(Stats& stats) {
  stats_ids_arr_t ids{};
  ids.core = cores_of_slot(/*npu=*/0);
  stats.stats_ids_arr.set(ids);
}

template <class Stats>
tuk_gulvatno refresh(const Counters<Stats>& counters) {
  TRACE(counters.event, "statistics update", counters.stats.trans_id, counters.stats.upd_hw);
  return counters.stats.upd_hw != 0 ? counters.read() : result_ok;
}

srv_ipmcrxstats_st::Key stats_key_of(const srv_ipmcroute_st& route) {
  return {.stats_type = ipv4_multicast_rx,
          .vrf = static_cast<int32_t>(route.vrf.value_or(0)),
          .source = route.src_ip_addr,
          .source_mask = route.src_ip_mask.value_or(full_mask),
          .group = route.mcast_grp_addr,
          .group_mask = route.mcast_grp_mask.value_or(full_mask)};
}

using Ipv4Stats = srv_ipmcrxstats_st;
using Ipv6Stats = srv_ip6mcrxstats_st;

Counters<Ipv4Stats> ipv4_counters(Ipv4Stats& stats) {
  return {stats, ipv4_multicast_rx, VOG_IPMCRXSTATS_EVENT__, VOG_IPMCRXSTATS_ERROR__};
}
Counters<Ipv6Stats> ipv6_counters(Ipv6Stats& stats) {
  return {stats, stats.stats_type, VOG_IP6MCRXSTATS_EVENT__, VOG_IP6MCRXSTATS_ERROR__};
}

srv_ip6mcroute_st::Key route_key_of(const Ipv6Stats& stats) {
  return {.vrf = static_cast<uint32_t>(stats.vrf.get()),
          .ip6_mcast_grp_addr = stats.ip6_mcast_grp_addr,
          .ip6_mcast_grp_mask = stats.ip6_mcast_grp_mask,
          .src_ip6_addr = stats.src_ip6_addr,
          .src_ip6_mask = stats.src_ip6_mask};
}

// Attaches the NPU's counter to the route, or with `counter` 0 takes it off again by writing the route without one.
int write_route_counter(const Ipv6Stats& stats, uint32_t npu, uint32_t counter) {
  return dnx_ipmc_add_ipv6_route(stats.trans_id, npu, stats.vrf, &stats.ip6_mcast_grp_addr.get(),
                                 &stats.ip6_mcast_grp_mask.get(), &stats.src_ip6_addr.get(), &stats.src_ip6_mask.get(),
                                 stats.destination | compressed_source_destination, /*replace=*/1,
                                 /*compressed=*/0, counter, /*compressed_id=*/0);
}

int attach_by_sdk(const Ipv6Stats& stats, uint32_t npu) {
  const ipv6_bytes_t& first = stats.ip6_mcast_grp_addr;
  return dnxsdk_ip6mcrxstats_add(stats.trans_id, npu, stats.route_word[npu], half_of(first, 0), half_of(first, 8),
                                 stats.destination, stats.ip6_mcast_grp_mask, stats.route_flags, counter_of(stats, npu),
                                 stats.stats_type);
}

int detach_by_sdk(const Ipv6Stats& stats, uint32_t npu) {
  const ipv6_bytes_t& first = stats.ip6_mcast_grp_addr;
  return dnxsdk_ip6mcrxstats_delete(stats.trans_id, npu, stats.route_word[npu], half_of(first, 0), half_of(first, 8),
                                    stats.destination, stats.ip6_mcast_grp_mask, stats.route_flags,
                                    counter_of(stats, npu));
}

// Tells the route whether it is counted.
tuk_gulvatno mark_route(const KeyObject<srv_ip6mcroute_st>& route, bool counted) {
  route->stats_activated.set(counted ? 1 : 0);
  if (const tuk_gulvatno rc = tuk_srv_ip6mcroute_update(route)) {
    return FAILURE(rc, VOG_IP6MCRXSTATS_ERROR__, "route not told of its counting", route->trans_id, counted);
  }
  return result_ok;
}

}  // namespace

tuk_gulvatno tuk_srv_ipmcrxstats_program(srv_ipmcroute_t route, uint64_t npu_bitmap) {
  TRACE(VOG_IPMCRXSTATS_EVENT__, "counting a route", route->trans_id, route->src_ip_addr, route->mcast_grp_addr,
        npu_bitmap);
  const srv_ipmcrxstats_st::Key key = stats_key_of(*route);
  if (key.source_mask != full_mask || key.group_mask != full_mask) {
    return FAILURE(result_not_supported, VOG_IPMCRXSTATS_ERROR__, "only routes of one source and group are counted",
                   route->trans_id, key.source, key.source_mask, key.group, key.group_mask);
  }
  const KeyObject<Ipv4Stats> stats(key);
  if (stats == nullptr) return FAILURE(result_no_memory, VOG_IPMCRXSTATS_ERROR__, "no key object", route->trans_id);
  stats->npu_bitmap.set(npu_bitmap);
  stats->ipmc_fec.set(route->cas_ipmc_fec_id);
  const tuk_gulvatno rc = tuk_srv_ipmcrxstats_create(stats);
  if (rc != result_ok) TRACE(VOG_IPMCRXSTATS_ERROR__, "counting not started", route->trans_id, key.source, rc);
  TRACE(VOG_IPMCRXSTATS_EVENT__, "route counted", route->trans_id, key.source, key.group, rc);
  return rc;
}

tuk_gulvatno tuk_srv_ipmcrxstats_remove(srv_ipmcroute_t route, uint64_t npu_bitmap) {
  const KeyObject<Ipv4Stats> stats(stats_key_of(*route));
  const tuk_gulvatno rc = tuk_srv_ipmcrxstats_delete(stats);
  if (rc != result_ok) {
    TRACE(VOG_IPMCRXSTATS_ERROR__, "counting not stopped", route->trans_id, route->src_ip_addr, npu_bitmap, rc);
  }
  return rc;
}

tuk_gulvatno srv_ipmcrxstats_create(srv_ipmcrxstats_t stats) {
  TRACE(VOG_IPMCRXSTATS_EVENT__, "create", stats->trans_id, stats->source, stats->group, stats->npu_bitmap);
  start_counting(*stats);
  const Counters<Ipv4Stats> counters = ipv4_counters(*stats);
  for (const uint32_t npu : counted_npus(stats->npu_bitmap)) {
    tuk_gulvatno rc = counters.allocate(npu);
    if (rc == result_ok) {
      rc = code_of(dnxsdk_ipmcrxstats_add(stats->trans_id, npu, stats->vrf, stats->source, stats->source_mask,
                                          stats->group, stats->group_mask, counter_of(*stats, npu), stats->ipmc_fec,
                                          ipv4_multicast_rx));
    }
    if (rc != result_ok) {
      TRACE(VOG_IPMCRXSTATS_ERROR__, "route not counted", stats->trans_id, npu, stats->vrf, stats->source, stats->group,
            rc);
      counters.release(npu);
      return rc;
    }
  }
  return result_ok;
}

tuk_gulvatno srv_ipmcrxstats_delete(srv_ipmcrxstats_t stats) {
  TRACE(VOG_IPMCRXSTATS_EVENT__, "delete", stats->trans_id, stats->source, stats->group, stats->npu_bitmap);
  const Counters<Ipv4Stats> counters = ipv4_counters(*stats);
  tuk_gulvatno last = result_ok;
  for (const uint32_t npu : counted_npus(stats->npu_bitmap)) {
    if (const int rc =
            dnxsdk_ipmcrxstats_delete(stats->trans_id, npu, stats->vrf, stats->source, stats->source_mask, stats->group,
                                      stats->group_mask, counter_of(*stats, npu), stats->ipmc_fec);
        rc != 0) {
      TRACE(VOG_IPMCRXSTATS_ERROR__, "counter not detached", stats->trans_id, npu, stats->vrf, stats->source,
            stats->group, code_of(rc));
    }
    last = counters.release(npu);
  }
  return last;
}

tuk_gulvatno srv_ipmcrxstats_update(vog_srv_update_context_t* ctx) {
  return refresh(ipv4_counters(*vog_srv_base_to_ipmcrxstats(ctx->new_obj)));
}

tuk_gulvatno srv_ip6mcrxstats_create(srv_ip6mcrxstats_t stats) {
  TRACE(VOG_IP6MCRXSTATS_EVENT__, "create", stats->trans_id, stats->stats_type, stats->npu_bitmap);
  start_counting(*stats);
  const KeyObject<srv_ip6mcroute_st> route(route_key_of(*stats));
  const Counters<Ipv6Stats> counters = ipv6_counters(*stats);
  const bool by_sdk = is_gen2(0) || stats->sdk_stats != 0;
  for (const uint32_t npu : counted_npus(stats->npu_bitmap)) {
    tuk_gulvatno rc = counters.allocate(npu);
    if (rc == result_ok) {
      rc = code_of(by_sdk ? attach_by_sdk(*stats, npu)
                          : write_route_counter(*stats, npu, counter_word(counter_of(*stats, npu))));
    }
    if (rc != result_ok) {
      TRACE(VOG_IP6MCRXSTATS_ERROR__, "route not counted", stats->trans_id, npu, stats->vrf, rc);
      counters.release(npu);
      return rc;
    }
  }
  return mark_route(route, /*counted=*/true);
}

tuk_gulvatno srv_ip6mcrxstats_delete(srv_ip6mcrxstats_t stats) {
  TRACE(VOG_IP6MCRXSTATS_EVENT__, "delete", stats->trans_id, stats->stats_type, stats->npu_bitmap);
  const KeyObject<srv_ip6mcroute_st> route(route_key_of(*stats));
  const tuk_gulvatno found = tuk_srv_ip6mcroute_get(route);
  const bool gen2 = is_gen2(0);
  const Counters<Ipv6Stats> counters = ipv6_counters(*stats);
  tuk_gulvatno result = found;
  for (const uint32_t npu : counted_npus(stats->npu_bitmap)) {
    int rc = 0;
    if (gen2 || (found == result_ok && stats->sdk_stats != 0)) {
      rc = detach_by_sdk(*stats, npu);
    } else if (found == result_ok) {
      rc = write_route_counter(*stats, npu, /*counter=*/0);
    }
    if (rc != 0 && found == result_ok) {
      TRACE(VOG_IP6MCRXSTATS_ERROR__, "counter not detached", stats->trans_id, npu, stats->vrf, code_of(rc));
    }
    result = counters.release(npu);
  }
  if (found == result_ok && result == result_ok) result = mark_route(route, /*counted=*/false);
  return result;
}

tuk_gulvatno srv_ip6mcrxstats_update(vog_srv_update_context_t* ctx) {
  return refresh(ipv6_counters(*vog_srv_base_to_ip6mcrxstats(ctx->new_obj)));
}

GETS_SUCCEED(ipmcrxstats)
GETS_SUCCEED(ip6mcrxstats)
