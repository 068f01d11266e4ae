// Adjacency TX statistics: a counter for each NPU on which an adjacency transmits.

#include "stats/l3intftxstats_server.h"

#include "common/callbacks.h"
#include "common/objects.h"
#include "stats/stats_object.h"
#include "tables/l3intf.h"

// The key members that a failure trace names.
inline auto trace_key(const srv_l3intftxstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.adjacency.intf, key.adjacency.stats_type, key.adjacency.nh_addr, key.adjacency.nh_addr6,
                   key.adjacency.tunnel_handle, key.adjacency.nh_mac_addr);
}

namespace {

// The one type that may be created with an encapsulation id of 0.
constexpr uint32_t type_without_encap = 61;

Counters<srv_l3intftxstats_st> counters_of(srv_l3intftxstats_st& stats) {
  return {stats, stats.adjacency->stats_type, VOG_L3INTFTXSTATS_EVENT__, VOG_L3INTFTXSTATS_ERROR__};
}

tuk_gulvatno choose_core(srv_l3intftxstats_st& stats) {
  // A tunnel handle is not tied to one interface whose core could be asked for, so both cores
  // count.
  if (stats.adjacency->tunnel_handle != 0) {
    stats.core.set(stats_on_both_cores);
    return result_ok;
  }
  const KeyObject<srv_l3intf_st> intf({.ifh = stats.adjacency->intf});
  if (const tuk_gulvatno rc = tuk_srv_l3intf_get(intf)) {
    return STATS_FAILURE(rc, VOG_L3INTFTXSTATS_ERROR__, "no interface to count on", stats);
  }
  if (zantrel_config_get_is_platform_centralized()) {
    stats.core.set(intf->core);
  } else if (intf->stats_on_core <= stats_on_both_cores) {
    stats.core.set(intf->stats_on_core);
  }
  return result_ok;
}

// Answers the result of the last NPU that changed.
tuk_gulvatno reconcile(srv_l3intftxstats_st& stats) {
  // An update that carries no mask must not be taken for one that empties it.
  if (!stats.npu_mask.is_set()) return result_ok;
  const auto counters = counters_of(stats);
  tuk_gulvatno last_result = result_ok;
  const auto noted = [&](uint32_t npu, tuk_gulvatno rc) {
    if (rc != result_ok)
      STATS_TRACE(VOG_L3INTFTXSTATS_ERROR__, "NPU not followed", stats, npu, stats.npu_mask, stats.npu_bitmap, rc);
    // A later success replaces an earlier failure: if NPU 1 fails and NPU 2 succeeds, the answer
    // is success, and the failure shows in the trace alone.
    return last_result = rc;
  };
  const tuk_gulvatno failure = follow_npu_mask(
      stats, [&](uint32_t npu) { return noted(npu, counters.allocate(npu)); },
      [&](uint32_t npu) { return noted(npu, counters.release(npu)); }, /*add_again=*/stats.recreate != 0);
  // The request to add counters again holds for one pass only.
  stats.recreate.set(false);
  if (failure == result_ok) TRACE(VOG_L3INTFTXSTATS_EVENT__, "NPUs followed", stats.trans_id, stats.npu_bitmap);
  return last_result;
}

}  // namespace

// Once the encapsulation id is accepted, the answer is success even if some or all NPUs got no
// counter; the comparison at the end traces the gap.
tuk_gulvatno srv_l3intftxstats_create(srv_l3intftxstats_t stats) {
  const uint32_t type = stats->adjacency->stats_type;
  TRACE(VOG_L3INTFTXSTATS_EVENT__, "create", stats->trans_id, stats->adjacency->intf, type, stats->npu_mask);
  if (stats->gl_encap_id == 0) {
    TRACE(VOG_L3INTFTXSTATS_ERROR__, "no encapsulation id", stats->trans_id, stats->adjacency->intf, type);
    if (type != type_without_encap) return result_invalid_argument;
  }

  // Emptied first, so that after the loop the bitmap can be compared with the NPUs that were
  // wanted.
  stats->npu_bitmap.set(0);
  bool knows_core = false;
  for (const uint32_t npu : stats_npus_of(stats->npu_mask)) {
    // The core is chosen once for all NPUs, but after a failure the next NPU tries again.
    knows_core = knows_core || choose_core(*stats) == result_ok;
    if (knows_core && counters_of(*stats).allocate(npu) == result_ok) {
      TRACE(VOG_L3INTFTXSTATS_EVENT__, "counter ids", npu, stats->core0_stats_id[npu], stats->core1_stats_id[npu]);
    }
  }
  if (stats->npu_bitmap != stats_npus_of(stats->npu_mask).mask()) {
    TRACE(VOG_L3INTFTXSTATS_EVENT__, "some NPUs go uncounted", stats->trans_id, stats->npu_mask, stats->npu_bitmap);
  }
  return result_ok;
}

tuk_gulvatno srv_l3intftxstats_delete(srv_l3intftxstats_t stats) {
  for (const uint32_t npu : stats_npus_of(stats->npu_bitmap)) counters_of(*stats).release(npu);
  return result_ok;
}

tuk_gulvatno srv_l3intftxstats_update(vog_srv_update_context_t* ctx) {
  return tuk_dnx_l3intftxstats_update(vog_srv_base_to_l3intftxstats(ctx->new_obj));
}

tuk_gulvatno tuk_dnx_l3intftxstats_update(srv_l3intftxstats_t stats) {
  stats->timestamp_updated.set(true);
  // On the statistics thread the NPU mask is left alone, so that only a refresh can happen there.
  const tuk_gulvatno rc = on_stats_thread() ? result_ok : reconcile(*stats);
  // With a refresh, its code is answered in place of the one from following the mask.
  return stats->upd_hw ? counters_of(*stats).refresh() : rc;
}

tuk_gulvatno vog_dnx_l3intftxstats_update(srv_l3intftxstats_t stats) {
  // Unlike the resource manager's variant, this one does not even refresh on the statistics
  // thread.
  if (on_stats_thread()) return result_ok;
  TRACE(VOG_L3INTFTXSTATS_EVENT__, "update", stats->trans_id, stats->npu_mask, stats->npu_bitmap, stats->upd_hw);
  const tuk_gulvatno rc = reconcile(*stats);
  // Runs after the mask has been followed, so the copy covers the NPUs now counted. Its result is
  // dropped.
  if (stats->upd_hw) srv_l3intftxstats_update_vog_db_stats_from_rdesc(stats);
  return rc;
}

GETS_SUCCEED(l3intftxstats)
