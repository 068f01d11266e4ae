// Self-test of a slow update, of the statistics slots of each NPU and of the batch-end callback.

#include <string>

#include <unistd.h>

#include "common/check.h"
#include "core/batch_end_counters.h"
#include "selftest/exports.h"
#include "selftest/selftest.h"
#include "tables/testasyncupdate.h"

namespace {

constexpr unsigned update_seconds = 3;

// An update of the first value from 10 to 20 leaves 25 in the second.
constexpr uint32_t tested_old_value = 10;
constexpr uint32_t tested_new_value = 20;
constexpr uint32_t written_back = 25;

// These slots are filled with 2, 3, 4 and so on.
constexpr uint32_t first_series_slot = 5;
constexpr uint32_t last_series_slot = 58;
constexpr uint64_t series_value(uint32_t slot) { return slot - first_series_slot + 2; }

void require_slot(uint32_t slot, uint32_t npu, uint64_t value) {
  const std::string verdict = "stats_value == " + std::to_string(value);
  require(srv_testasyncupdate_npd_stats_get(slot, npu) == value, verdict.c_str());
}

void check_single_slots(uint32_t npu) {
  srv_testasyncupdate_npd_stats_increment(/*slot=*/0, npu);
  srv_testasyncupdate_npd_stats_decrement(/*slot=*/0, npu);
  srv_testasyncupdate_npd_stats_increment(/*slot=*/0, npu);
  srv_testasyncupdate_npd_stats_increment(/*slot=*/0, npu);
  require_slot(/*slot=*/0, npu, /*value=*/2);
  srv_testasyncupdate_npd_stats_set(/*slot=*/0, npu, 4);
  require_slot(/*slot=*/0, npu, /*value=*/4);

  srv_testasyncupdate_npd_stats_increment(/*slot=*/1, npu);
  require_slot(/*slot=*/1, npu, /*value=*/1);
  srv_testasyncupdate_npd_stats_set(/*slot=*/4, npu, 1);
  require_slot(/*slot=*/4, npu, /*value=*/1);
}

void check_series(uint32_t npu) {
  for (uint32_t slot = first_series_slot; slot <= last_series_slot; ++slot) {
    srv_testasyncupdate_npd_stats_set(slot, npu, series_value(slot));
  }
  for (uint32_t slot = first_series_slot; slot <= last_series_slot; ++slot) require_slot(slot, npu, series_value(slot));
}

void reset_slots(uint32_t npu) {
  for (const uint32_t slot : {0, 1, 4}) srv_testasyncupdate_npd_stats_set(slot, npu, 0);
  for (uint32_t slot = first_series_slot; slot <= last_series_slot; ++slot)
    srv_testasyncupdate_npd_stats_set(slot, npu, 0);
}

}  // namespace

tuk_gulvatno srv_testasyncupdate_create(srv_testasyncupdate_t object) {
  const uint32_t npu = tuk_core_get_npu_id(object);
  if (object->test_async_batch_end_npd_cb != 0) vog_wopa_brisko_get_async_batch_end_npd_cb_count(npu);
  check_single_slots(npu);
  check_series(npu);
  reset_slots(npu);
  return result_ok;
}

tuk_gulvatno srv_testasyncupdate_update(vog_srv_update_context_t* ctx) {
  const srv_testasyncupdate_t object = vog_srv_base_to_testasyncupdate(ctx->new_obj);
  const srv_testasyncupdate_t old = vog_srv_base_to_testasyncupdate(ctx->old_obj);
  sleep(update_seconds);
  if (old->first_value == tested_old_value && object->first_value == tested_new_value) {
    vog_srv_base_to_testasyncupdate(object->stored_copy)->second_value.set(written_back);
  }
  return result_ok;
}

tuk_gulvatno srv_testasyncupdate_async_batch_end_npu_cb(uint32_t npu) {
  vog_wopa_brisko_increment_async_batch_end_npd_cb_count(npu);
  return result_ok;
}

uint32_t testasyncupdate_get_quelt_var() { return 0; }

SUCCEEDS(testasyncupdate, delete)
GETS_SUCCEED(testasyncupdate)
