// The counters of EVPN local split-horizon entries. Only the first user's entry is attached to its counter.

#include "stats/l2evpnactlocalshlstats_server.h"

#include "common/callbacks.h"
#include "common/npu.h"
#include "common/objects.h"
#include "sdk/filter_counters.h"
#include "stats/core_counters.h"
#include "tables/l2evpnactlocalshlstats.h"

// The key members that a failure trace names.
inline auto trace_key(const srv_l2evpnactlocalshlstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.type, key.npu_id, key.split_horizon_key);
}

namespace {

using Stats = srv_l2evpnactlocalshlstats_st;

constexpr TracePoint event = VOG_L2EVPNACTLOCALSHLSTATS_EVENT__;
constexpr TracePoint error = VOG_L2EVPNACTLOCALSHLSTATS_ERROR__;
constexpr uint32_t type_split_horizon = 34;

Counters<Stats> counters_of(Stats& stats) { return {stats, type_split_horizon, event, error}; }

uint32_t cores_of_asic(uint32_t npu) { return is_single_core_asic(npu) ? stats_on_core_0 : stats_on_both_cores; }

}  // namespace

tuk_gulvatno tuk_srv_l2evpnactlocalshlstats_program(uint32_t npu, uint32_t traced_1, uint32_t split_horizon_key,
                                                    uint32_t traced_2, uint32_t traced_3, uint32_t entry_id) {
  TRACE(event, "counter wanted", npu, traced_1, split_horizon_key, traced_2, traced_3, entry_id);
  const KeyObject<Stats> stats({type_split_horizon, npu, split_horizon_key});
  if (stats == nullptr) return FAILURE(result_no_memory, error, "no key object", npu, split_horizon_key);
  if (tuk_srv_l2evpnactlocalshlstats_get(stats) == result_ok) return add_user(counters_of(*stats), /*exists=*/true);

  stats->stats_ids.edit().core = cores_of_asic(npu);
  if (const tuk_gulvatno rc = add_user(counters_of(*stats), /*exists=*/false)) return rc;
  const stats_ids_t& ids = stats->stats_ids;
  return keep_user_if_attached(
      counters_of(*stats),
      dnxsdk_evpnact_stats_add(npu, entry_id, ids.core, ids.core0_id, stats->l2evpnactlocalshlstats_id, /*flags=*/0));
}

tuk_gulvatno tuk_srv_l2evpnactlocalshlstats_remove(uint32_t npu, uint32_t traced_1, uint32_t split_horizon_key,
                                                   uint32_t traced_2, uint32_t traced_3, uint32_t entry_id) {
  TRACE(event, "counter given back", npu, traced_1, split_horizon_key, traced_2, traced_3, entry_id);
  const KeyObject<Stats> stats({type_split_horizon, npu, split_horizon_key});
  if (const tuk_gulvatno rc = tuk_srv_l2evpnactlocalshlstats_get(stats))
    return FAILURE(rc, error, "no counter to remove", npu, split_horizon_key, entry_id);
  const int rc = dnxsdk_evpnact_stats_delete(npu, entry_id, stats->stats_ids->core0_id,
                                             stats->l2evpnactlocalshlstats_id, /*flags=*/0);
  return rc < 0 ? counters_of(*stats).traced(npu, "detach", code_of(rc)) : drop_user(counters_of(*stats));
}

GETS_SUCCEED(l2evpnactlocalshlstats)

tuk_gulvatno srv_l2evpnactlocalshlstats_create(Stats* stats) { return counters_of(*stats).allocate(stats->npu_id); }
tuk_gulvatno srv_l2evpnactlocalshlstats_delete(Stats* stats) { return counters_of(*stats).release(stats->npu_id); }

tuk_gulvatno srv_l2evpnactlocalshlstats_update(vog_srv_update_context_t* ctx) {
  Stats& stats = *object_as<Stats>(ctx->new_obj);
  if (!selects_core_0(stats.stats_ids->core))
    return counters_of(stats).traced(stats.npu_id, "update", result_invalid_argument);
  return check_and_refresh(counters_of(stats));
}
