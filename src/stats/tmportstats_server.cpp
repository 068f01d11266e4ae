// The counters of TM ports.
#include "stats/tmportstats_server.h"

#include "common/callbacks.h"
#include "common/objects.h"
#include "services/config.h"
#include "stats/stats_object.h"
#include "tables/tmportstats.h"
#include "vog/core.h"

// The key members that a failure trace names.
inline auto trace_key(const srv_tmportstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.voq, key.stats_type, key.npu_id, key.etm_core);
}

namespace {

constexpr uint32_t tm_port_stats_type = 28;
constexpr uint32_t asic_type_counting_on_pseudo_core = 0x100;
constexpr tuk_gulvatno result_no_key_object = 0xFFFFFFFE;
constexpr size_t values_per_array = 96;

// Create, update and delete each build this handle anew from the object, so nothing in the handle
// itself carries over from one call to the next.
Counters<srv_tmportstats_st> counters_of(srv_tmportstats_t stats) {
  return {*stats, tm_port_stats_type, VOG_TMPORTSTATS_EVENT__, VOG_TMPORTSTATS_ERROR__};
}

// The core enters the key only when `is_etm` is exactly 1. With core 3, an `is_etm` of 1 gives
// `etm_core` 3, while 0 or 2 gives `etm_core` 0, the same key as any other core of that NPU and
// VOQ.
tuk_tmportstats_key_t key_of(uint32_t npu, uint8_t core, uint32_t voq, int32_t is_etm) {
  return {.voq = voq, .stats_type = tm_port_stats_type, .npu_id = npu, .etm_core = is_etm == 1 ? core : 0U};
}

uint8_t pseudo_interface_core(uint32_t npu) {
  return zantrel_stats_get_pseudo_intfs_stats_core(vog_get_global_ctx()->slot, npu);
}

}  // namespace

tuk_gulvatno tuk_srv_tmportstats_cre(uint32_t npu, uint32_t core, uint32_t voq, int32_t is_etm) {
  // The type is read from NPU 0 whichever NPU the port is on, and matters only to ports whose
  // `is_etm` is not 1.
  const uint32_t asic_type = platform_lib_get_asic_type_from_npu_id(/*npu=*/0);
  if (voq == 0) return FAILURE(result_ok, VOG_TMPORTSTATS_ERROR__, "no VOQ", npu, core);
  TRACE(VOG_TMPORTSTATS_EVENT__, "creating statistics", npu, core, voq, is_etm);

  const KeyObject<srv_tmportstats_st> stats(key_of(npu, core, voq, is_etm));
  if (stats == nullptr) return FAILURE(result_no_key_object, VOG_TMPORTSTATS_ERROR__, "no key object", npu, voq);
  // When neither case applies, `core` is left as the key object came.
  if (is_etm == 1) {
    stats->core.set(core);
  } else if (asic_type == asic_type_counting_on_pseudo_core) {
    stats->core.set(pseudo_interface_core(npu));
  }
  // One vector of 96 zeros fills all three arrays, so they start at equal length before the create
  // is issued.
  const std::vector<uint64_t> zeros(values_per_array);
  stats->stats_val_sdk.assign(zeros);
  stats->stats_val_qv.assign(zeros);
  stats->stats_val_qv_ea.assign(zeros);

  const tuk_gulvatno rc = tuk_srv_tmportstats_create(stats);
  TRACE(rc != result_ok ? VOG_TMPORTSTATS_ERROR__ : VOG_TMPORTSTATS_EVENT__, "statistics create", npu, voq, rc);
  return rc;
}

// The object passed on carries only its key, so `is_etm`, and the core where it is 1, must repeat
// those of the create, or another key is addressed. A failure reaches the trace but not the
// caller.
void tuk_srv_tmportstats_del(uint32_t npu, uint32_t core, uint32_t voq, int32_t is_etm) {
  const tuk_gulvatno rc = tuk_srv_tmportstats_delete(KeyObject<srv_tmportstats_st>(key_of(npu, core, voq, is_etm)));
  TRACE(rc != result_ok ? VOG_TMPORTSTATS_ERROR__ : VOG_TMPORTSTATS_EVENT__, "statistics delete", npu, voq, rc);
}

tuk_gulvatno srv_tmportstats_create(srv_tmportstats_t stats) {
  TRACE(VOG_TMPORTSTATS_EVENT__, "create", stats->npu_id, stats->voq);
  stats->core.set(pseudo_interface_core(stats->npu_id));
  // Set before the allocation, so the mark is there even when the allocation fails.
  stats->counters_changed.set(1);
  return counters_of(stats).allocate(stats->npu_id);
}

tuk_gulvatno srv_tmportstats_update(vog_srv_update_context_t* ctx) {
  const srv_tmportstats_t stats = vog_srv_base_to_tmportstats(ctx->new_obj);
  TRACE(VOG_TMPORTSTATS_EVENT__, "update", stats->npu_id, stats->voq, stats->upd_hw);
  // This test comes before the one of `upd_hw`, so an object with neither counters nor the enable
  // flag is refused even when no hardware update is asked for.
  if (stats->has_counters == 0 && stats->counter_enable == 0)
    return STATS_FAILURE(result_invalid_argument, VOG_TMPORTSTATS_ERROR__, "no counters", *stats, stats->npu_id);
  if (stats->upd_hw == 0) return result_ok;
  // Forcing outweighs pausing: paused 1 with forced 0 answers success without a read, while paused
  // 1 with forced 1 goes on to read.
  if (stats->collection_forced == 0 && stats->collection_paused != 0) return result_ok;
  if (const tuk_gulvatno rc = counters_of(stats).read()) return rc;
  TRACE(VOG_TMPORTSTATS_EVENT__, "counters read", stats->npu_id, stats->voq);
  return result_ok;
}

// Releases under the same `npu_id` that the create allocated with.
tuk_gulvatno srv_tmportstats_delete(srv_tmportstats_t stats) { return counters_of(stats).release(stats->npu_id); }

GETS_SUCCEED(tmportstats)
SUCCEEDS(tmportstats, update_rdesc_from_hw, update_vog_db_stats_from_rdesc)
