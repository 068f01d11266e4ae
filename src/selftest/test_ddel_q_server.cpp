// Self-test of batches: an object can be deleted only when exactly four have ended on its NPU since its create.

#include "core/batch_end_counters.h"
#include "selftest/selftest.h"
#include "tables/test_ddel_q.h"

namespace {

constexpr uint32_t expected_batches = 4;

std::array<uint32_t, max_npus> counts_at_create;

}  // namespace

tuk_gulvatno srv_test_ddel_q_create(srv_test_ddel_q_t object) {
  const uint32_t npu = tuk_core_get_npu_id(object);
  if (object->test_async_batch_end_npd_cb != 0 && npu < max_npus) {
    counts_at_create[npu] = vog_wopa_brisko_get_async_batch_end_npd_cb_count(npu);
  }
  return result_ok;
}

tuk_gulvatno srv_test_ddel_q_delete(srv_test_ddel_q_t object) {
  if (object->test_async_batch_end_npd_cb == 0) return result_ok;
  const uint32_t npu = tuk_core_get_npu_id(object);
  const uint32_t at_create = npu < max_npus ? counts_at_create[npu] : 0;
  const uint32_t batches = vog_wopa_brisko_get_async_batch_end_npd_cb_count(npu) - at_create;
  return batches == expected_batches ? result_ok : result_simulated_error;
}

SUCCEEDS(test_ddel_q, update)
GETS_SUCCEED(test_ddel_q)
