// SRv6 next-hop statistics: a counter on each NPU of an SRv6 next hop, on the encapsulation that it sends through.

#include "stats/srv6nhstats_server.h"

#include "common/callbacks.h"
#include "stats/queued_stats.h"

// The key members that a failure trace names.
inline auto trace_key(const srv_srv6nhstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.key.stats_type, key.key.stats_id);
}

namespace {

constexpr uint32_t srv6_type = 46;
constexpr uint32_t srv6_type_evpn = 1;

constexpr QueuedStatsTraces traces{VOG_SRV6NHSTATS_EVENT__, VOG_SRV6NHSTATS_ERROR__};
constexpr QueuedStatsTable<srv_srv6nhstats_st> table{traces};

// The id of the encapsulation that the next hop counts on: an EVPN one sits after its tunnel's. 0 for none.
uint32_t stats_id_of(const srv_srv6nh_st& next_hop) {
  return next_hop.tunnel_id + (next_hop.srv6_type == srv6_type_evpn ? 1 : 0);
}

tuk_srv6nhstats_key_t key_of(uint32_t stats_id) { return {.key = {.stats_type = srv6_type, .stats_id = stats_id}}; }

// The next hop's record of ids, led by its validity byte.
stats_ids_arr_t ids_of(const srv_srv6nh_st& next_hop) {
  stats_ids_arr_t ids = next_hop.stats_ids;
  ids.core = next_hop.stats_valid;
  return ids;
}

// Traces and answers 0 when the next hop has nothing to count.
uint32_t counted_id(const srv_srv6nh_st* next_hop, int32_t create) {
  if (next_hop == nullptr) {
    TRACE(VOG_SRV6NHSTATS_ERROR__, "no next hop");
    return 0;
  }
  const uint32_t stats_id = stats_id_of(*next_hop);
  TRACE(VOG_SRV6NHSTATS_EVENT__, "next hop counted", next_hop->trans_id, stats_id, create);
  if (stats_id == 0) TRACE(VOG_SRV6NHSTATS_ERROR__, "next hop without an encapsulation", next_hop->trans_id);
  return stats_id;
}

}  // namespace

void tuk_srv6_nh_stats_cre_upd(srv_srv6nh_t next_hop, int32_t create) {
  const uint32_t stats_id = counted_id(next_hop, create);
  if (stats_id == 0) return;
  const uint64_t mask = counted_npus(next_hop->npu_mask, create != 0);
  const KeyObject<srv_srv6nhstats_st> fresh(key_of(stats_id));
  if (fresh == nullptr) return;
  fresh->trans_id = next_hop->trans_id;
  fresh->npu_mask.set(mask);
  queue_counted_state(*fresh, ids_of(*next_hop), mask, traces);
}

void tuk_srv6_nh_stats_delete(srv_srv6nh_t next_hop) {
  const uint32_t stats_id = counted_id(next_hop, /*create=*/0);
  if (stats_id == 0) return;
  queue_last_count<srv_srv6nhstats_st>(key_of(stats_id), stats_id, traces);
}

tuk_gulvatno srv_srv6nhstats_create(srv_srv6nhstats_t stats) {
  if (const tuk_gulvatno rc = table.create(*stats)) return rc;
  TRACE(VOG_SRV6NHSTATS_EVENT__, "counters allocated", stats->trans_id, stats->npu_bitmap);
  return result_ok;
}

tuk_gulvatno srv_srv6nhstats_delete(srv_srv6nhstats_t stats) {
  if (const tuk_gulvatno rc = table.remove(*stats)) return rc;
  TRACE(VOG_SRV6NHSTATS_EVENT__, "counters released", stats->trans_id, stats->key->stats_id);
  return result_ok;
}

tuk_gulvatno srv_srv6nhstats_update(vog_srv_update_context_t* ctx) {
  srv_srv6nhstats_st& stats = *vog_srv_base_to_srv6nhstats(ctx->new_obj);
  const bool traced = stats.enable_ltrace != 0;
  if (traced) TRACE(VOG_SRV6NHSTATS_EVENT__, "update", stats.trans_id, stats.npu_mask, vog_core_is_npu_thread());
  bool was_read = false;
  const tuk_gulvatno rc = table.update(stats, ctx->walk_ctx, was_read);
  if (was_read && traced) TRACE(VOG_SRV6NHSTATS_EVENT__, "counters read", stats.trans_id, stats.timestamp_updated);
  return rc;
}

void srv_srv6nhstats_internal_async_q_err(vog_async_q_err_ctx_t* ctx, uint8_t* out) {
  drop_queued_stats_write(*ctx, *out, VOG_SRV6NHSTATS_ERROR__);
}

GETS_SUCCEED(srv6nhstats)
