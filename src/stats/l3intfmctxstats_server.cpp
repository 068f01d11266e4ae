// The multicast that an interface sends: a counter on each of its NPUs, and for a bundle a summary of its members.
#include "stats/l3intfmctxstats_server.h"

#include "common/callbacks.h"
#include "common/objects.h"
#include "interfaces/l3intf_server.h"
#include "routing/ipmctxintf_server.h"
#include "stats/stats_object.h"
#include "tables/ipmctxintf.h"
#include "tables/l3if.h"
#include "tables/l3intfmctxstats.h"

// The key members that a failure trace names.
inline auto trace_key(const srv_l3intfmctxstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.ifhandle, key.stats_type, key.vrf, key.src_ip_addr, key.mcast_grp_addr);
}

namespace {

using Stats = srv_l3intfmctxstats_st;

// The type comes from the object's key, so the same callbacks serve IPv4 and IPv6 counters.
Counters<Stats> counters_of(Stats& stats) {
  return {stats, stats.stats_type, VOG_L3INTFMCTXSTATS_EVENT__, VOG_L3INTFMCTXSTATS_ERROR__};
}

void trace_step(const char* step, uint32_t ifhandle, tuk_gulvatno rc) {
  TRACE(rc != result_ok ? VOG_L3INTFMCTXSTATS_ERROR__ : VOG_L3INTFMCTXSTATS_EVENT__, "multicast statistics", step,
        ifhandle, rc);
}

// Creates, updates or deletes the object, as its existence and `wanted` ask. `describe` fills a new one.
template <class Describe>
void keep_in_step(const Stats::Key& key, bool wanted, uint64_t npu_mask, Describe describe) {
  const KeyObject<Stats> stats(key);
  if (stats == nullptr) {
    trace_step("key object", key.ifhandle, result_no_memory);
    return;
  }
  // The lookup decides between create and update, and has to come before any field is set, since
  // it fills the object.
  const bool exists = tuk_srv_l3intfmctxstats_get(stats) == result_ok;
  if (!wanted) {
    // Deleting what does not exist counts as success, so callers can repeat a removal.
    trace_step("delete", key.ifhandle, exists ? tuk_srv_l3intfmctxstats_delete(stats) : result_ok);
    return;
  }
  stats->npu_mask.set(npu_mask);
  // An existing object keeps its description, and only its NPU mask is renewed. A change to the
  // LIF or bundle flag therefore does not reach it this way.
  if (!exists) describe(*stats);
  trace_step("write", key.ifhandle,
             exists ? tuk_srv_l3intfmctxstats_update(stats) : tuk_srv_l3intfmctxstats_create(stats));
}

}  // namespace

tuk_gulvatno srv_l3intfmctxstats_create(srv_l3intfmctxstats_t stats) {
  TRACE(VOG_L3INTFMCTXSTATS_EVENT__, "create", stats->trans_id, stats->ifhandle, stats->stats_type, stats->npu_mask,
        stats->bundle_intf);
  // An empty mask would give 64, which is no NPU, so 0 is used. A mask of 0b1100 gives 2.
  const uint32_t lowest_npu = stats->npu_mask != 0 ? std::countr_zero(stats->npu_mask.get()) : 0;
  stats->core.set(zantrel_stats_get_pseudo_intfs_stats_core(vog_get_global_ctx()->slot, lowest_npu));
  // A failed NPU does not stop the others, nor does it fail the create; it only withholds the
  // "counting" trace.
  FirstFailure failure;
  for (const uint32_t npu : stats_npus_of(stats->npu_mask)) failure.note(counters_of(*stats).allocate(npu));
  if (failure == result_ok) TRACE(VOG_L3INTFMCTXSTATS_EVENT__, "counting", stats->trans_id, stats->ifhandle);
  // This gives the first summary; later member changes arrive through the bundle's update.
  if (stats->bundle_intf != 0) stats->bundle_mbrs.set(summary_of_bundle_under(stats->ifhandle));
  return result_ok;
}

tuk_gulvatno srv_l3intfmctxstats_delete(srv_l3intfmctxstats_t stats) {
  // Every NPU is tried, and the results are ignored, so the delete always reports success.
  for (const uint32_t npu : stats_npus_of(stats->npu_mask)) counters_of(*stats).release(npu);
  return result_ok;
}

tuk_gulvatno srv_l3intfmctxstats_update(vog_srv_update_context_t* ctx) {
  Stats& stats = *vog_srv_base_to_l3intfmctxstats(ctx->new_obj);
  const Counters<Stats> counters = counters_of(stats);
  const auto allocate = [&](uint32_t npu) { return counters.allocate(npu); };
  const auto release = [&](uint32_t npu) { return counters.release(npu); };
  // The mask stays set, so that each later update tries again what failed.
  const tuk_gulvatno last_failure = follow_changed_mask(counters, allocate, release);
  // When a read is asked for, its result is the one returned. Otherwise the caller gets the
  // outcome of following the mask.
  return stats.upd_hw != 0 ? counters.read() : last_failure;
}

GETS_SUCCEED(l3intfmctxstats)

void tuk_srv_l3intfmctxstats_cre_del_upd(srv_ipmctxintf_t intf, int32_t add) {
  // The whole multicast route is in the key, so each source and group on an interface has its own
  // object. Any protocol other than IPv6 is counted as IPv4.
  const Stats::Key key{.ifhandle = intf->intf,
                       .stats_type = intf->proto == ipmctxintf_proto_ipv6 ? ipv6_multicast_tx : ipv4_multicast_tx,
                       .vrf = intf->ipmc_vrf,
                       .src_ip_addr = intf->src_ip_addr,
                       .mcast_grp_addr = intf->mcast_grp_addr};
  keep_in_step(key, add != 0, intf->npu_mask, [&](Stats& stats) {
    stats.bundle_intf.set(intf->is_bundle);
    stats.out_lif.set(intf->gport_id_lif_mc);
  });
}

void vog_srv_l3intfmctxstats_cre_del_upd(srv_l3if_t intf, int32_t remove) {
  // Switching off `mcast_tx_stats_enable` deletes the counters just as removing the interface
  // does.
  const bool wanted = remove == 0 && intf->mcast_tx_stats_enable != 0;
  // The VRF, source and group stay unset, so this object counts for the interface as a whole. It
  // is also the one that the bundle code looks up to pass on its members.
  keep_in_step({.ifhandle = intf->ifh, .stats_type = ipv4_multicast_tx}, wanted, intf->npu_mask, [&](Stats& stats) {
    stats.bundle_intf.set(intf->intf_type == l3intf_type_bundle ? 1 : 0);
    stats.l3a_intf_id.set(intf->l3a_intf_id);
  });
}

// The bundles of `l3if` interfaces have no summary to keep.
void vog_srv_bdl_l3intfmctxstats_update() {}
