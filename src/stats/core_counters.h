// What the statistics tables share whose objects belong to one NPU and keep their counters in `stats_ids`.
#pragma once

#include "stats/stats_object.h"

namespace core_counters {

// Each table gives its trace points `event` and `error` in a specialisation.
template <class Stats>
struct Traits;

// Traces how a step ended, and is its code.
template <class Stats>
tuk_gulvatno traced(tuk_gulvatno code, const Stats& stats, const char* step) {
  TRACE(code != result_ok ? Traits<Stats>::error : Traits<Stats>::event, "counter", step, stats.trans_id, stats.npu_id,
        stats.stats_ids->core0_id, stats.stats_ids->core1_id, code);
  return code;
}

inline uint32_t cores_of_slot(uint32_t npu) {
  return zantrel_config_get_is_slot_dual_core(vog_get_global_ctx()->slot, npu) ? stats_on_both_cores : stats_on_core_0;
}

// For builders, whose callers take the record as three words.
inline void hand_out(const stats_ids_t& ids, uint32_t* words) {
  words[0] = ids.core;
  words[1] = ids.core0_id;
  words[2] = ids.core1_id;
}

template <class Stats>
Counters<Stats> counters_of(uint32_t type, Stats& stats) {
  return {stats, type, Traits<Stats>::event, Traits<Stats>::error};
}

template <class Stats>
tuk_gulvatno allocate(uint32_t type, Stats& stats) {
  return counters_of(type, stats).allocate(stats.npu_id);
}

template <class Stats>
tuk_gulvatno release(uint32_t type, Stats& stats) {
  return counters_of(type, stats).release(stats.npu_id);
}

// An update fails without a counter, even when it does not ask for the hardware's values.
template <class Stats>
tuk_gulvatno refresh(uint32_t type, Stats& stats, TracePoint success = Traits<Stats>::event) {
  if (selected_counter_id(stats.stats_ids) == 0) return traced(result_invalid_argument, stats, "update");
  if (stats.upd_hw == 0) return result_ok;
  if (const tuk_gulvatno rc = srm_dnx_tuk_stats_update(type, &stats)) return traced(rc, stats, "refresh");
  TRACE(success, "counter refreshed", stats.trans_id, stats.npu_id, stats.packets, stats.bytes);
  return result_ok;
}

// The users of a shared counter, counted through a key object.

template <class Stats>
tuk_gulvatno store_users(Stats& stats, uint32_t users) {
  stats.entry_ref_count.set(users);
  stats.upd_hw.set(false);
  return traced(vog_obj_update(&stats), stats, "count of users");
}

// `stats` has been looked up. Its first user creates it.
template <class Stats>
tuk_gulvatno add_user(Stats& stats, bool exists) {
  return exists ? store_users(stats, stats.entry_ref_count + 1) : traced(vog_obj_create(&stats), stats, "first user");
}

template <class Stats>
tuk_gulvatno drop_user(Stats& stats) {
  return stats.entry_ref_count > 1 ? store_users(stats, stats.entry_ref_count - 1)
                                   : traced(vog_obj_delete(&stats), stats, "last user");
}

// `sdk_result` is that of attaching the counter to a new user's entry. After a failure nobody would remove that user.
template <class Stats>
tuk_gulvatno keep_user_if_attached(Stats& stats, int sdk_result) {
  const tuk_gulvatno rc = traced(code_of(sdk_result), stats, "attach");
  if (rc != result_ok) drop_user(stats);
  return rc;
}

}  // namespace core_counters
