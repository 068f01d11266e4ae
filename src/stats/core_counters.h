// Further steps of the statistics tables whose objects belong to one NPU and keep their counters in `stats_ids`.
#pragma once

#include "stats/stats_object.h"

// For builders, whose callers take the record as three words.
inline void hand_out(const stats_ids_t& ids, uint32_t* words) {
  words[0] = ids.core;
  words[1] = ids.core0_id;
  words[2] = ids.core1_id;
}

// An update fails without a counter, even when it does not ask for the hardware's values.
template <class Stats>
tuk_gulvatno check_and_refresh(const Counters<Stats>& counters) {
  const Stats& stats = counters.stats;
  if (selected_counter_id(stats.stats_ids) == 0)
    return counters.traced(stats.npu_id, "update", result_invalid_argument);
  if (stats.upd_hw == 0) return result_ok;
  if (const tuk_gulvatno rc = counters.read()) return rc;
  TRACE(counters.event, "counter refreshed", stats.trans_id, stats.npu_id, stats.packets, stats.bytes);
  return result_ok;
}

// The users of a shared counter, counted through a key object that has been looked up.

template <class Stats>
tuk_gulvatno store_users(const Counters<Stats>& counters, uint32_t users) {
  Stats& stats = counters.stats;
  stats.entry_ref_count.set(users);
  stats.upd_hw.set(false);
  return counters.traced(stats.npu_id, "count of users", vog_obj_update(&stats));
}

template <class Stats>
tuk_gulvatno add_user(const Counters<Stats>& counters, bool exists) {
  Stats& stats = counters.stats;
  if (exists) return store_users(counters, stats.entry_ref_count + 1);
  return counters.traced(stats.npu_id, "first user", vog_obj_create(&stats));
}

template <class Stats>
tuk_gulvatno drop_user(const Counters<Stats>& counters) {
  Stats& stats = counters.stats;
  if (stats.entry_ref_count > 1) return store_users(counters, stats.entry_ref_count - 1);
  return counters.traced(stats.npu_id, "last user", vog_obj_delete(&stats));
}

// `sdk_result` is that of attaching the counter to a new user's entry. After a failure nobody would remove that user.
template <class Stats>
tuk_gulvatno keep_user_if_attached(const Counters<Stats>& counters, int sdk_result) {
  const tuk_gulvatno rc = counters.traced(counters.stats.npu_id, "attach", code_of(sdk_result));
  if (rc != result_ok) drop_user(counters);
  return rc;
}
