/*
 * Keeps a bounds-checked counter for each NPU, all starting at zero.
 */
#include "core/batch_end_counters.h"

namespace {

std::array<uint32_t, max_npus> batch_end_counts;

// The cast turns -1 into 4294967295, so one comparison covers both ends.
bool has_counter(int npu) { return static_cast<uint32_t>(npu) < max_npus; }

}  // namespace

uint32_t vog_wopa_brisko_get_async_batch_end_npd_cb_count(int npu) {
  return has_counter(npu) ? batch_end_counts[npu] : 0;
}

void vog_wopa_brisko_increment_async_batch_end_npd_cb_count(int npu) {
  if (has_counter(npu)) ++batch_end_counts[npu];
}
