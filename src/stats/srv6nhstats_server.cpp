// SRv6 next-hop statistics: a counter on each NPU of an SRv6 next hop, on the encapsulation that it sends through.

#include "common/callbacks.h"
#include "stats/queued_stats.h"
#include "tables/srv6nhstats.h"

namespace {

constexpr QueuedStatsTable<srv_srv6nhstats_st> table{{VOG_SRV6NHSTATS_EVENT__, VOG_SRV6NHSTATS_ERROR__}};

}  // namespace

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
