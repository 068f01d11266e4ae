// The counters of policers.
#include "stats/policerstats_server.h"

#include "common/callbacks.h"
#include "common/objects.h"
#include "sdk/qos_profile.h"
#include "services/config.h"
#include "stats/stats_object.h"
#include "tables/l2intf.h"
#include "tables/l3intf.h"
#include "tables/policerstats.h"

// The key members that a failure trace names.
inline auto trace_key(const srv_policerstats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.ifhandle, key.instance_id, key.npu, key.stats_type, key.class_id);
}

namespace {

// Used in the key, in the counter calls and in the id mapping. All three must agree, or the ids
// looked up would belong to another type.
constexpr uint32_t policer_stats_type = 27;

// Allocation, reading and release all go through this, so they share one type and one pair of
// traces. The pointer is dereferenced and must not be null.
Counters<srv_policerstats_st> counters_of(srv_policerstats_t stats) {
  return {*stats, policer_stats_type, VOG_POLICERSTATS_EVENT__, VOG_POLICERSTATS_ERROR__};
}

// Narrows a statistics id to the class in the key. With peering, 0x10005 is cut to its low 16
// bits, 5; on a TCAM-based NPU with 4 class maps per policy that becomes 5 % 4 = 1. A maximum of 0
// leaves the id as it is, which avoids a division by zero.
uint32_t class_of(uint32_t npu, uint32_t stats_id) {
  const uint32_t class_id = dnx_pmf_is_peering() == 1 ? stats_id & 0xFFFF : stats_id;
  if (!tuk_qosea_is_tcam_based_npu(npu)) return class_id;
  const uint32_t classes = tuk_qosea_get_max_classmaps_per_policy(1);
  return classes != 0 ? class_id % classes : class_id;
}

// With an instance id the interface is zeroed, so interfaces 7 and 9 under instance 5 share one
// object for the same NPU and class. Create and delete must pass the same values to reach the same
// key.
tuk_policerstats_key_t key_of(uint32_t npu, uint32_t ifhandle, uint64_t instance_id, uint32_t stats_id) {
  return {.ifhandle = instance_id == 0 ? ifhandle : 0,
          .instance_id = instance_id,
          .npu = npu,
          .stats_type = policer_stats_type,
          .class_id = class_of(npu, stats_id)};
}

// `core` also indexes `stored`, so it must be 0 or 1. The counter has moved when the id mapped now
// differs from the one the object holds.
bool counter_has_moved(srv_policerstats_t stats, uint32_t core) {
  const uint32_t stored[] = {stats->stats_ids->core0_id, stats->stats_ids->core1_id};
  const uint32_t mapped = srm_dnx_cmn_stats_id_map(policer_stats_type, stats->npu_id, core, stored, /*look_up=*/true);
  TRACE(VOG_POLICERSTATS_EVENT__, "counter mapping", core, mapped, stored[core]);
  return mapped != stored[core];
}

// On a centralized platform the resource manager may have stopped mapping the ids that the object holds.
tuk_gulvatno renew_moved_counters(srv_policerstats_t stats) {
  // Only the cores that the selector names are compared, as the id of the other core means nothing
  // here. Both results are worked out before the test, so both mappings are traced even when the
  // first has moved.
  const bool moved_on_core_0 = selects_core_0(stats->stats_ids->core) && counter_has_moved(stats, 0);
  const bool moved_on_core_1 = selects_core_1(stats->stats_ids->core) && counter_has_moved(stats, 1);
  if (!moved_on_core_0 && !moved_on_core_1) return result_ok;
  // One allocation covers the NPU, whichever of the cores has moved.
  const tuk_gulvatno rc = counters_of(stats).allocate(stats->npu_id);
  TRACE(VOG_POLICERSTATS_EVENT__, "counters renewed", stats->stats_ids->core0_id, stats->stats_ids->core1_id, rc);
  return rc;
}

}  // namespace

tuk_gulvatno tuk_srv_policerstats_cre(uint32_t npu, uint32_t ifhandle, uint64_t instance_id, int32_t stats_id,
                                      uint32_t parent_ifhandle) {
  TRACE(VOG_POLICERSTATS_EVENT__, "creating statistics", npu, ifhandle, stats_id);
  const tuk_policerstats_key_t key = key_of(npu, ifhandle, instance_id, stats_id);
  const KeyObject<srv_policerstats_st> stats(key);
  if (stats != nullptr) {
    stats->npu_id.set(npu);
    // The create callback looks up the counting core by this parent interface, since the key's own
    // `ifhandle` is 0 for an instance.
    stats->p_ifhandle.set(parent_ifhandle);
    // Only the low 16 bits are kept here, whereas the class in the key is worked out from the full
    // id.
    stats->policer_stats_key.set(static_cast<uint16_t>(stats_id));
    stats->create_opt = 1;
    // With this at 0, an update does not count as a request to read the hardware.
    stats->upd_hw.set(0);
  }
  const tuk_gulvatno rc = tuk_srv_policerstats_create(stats);
  TRACE(rc != result_ok ? VOG_POLICERSTATS_ERROR__ : VOG_POLICERSTATS_EVENT__, "statistics create", npu, ifhandle,
        key.class_id, rc);
  return rc;
}

