// The counters of the traps that punt packets to the CPU.
#include "common/callbacks.h"
#include "stats/stats_object.h"
#include "tables/puntstats.h"

// The key members that a failure trace names.
inline auto trace_key(const srv_puntstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.stats_type, key.npu_id, key.trap);
}

namespace {

Counters<srv_puntstats_st> counters_of(srv_puntstats_t stats) {
  return {*stats, stats->stats_type, VOG_PUNTSTATS_EVENT__, VOG_PUNTSTATS_ERROR__};
}

// With both cores selected, only core 0's id is tested, because selected_counter_id takes core1_id
// just for selectors that leave core 0 out. Update and delete call this first, so an object
// without a counter goes no further than this check.
tuk_gulvatno check_has_counter(srv_puntstats_t stats) {
  if (selected_counter_id(stats->stats_ids) != 0) return result_ok;
  return FAILURE(result_invalid_argument, VOG_PUNTSTATS_ERROR__, "no counter", stats->npu_id, stats->trap,
                 stats->stats_ids->core);
}

}  // namespace

tuk_gulvatno srv_puntstats_create(srv_puntstats_t stats) {
  TRACE(VOG_PUNTSTATS_EVENT__, "create", stats->stats_type, stats->npu_id, stats->trap);
  if (stats->trap == 0) return FAILURE(result_invalid_argument, VOG_PUNTSTATS_ERROR__, "no trap", stats->npu_id);
  uint8_t core = stats->stats_ids->core;
  // The selector is stored before the allocation, and check_has_counter later picks the id to test
  // by it.
  tuk_stats_tuk_get_trap_core(&core, stats->npu_id);
  stats->stats_ids.edit().core = core;
  return counters_of(stats).allocate(stats->npu_id);
}

tuk_gulvatno srv_puntstats_update(vog_srv_update_context_t* ctx) {
  const srv_puntstats_t stats = vog_srv_base_to_puntstats(ctx->new_obj);
  // Cleared before the read, so that a nonzero value afterwards shows that this read set it. It is
  // cleared even when the update then fails or asks for no hardware read.
  stats->timestamp_updated.set(0);
  if (const tuk_gulvatno rc = check_has_counter(stats)) return rc;
  if (stats->upd_hw == 0) return result_ok;
  if (const tuk_gulvatno rc = srm_dnx_tuk_stats_update(stats->stats_type, stats))
    return FAILURE(rc, VOG_PUNTSTATS_ERROR__, "counters not read", stats->stats_ids->core0_id,
                   stats->stats_ids->core1_id);
  if (stats->timestamp_updated != 0) TRACE(VOG_PUNTSTATS_EVENT__, "counters read", stats->npu_id, stats->trap);
  return result_ok;
}

tuk_gulvatno srv_puntstats_delete(srv_puntstats_t stats) {
  // An object without a counter answers result_invalid_argument here, and nothing is released.
  if (const tuk_gulvatno rc = check_has_counter(stats)) return rc;
  return counters_of(stats).release(stats->npu_id);
}

GETS_SUCCEED(puntstats)
