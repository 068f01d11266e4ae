// The hit counters of policy-based routing rules.

#include "stats/ippbrstats_server.h"

#include "common/callbacks.h"
#include "common/objects.h"
#include "stats/core_counters.h"
#include "tables/ippbrstats.h"

// The key members that a failure trace names.
inline auto trace_key(const srv_ippbrstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.type, key.npu_id, key.stats_key);
}

namespace {

constexpr uint32_t type_pbr = 45;

Counters<srv_ippbrstats_st> counters_of(srv_ippbrstats_st& stats) {
  return {stats, type_pbr, VOG_IPPBRSTATS_EVENT__, VOG_IPPBRSTATS_ERROR__};
}

}  // namespace

tuk_gulvatno tuk_srv_ippbrstats_add(uint32_t trans, uint32_t npu, uint32_t stats_key, uint32_t* stats_ids) {
  const KeyObject<srv_ippbrstats_st> stats({type_pbr, npu, stats_key});
  if (const tuk_gulvatno rc = tuk_srv_ippbrstats_create(stats)) {
    return FAILURE(rc, VOG_IPPBRSTATS_ERROR__, "counter not added", stats != nullptr ? stats->trans_id : trans, npu,
                   stats_key);
  }
  hand_out(stats->stats_ids, stats_ids);
  TRACE(VOG_IPPBRSTATS_EVENT__, "counter added", trans, npu, stats_key, stats->stats_ids->core0_id);
  return result_ok;
}

tuk_gulvatno tuk_srv_ippbrstats_remove(uint32_t trans, uint32_t npu, uint32_t stats_key) {
  const KeyObject<srv_ippbrstats_st> stats({type_pbr, npu, stats_key});
  const tuk_gulvatno rc = tuk_srv_ippbrstats_delete(stats);
  TRACE(rc != result_ok ? VOG_IPPBRSTATS_ERROR__ : VOG_IPPBRSTATS_EVENT__, "counter removal", trans, npu, stats_key,
        rc);
  return rc;
}

GETS_SUCCEED(ippbrstats)

tuk_gulvatno srv_ippbrstats_create(srv_ippbrstats_t stats) {
  stats->stats_ids.edit().core = cores_of_slot(stats->npu_id);
  stats->counters_changed.set(true);
  return counters_of(*stats).allocate(stats->npu_id);
}

tuk_gulvatno srv_ippbrstats_delete(srv_ippbrstats_t stats) { return counters_of(*stats).release(stats->npu_id); }

tuk_gulvatno srv_ippbrstats_update(vog_srv_update_context_t* ctx) {
  return check_and_refresh(counters_of(*vog_srv_base_to_ippbrstats(ctx->new_obj)));
}