// Nothing is returned, so a failed delete shows only in the trace.
void tuk_srv_policerstats_del(uint32_t npu, uint32_t ifhandle, uint64_t instance_id, uint32_t stats_id) {
  const tuk_policerstats_key_t key = key_of(npu, ifhandle, instance_id, stats_id);
  const KeyObject<srv_policerstats_st> stats(key);
  // `npu_id` is separate from the key's `npu`, and it is the one that the delete callback releases
  // counters on.
  if (stats != nullptr) stats->npu_id.set(npu);
  const tuk_gulvatno rc = tuk_srv_policerstats_delete(stats);
  TRACE(rc != result_ok ? VOG_POLICERSTATS_ERROR__ : VOG_POLICERSTATS_EVENT__, "statistics delete", npu, ifhandle,
        key.class_id, rc);
}

tuk_gulvatno tuk_srv_policerstats_get_intf_core(uint32_t ifhandle, uint8_t* core) {
  if (ifhandle == 0) {
    *core = zantrel_stats_get_pseudo_intfs_stats_core(/*slot=*/0, /*npu=*/0);
    return result_ok;
  }
  // Any failure of the L3 lookup, not just a missing object, leads on to the L2 one, and it is the
  // L2 result that the caller sees if that fails too.
  const KeyObject<srv_l3intf_st> routed({.ifh = ifhandle});
  // An L3 interface may count on both cores, so selectors up to `stats_on_both_cores` are
  // accepted, and a larger value falls back to core 0.
  if (tuk_srv_l3intf_get(routed) == result_ok) {
    *core = routed->stats_on_core <= stats_on_both_cores ? routed->stats_on_core.get() : stats_on_core_0;
    return result_ok;
  }
  // For L2 the highest selector accepted is `stats_on_core_1`; anything above it becomes core 0.
  const KeyObject<srv_l2intf_st> bridged({.intf = ifhandle});
  if (const tuk_gulvatno rc = tuk_srv_l2intf_get(bridged)) return rc;
  *core = bridged->core <= stats_on_core_1 ? bridged->core.get() : stats_on_core_0;
  return result_ok;
}

tuk_gulvatno srv_policerstats_create(srv_policerstats_t stats) {
  TRACE(VOG_POLICERSTATS_EVENT__, "create", stats->npu_id, stats->p_ifhandle, stats->class_id);
  uint8_t core = stats_on_core_0;
  if (const tuk_gulvatno rc = tuk_stats_tuk_get_intf_core(stats->p_ifhandle, &core))
    return STATS_FAILURE(rc, VOG_POLICERSTATS_ERROR__, "no counting core", *stats, stats->npu_id, stats->p_ifhandle);
  // The selector is kept in the object because later updates use it to choose which ids to compare
  // and which must be present.
  stats->stats_ids.edit().core = core;
  TRACE(VOG_POLICERSTATS_EVENT__, "counting core", stats->npu_id, stats->p_ifhandle, core);
  stats->counters_changed.set(1);
  return counters_of(stats).allocate(stats->npu_id);
}

tuk_gulvatno srv_policerstats_update(vog_srv_update_context_t* ctx) {
  const srv_policerstats_t stats = vog_srv_base_to_policerstats(ctx->new_obj);
  const stats_ids_t& ids = stats->stats_ids;
  stats->traced.set(true);
  TRACE(VOG_POLICERSTATS_EVENT__, "update", stats->ifhandle, stats->instance_id, stats->npu, stats->class_id, ids.core,
        stats->npu_bitmap, ids.core0_id, ids.core1_id);
  // Without a hardware request no counter is read. Centralized platforms use the occasion to check
  // that the stored ids are still mapped.
  if (stats->upd_hw == 0) return zantrel_config_get_is_platform_centralized() ? renew_moved_counters(stats) : result_ok;

  // A read needs both a counter id on the selected core and at least one NPU in the bitmap.
  if (selected_counter_id(ids) == 0 || stats->npu_bitmap == 0)
    return STATS_FAILURE(result_invalid_argument, VOG_POLICERSTATS_ERROR__, "no counter", *stats, stats->npu_id);
  if (const tuk_gulvatno rc = counters_of(stats).read()) return rc;
  if (stats->traced) TRACE(VOG_POLICERSTATS_EVENT__, "counters read", stats->npu_id, stats->class_id);
  return result_ok;
}

tuk_gulvatno srv_policerstats_delete(srv_policerstats_t stats) {
  TRACE(VOG_POLICERSTATS_EVENT__, "delete", stats->npu_id, stats->p_ifhandle, stats->class_id);
  // Released before the bitmap is tested, so that the test tells whether NPUs other than this one
  // remain.
  if (const tuk_gulvatno rc = counters_of(stats).release(stats->npu_id)) return rc;
  if (stats->npu_bitmap == 0) return result_ok;
  // Not a plain failure: this NPU's counter has been released, but the code tells the caller that
  // the object is still in use. It is therefore traced as an event, not as an error.
  return FAILURE(result_stats_delete_incomplete, VOG_POLICERSTATS_EVENT__, "other NPUs still count", stats->npu_bitmap);
}

GETS_SUCCEED(policerstats)
SUCCEEDS(policerstats, update_rdesc_from_hw, update_vog_db_stats_from_rdesc)
