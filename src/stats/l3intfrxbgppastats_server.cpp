// BGP policy accounting: a counter for each interface and class of traffic, on every NPU.
#include "stats/l3intfrxbgppastats_server.h"

#include "common/callbacks.h"
#include "common/objects.h"
#include "stats/l3intf_counters.h"
#include "tables/l3intfrxbgppastats.h"

// The key members that a failure trace names.
inline auto trace_key(const srv_l3intfrxbgppastats_st& stats) {
  const auto key = stats.get_key();
  return key_words(key.stats_type, key.ifhandle, key.key_class, key.class_index);
}

namespace {

using Stats = srv_l3intfrxbgppastats_st;

constexpr uint32_t accounting_type = 48;
constexpr uint32_t all_classes = 32;
constexpr uint32_t compact_classes = 2;

Counters<Stats> counters_of(Stats& stats) {
  return {stats, accounting_type, VOG_L3INTFRXBGPPASTATS_EVENT__, VOG_L3INTFRXBGPPASTATS_ERROR__};
}

// A removal needs nothing but the key, so it is settled before `bgp_pa_stats_id` is looked at.
// That field then decides between a new object and a change of the one that exists.
tuk_gulvatno write_class(Stats* stats, const srv_l3intf_st& intf, bool remove) {
  if (stats == nullptr) return result_no_memory;
  if (remove) return tuk_srv_l3intfrxbgppastats_delete(stats);
  if (!intf.bgp_pa_stats_id.is_set()) {
    count_for(*stats, intf);
    return tuk_srv_l3intfrxbgppastats_create(stats);
  }
  // The object was built from its key alone, so the update carries just these three members
  // besides it. With `upd_hw` at 0, `srv_l3intfrxbgppastats_update` does not read the counters.
  stats->intf_type.set(intf.intf_type);
  stats->npu_mask.set(intf.npu_mask);
  stats->upd_hw.set(0);
  return tuk_srv_l3intfrxbgppastats_update(stats);
}

}  // namespace

tuk_gulvatno srv_l3intfrxbgppastats_create(srv_l3intfrxbgppastats_t stats) {
  const bool lif_based = stats_context::is_lif_based(accounting_type);
  TRACE(VOG_L3INTFRXBGPPASTATS_EVENT__, "create", stats->trans_id, stats->ifhandle, stats->class_index, lif_based);
  // This is a success without counters: the object holds nothing on any NPU. The delete makes the
  // same test, so that it releases only what was allocated here.
  if (!lif_based) return result_ok;
  stats->num_counters.set(stats_context::counters_per_object(tuk_core_get_npu_id(stats), accounting_type));

  tuk_gulvatno last_result = result_ok;
  for (const uint32_t npu : all_stats_npus()) {
    last_result = counters_of(*stats).allocate(npu);
    // The NPU that failed is left without ids, and the loop still goes on to the next one.
    if (last_result != result_ok) zero_counter_ids(*stats, npu);
  }
  // A failure drops the object, so nobody would give back what the other NPUs hold.
  if (last_result != result_ok) release_all(counters_of(*stats));
  return last_result;
}

tuk_gulvatno srv_l3intfrxbgppastats_delete(srv_l3intfrxbgppastats_t stats) {
  if (!stats_context::is_lif_based(accounting_type)) return result_ok;
  TRACE(VOG_L3INTFRXBGPPASTATS_EVENT__, "delete", stats->trans_id, stats->ifhandle, stats->class_index);
  return release_all(counters_of(*stats));
}

tuk_gulvatno srv_l3intfrxbgppastats_update(vog_srv_update_context_t* ctx) {
  Stats& stats = *vog_srv_base_to_l3intfrxbgppastats(ctx->new_obj);
  TRACE(VOG_L3INTFRXBGPPASTATS_ERROR__, "update", stats.trans_id, stats.ifhandle);
  tuk_gulvatno rc = result_ok;
  if (stats_context::is_lif_based(accounting_type) && stats.upd_hw != 0) {
    // Cleared before the read, so that a value other than 0 afterwards can only come from the
    // read.
    stats.timestamp_updated.set(0);
    rc = srm_dnx_tuk_stats_update(accounting_type, &stats);
  }
  TRACE(VOG_L3INTFRXBGPPASTATS_ERROR__, "update ends", stats.trans_id, stats.ifhandle, stats.npu_bitmap, rc);
  return rc;
}

GETS_SUCCEED(l3intfrxbgppastats)

void tuk_srv_l3intfrxbgppastats_cre_del_upd(srv_l3intf_t intf, int32_t remove, stats_ids_arr_t* ids, int32_t compact) {
  // This return and the next one leave `ids` as the caller passed it.
  if (!is_gen2(/*npu=*/0) || ids == nullptr) {
    TRACE(VOG_L3INTFRXBGPPASTATS_ERROR__, "first generation, or no record for the ids", intf->trans_id, intf->ifh);
    return;
  }
  TRACE(VOG_L3INTFRXBGPPASTATS_EVENT__, "accounting of an interface", intf->ifh, remove, intf->ipv4_bgp_pa_enable,
        intf->ipv6_bgp_pa_enable, intf->bgp_pa_stats_id.is_set());
  // The enables matter only when counting is to go on. A removal passes even with accounting
  // switched off, because objects may remain from when it was on.
  if (remove == 0 && !wants_accounting(*intf)) return;

  const uint32_t count = compact != 0 ? compact_classes : all_classes;
  // The first half of the indexes gets key class 1, the second half 2. Of 32 classes, 0 to 15 get
  // 1 and 16 to 31 get 2; when compact, index 0 gets 1 and index 1 gets 2. The index does not
  // restart for the second half. A removal has to come with the same `compact` as the creation, or
  // it walks a different set of keys.
  for (uint32_t index = 0; index < count; ++index) {
    const KeyObject<Stats> stats({.stats_type = accounting_type,
                                  .ifhandle = intf->ifh,
                                  .key_class = index < count / 2 ? 1U : 2U,
                                  .class_index = index});
    const tuk_gulvatno rc = write_class(stats, *intf, remove != 0);
    TRACE(rc != result_ok ? VOG_L3INTFRXBGPPASTATS_ERROR__ : VOG_L3INTFRXBGPPASTATS_EVENT__, "class written",
          intf->trans_id, intf->ifh, index, remove, rc);
    // `write_class` answers a null object with `result_no_memory`, so `stats` is dereferenced here
    // only after a success, when it cannot be null.
    if (remove == 0 && index == 0) *ids = rc == result_ok ? stats->stats_ids_arr.get() : stats_ids_arr_t{};
  }
}
