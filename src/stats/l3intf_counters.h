// What the receive statistics of L3 interfaces share.
#pragma once

#include "interfaces/l3intf_server.h"
#include "records/stats_ids_arr_t.h"
#include "stats/stats_object.h"
#include "vog/rid_level.h"

inline NpuSet all_stats_npus() { return stats_npus_of(~uint64_t{0}); }

void zero_counter_ids(auto& stats, uint32_t npu) {
  stats_ids_arr_t& ids = stats.stats_ids_arr.edit();
  ids.ids[npu] = 0;
  ids.core0_ids[npu] = 0;
  ids.core1_ids[npu] = 0;
}

// A delete that met a failure has still succeeded when no counter is left.
template <class Stats>
tuk_gulvatno result_of_delete(const Counters<Stats>& counters, tuk_gulvatno failure) {
  const Stats& stats = counters.stats;
  if (failure != result_ok && stats.npu_bitmap == 0) return result_ok;
  TRACE(counters.event, "delete ends", stats.trans_id, counters.type, stats.ifhandle, stats.npu_bitmap);
  return failure != result_ok ? result_stats_delete_incomplete : result_ok;
}

template <class Stats>
tuk_gulvatno release_all(const Counters<Stats>& counters) {
  FirstFailure failure;
  for (const uint32_t npu : stats_npus_of(counters.stats.npu_bitmap)) failure.note(counters.release(npu));
  return result_of_delete(counters, failure);
}

void count_on(auto& stats, uint64_t npus, uint8_t stats_on_core, uint32_t rid_level) {
  const bool has_core = stats_on_core <= stats_on_both_cores && rid_level <= rid_level_system;
  stats.stats_ids_arr.set({.core = has_core ? stats_on_core : stats_on_core_0});
  stats.npu_bitmap.set(npus);
  stats.npu_mask.set(npus);
}

// Chooses the NPUs and cores of a new statistics object. A bundle or tunnel of the whole system can receive anywhere.
void count_for(auto& stats, const srv_l3intf_st& intf) {
  const uint32_t rid_level = vog_l3intf_grid_get_rid_level(&intf);
  const bool everywhere = rid_level == rid_level_system && intf.stats_on_underlying_intf != 1 &&
                          (intf.intf_type == l3intf_type_bundle || intf.intf_type == l3intf_type_tunnel);
  if (everywhere) stats.num_counters.set(2);
  count_on(stats, everywhere ? all_stats_npus().mask() : intf.npu_mask.get(), intf.stats_on_core, rid_level);
  stats.intf_type.set(intf.intf_type);
}
