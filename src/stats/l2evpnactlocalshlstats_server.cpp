// The counters of EVPN local split-horizon entries. Only the first user's entry is attached to its counter.

#include "stats/l2evpnactlocalshlstats_server.h"

#include <algorithm>

#include "common/callbacks.h"
#include "common/objects.h"
#include "sdk/filter_counters.h"
#include "stats/core_counters.h"
#include "tables/l2evpnactlocalshlstats.h"

using namespace core_counters;
using Stats = srv_l2evpnactlocalshlstats_st;

template <>
struct core_counters::Traits<srv_l2evpnactlocalshlstats_st> {
  static constexpr TracePoint event = VOG_L2EVPNACTLOCALSHLSTATS_EVENT__;
  static constexpr TracePoint error = VOG_L2EVPNACTLOCALSHLSTATS_ERROR__;
};

namespace {

constexpr uint32_t type_split_horizon = 34;
constexpr std::array<uint32_t, 2> single_core_asic_types{0x80, 0x400};

uint32_t cores_of_asic(uint32_t npu) {
  const uint32_t type = platform_lib_get_asic_type_from_npu_id(npu);
  return std::ranges::count(single_core_asic_types, type) != 0 ? stats_on_core_0 : stats_on_both_cores;
}

}  // namespace

tuk_gulvatno tuk_srv_l2evpnactlocalshlstats_program(uint32_t npu, uint32_t traced_1, uint32_t split_horizon_key,
                                                    uint32_t traced_2, uint32_t traced_3, uint32_t entry_id) {
  TRACE(Traits<Stats>::event, "counter wanted", npu, traced_1, split_horizon_key, traced_2, traced_3, entry_id);
  const KeyObject<Stats> stats({type_split_horizon, npu, split_horizon_key});
  if (stats == nullptr) return FAILURE(result_no_memory, Traits<Stats>::error, "no key object", npu, split_horizon_key);
  if (tuk_srv_l2evpnactlocalshlstats_get(stats) == result_ok) return add_user(*stats, /*exists=*/true);

  stats->stats_ids.edit().core = cores_of_asic(npu);
  if (const tuk_gulvatno rc = add_user(*stats, /*exists=*/false)) return rc;
  const stats_ids_t& ids = stats->stats_ids;
  return keep_user_if_attached(*stats, dnxsdk_evpnact_stats_add(npu, entry_id, ids.core, ids.core0_id,
                                                                stats->l2evpnactlocalshlstats_id, /*flags=*/0));
}

tuk_gulvatno tuk_srv_l2evpnactlocalshlstats_remove(uint32_t npu, uint32_t traced_1, uint32_t split_horizon_key,
                                                   uint32_t traced_2, uint32_t traced_3, uint32_t entry_id) {
  TRACE(Traits<Stats>::event, "counter given back", npu, traced_1, split_horizon_key, traced_2, traced_3, entry_id);
  const KeyObject<Stats> stats({type_split_horizon, npu, split_horizon_key});
  if (const tuk_gulvatno rc = tuk_srv_l2evpnactlocalshlstats_get(stats)) return rc;
  const int rc = dnxsdk_evpnact_stats_delete(npu, entry_id, stats->stats_ids->core0_id,
                                             stats->l2evpnactlocalshlstats_id, /*flags=*/0);
  return rc < 0 ? traced(code_of(rc), *stats, "detach") : drop_user(*stats);
}

GETS_SUCCEED(l2evpnactlocalshlstats)

tuk_gulvatno srv_l2evpnactlocalshlstats_create(Stats* stats) { return allocate(type_split_horizon, *stats); }
tuk_gulvatno srv_l2evpnactlocalshlstats_delete(Stats* stats) { return release(type_split_horizon, *stats); }

tuk_gulvatno srv_l2evpnactlocalshlstats_update(vog_srv_update_context_t* ctx) {
  Stats& stats = *object_as<Stats>(ctx->new_obj);
  if (!selects_core_0(stats.stats_ids->core)) return traced(result_invalid_argument, stats, "update");
  return refresh(type_split_horizon, stats);
}
