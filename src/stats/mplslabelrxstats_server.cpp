// MPLS label receive statistics: the counter of an incoming label on each NPU, which the label has taken already.

#include "stats/mplslabelrxstats_server.h"

#include "common/callbacks.h"
#include "stats/queued_stats.h"
#include "tables/mplslabelrxstats.h"

// The key members that a failure trace names.
inline auto trace_key(const srv_mplslabelrxstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.key.in_label, key.key.stats_type);
}

namespace {

constexpr uint32_t rx_type = 47;

// The type is fixed, so each label has exactly one receive object.
tuk_mplslabelrxstats_key_t key_of(const srv_mplslabel_st& label) {
  return {.key = {.in_label = label.in_label, .stats_type = rx_type}};
}

// Success means only that the write was handed to the queue. What becomes of it later is not known
// here.
tuk_gulvatno queue(srv_mplslabel_t label, uint8_t table_op) {
  if (label == nullptr) return FAILURE(result_null_object, VOG_MPLSLABELRXSTATS_ERROR__, "no label");
  const KeyObject<srv_mplslabelrxstats_st> stats(key_of(*label));
  // Only a create carries counter ids, copied from the label that already holds them; a delete is
  // queued with the key alone.
  if (stats != nullptr && table_op == vog_table_op_create) stats->stats_ids_arr.set(label->rx_stats_ids);
  vog_obj_queue(stats, table_op);
  TRACE(VOG_MPLSLABELRXSTATS_EVENT__, "statistics object queued", label->trans_id, label->in_label, table_op);
  return result_ok;
}

}  // namespace

tuk_gulvatno tuk_srv_mplslabelrxstats_add(srv_mplslabel_t label) { return queue(label, vog_table_op_create); }
tuk_gulvatno tuk_srv_mplslabelrxstats_remove(srv_mplslabel_t label) { return queue(label, vog_table_op_delete); }

tuk_gulvatno srv_mplslabelrxstats_create(srv_mplslabelrxstats_t stats) {
  // The NPU comes from the object, so each call handles the counters of one NPU.
  const uint32_t npu = tuk_core_get_npu_id(stats);
  const tuk_gulvatno rc = create_counter_ids(rx_type, npu, stats);
  const stats_ids_arr_t& ids = stats->stats_ids_arr;
  if (rc != result_ok) {
    // The remainder keeps the trace inside the id arrays when the NPU number is too high: a number
    // equal to max_npus shows entry 0.
    TRACE(VOG_MPLSLABELRXSTATS_ERROR__, "counters not allocated", stats->trans_id, npu, stats->key->in_label,
          ids.ids[npu % max_npus], ids.core0_ids[npu % max_npus], ids.core1_ids[npu % max_npus], rc);
  } else {
    TRACE(VOG_MPLSLABELRXSTATS_EVENT__, "counters allocated", stats->trans_id, npu, stats->key->in_label);
  }
  return rc;
}

// Gives back the ids for the object's own NPU, the counterpart of the create above.
tuk_gulvatno srv_mplslabelrxstats_delete(srv_mplslabelrxstats_t stats) {
  const uint32_t npu = tuk_core_get_npu_id(stats);
  const tuk_gulvatno rc = delete_counter_ids(rx_type, npu, stats);
  TRACE(rc != result_ok ? VOG_MPLSLABELRXSTATS_ERROR__ : VOG_MPLSLABELRXSTATS_EVENT__, "counters released",
        stats->trans_id, npu, stats->key->in_label, rc);
  return rc;
}

// Only reads counters. It neither allocates nor releases any, so a change of NPUs has no effect
// here.
tuk_gulvatno srv_mplslabelrxstats_update(vog_srv_update_context_t* ctx) {
  srv_mplslabelrxstats_st& stats = *vog_srv_base_to_mplslabelrxstats(ctx->new_obj);
  stats.trace_enabled.set(true);
  TRACE(VOG_MPLSLABELRXSTATS_UPDATE__, "update", stats.trans_id, stats.key->in_label, stats.upd_hw);
  // Without a request to read the hardware, the update succeeds and leaves the values as they are.
  if (stats.upd_hw == 0) {
    TRACE(VOG_MPLSLABELRXSTATS_UPDATE__, "nothing to read", stats.trans_id, stats.key->in_label);
    return result_ok;
  }
  const tuk_gulvatno rc = srm_dnx_tuk_stats_update(rx_type, &stats);
  if (rc == result_ok) return result_ok;
  // A failure is traced at both points, so it shows to whoever follows errors and to whoever
  // follows updates.
  TRACE(VOG_MPLSLABELRXSTATS_ERROR__, "counters not read", stats.trans_id, stats.key->in_label, rc);
  TRACE(VOG_MPLSLABELRXSTATS_UPDATE__, "update failed", stats.trans_id, stats.key->in_label);
  return rc;
}

void srv_mplslabelrxstats_internal_async_q_err(vog_async_q_err_ctx_t* ctx, uint8_t* out) {
  drop_queued_stats_write(*ctx, *out, VOG_MPLSLABELRXSTATS_ERROR__);
}

GETS_SUCCEED(mplslabelrxstats)
