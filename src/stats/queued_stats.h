// Statistics objects that their owners write only through queued writes, with counters on each NPU of a mask: those
// of MPLS-TE tunnels and of SRv6 next hops. The owner takes the counter ids first, into a record of its own, and the
// statistics object adopts them.
#pragma once

#include "common/objects.h"
#include "records/stats_ids_arr_t.h"
#include "stats/stats_object.h"
#include "vog/context.h"

// The trace points of one such table.
struct QueuedStatsTraces {
  TracePoint event;
  TracePoint error;
};

// The NPUs that an owner counts on: its mask, or, for a first count without one, every NPU that has counters.
inline uint64_t counted_npus(uint64_t owner_mask, bool is_first_count) {
  return owner_mask == 0 && is_first_count ? stats_context::npu_mask() : owner_mask;
}

// Queues the object's new state. A stored object is first refreshed in its old state, so that what it counted there
// is read before its NPUs and ids change. `fresh` holds the key and the owner's other fields.
template <class Stats>
void queue_counted_state(Stats& fresh, const stats_ids_arr_t& owner_ids, uint64_t mask, QueuedStatsTraces traces) {
  const KeyObject<Stats> stored(fresh.get_key());
  const tuk_gulvatno rc = vog_obj_get(stored);
  fresh.create_opt = vog_create_or_update;
  if (rc == result_object_not_found) {
    TRACE(traces.event, "statistics object queued", fresh.trans_id, mask);
    fresh.stats_ids_arr.set(owner_ids);
    vog_obj_queue(&fresh, vog_table_op_create);
    return;
  }

  TRACE(traces.event, "statistics object queued again", fresh.trans_id, mask);
  if (stored != nullptr) {
    fresh.npu_mask.set(stored->npu_mask);
    fresh.stats_ids_arr.set(stored->stats_ids_arr);
  }
  fresh.upd_hw.set(true);
  vog_obj_queue(&fresh, vog_table_op_create);

  fresh.upd_hw.set(false);
  fresh.npu_mask.set(mask);
  fresh.stats_ids_arr.set(owner_ids);
  vog_obj_queue(&fresh, vog_table_op_create);
  if (rc != result_ok) {
    TRACE(traces.error, "statistics object not found", fresh.trans_id, owner_ids.ids[0], rc);
    return;
  }
  TRACE(traces.event, "statistics object", stored->obj_hdl);
}

// Queues a last refresh of the object, and then its delete.
template <class Stats>
void queue_last_count(const typename Stats::Key& key, uint32_t encap_id, QueuedStatsTraces traces) {
  const KeyObject<Stats> stats(key);
  if (stats != nullptr) stats->encap_id.set(encap_id);
  const tuk_gulvatno rc = vog_obj_get(stats);
  if (rc != result_ok && rc != result_object_not_found) {
    TRACE(traces.error, "statistics object not deleted", encap_id, rc);
    return;
  }
  stats->upd_hw.set(true);
  vog_obj_queue(stats, vog_table_op_update);
  vog_obj_queue(stats, vog_table_op_delete);
  TRACE(traces.event, "statistics object delete queued", encap_id);
}

// The handlers of such a table. `Stats` has the counters' type in its key.
template <class Stats>
struct QueuedStatsTable {
  QueuedStatsTraces traces;

  Counters<Stats> counters_of(Stats& stats) const { return {stats, stats.key->stats_type, traces.event, traces.error}; }

  // Counters of the NPUs before a failed one stay, for the delete.
  tuk_gulvatno create(Stats& stats) const {
    TRACE(traces.event, "create", stats.trans_id, stats.key->stats_type, stats.npu_mask);
    stats.npu_bitmap.set(0);
    for (const uint32_t npu : stats_npus_of(stats.npu_mask)) {
      if (const tuk_gulvatno rc = counters_of(stats).allocate(npu)) return rc;
    }
    return result_ok;
  }

  // Counters that a failed reconcile left outside the mask go as well.
  tuk_gulvatno remove(Stats& stats) const {
    for (const uint32_t npu : stats_npus_of(stats.npu_mask | stats.npu_bitmap)) {
      if (const tuk_gulvatno rc = counters_of(stats).release(npu)) return rc;
    }
    if (stats.npu_bitmap != 0) {
      return STATS_FAILURE(result_stats_delete_incomplete, traces.error, "counters left", stats, stats.npu_bitmap);
    }
    return result_ok;
  }

  // Off the collection thread, an update that carries a mask first brings the counters in line with it. Answers the
  // last failure of that, unless the counters are then read.
  tuk_gulvatno update(Stats& stats, const tuk_dpd_event_ctx_t* walk, bool& was_read) const {
    was_read = false;
    tuk_gulvatno last_failure = result_ok;
    if (!on_stats_thread()) {
      const uint64_t old_bitmap = stats.npu_bitmap;
      const auto counters = counters_of(stats);
      const bool follows = stats.npu_mask.is_set() && stats.npu_mask != stats.npu_bitmap;
      last_failure = reconcile_npus(
          counters, [&](uint32_t npu) { return counters.allocate(npu); },
          [&](uint32_t npu) { return counters.release(npu); });
      if (last_failure != result_ok) {
        TRACE(traces.error, "NPUs not followed", old_bitmap, stats.npu_mask, stats.npu_bitmap, last_failure);
      }
      if (follows) stats.counters_changed.set(true);
    }
    const bool asked = walk != nullptr && walk->refresh_request != 0;
    if (stats.upd_hw == 0 && !asked) return last_failure;

    stats.timestamp_updated.set(false);
    if (const tuk_gulvatno rc = counters_of(stats).read()) return rc;
    was_read = true;
    return result_ok;
  }
};

// A queued write to the table failed: it is dropped.
inline void drop_queued_stats_write(const vog_async_q_err_ctx_t& ctx, uint8_t& out, TracePoint error) {
  TRACE(error, "queued write failed", ctx.obj != nullptr ? ctx.obj->trans_id : 0, ctx.rc,
        ctx.obj != nullptr ? ctx.obj->table_op : 0);
  out = 0;
}
