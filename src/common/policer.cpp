/*
 * Repeats each SDK policer call for the cores of one NPU, lowest first, and turns a failing result
 * into a traced table code. The delete loop also serves as the rollback of a create that fails
 * part way.
 */
#include "common/policer.h"

#include <algorithm>

#include "common/npu.h"

namespace {

constexpr uint32_t rate_per_burst_unit = 80;
constexpr uint32_t largest_burst = 0x8000;
constexpr uint32_t rate_of_largest_burst = 0x280050;
constexpr int core_shift = 16;

tuk_gulvatno failure(int rc, const Policer& policer, const char* operation, uint32_t core) {
  return FAILURE(code_of(rc), policer.error, "policer call failed", operation, policer.trans, policer.npu, core,
                 policer.id);
}

tuk_gulvatno delete_on_first_cores(const Policer& policer, uint32_t cores, AfterFailure after_failure) {
  FirstFailure result;
  for (uint32_t core = 0; core < cores; ++core) {
    const int rc =
        dnxsdk_policer_delete(policer.trans, policer.npu, core, policer.group, id_on_core(policer, core), policer.bank);
    // A core without the policer has nothing to delete: one that its create did not reach, or a repeated delete.
    if (is_removed(rc)) continue;
    result.note(failure(rc, policer, "delete", core));
    if (after_failure == AfterFailure::stop) break;
  }
  return result;
}

}  // namespace

uint32_t id_on_core(const Policer& policer, uint32_t core) {
  // Where the id carries the core, it goes in from bit 16 up: id 5 on core 1 becomes 0x10005.
  return policer.core_in_id && !is_gen2(policer.npu) ? policer.id | core << core_shift : policer.id;
}

uint32_t burst_for_rate(uint32_t rate) {
  // One unit of burst for each 80 of rate, so 80000 gives 1000, unless the platform's minimum is
  // higher. The limit is the first rate whose quotient would pass 0x8000: 0x280050 / 80 is 0x8001.
  if (rate >= rate_of_largest_burst) return largest_burst;
  return std::max(rate / rate_per_burst_unit, zantrel_qosea_get_min_burst());
}

tuk_gulvatno create_on_every_core(const Policer& policer, policer_cfg_t config, MadeCores made_cores) {
  // A local copy, because the call takes the id by pointer. It is carried from core to core, and
  // `policer.id` stays as given.
  uint32_t id = policer.id;
  for (config.core = 0; config.core < core_count(policer.npu); ++config.core) {
    const int rc = dnxsdk_policer_create(policer.trans, policer.npu, policer.group, &id, policer.rate_unit,
                                         policer.burst_unit, config);
    if (rc >= 0) continue;
    const tuk_gulvatno code = failure(rc, policer, "create", config.core);
    // The failing core's number is also the count of cores already made: a failure on core 1
    // deletes core 0 alone, and one on core 0 deletes nothing. The create's code is still the
    // answer.
    if (made_cores == MadeCores::taken_back) delete_on_first_cores(policer, config.core, AfterFailure::go_on);
    return code;
  }
  return result_ok;
}

tuk_gulvatno update_on_every_core(const Policer& policer, policer_cfg_t config) {
  for (config.core = 0; config.core < core_count(policer.npu); ++config.core) {
    const int rc = dnxsdk_policer_update(policer.trans, policer.npu, policer.group, id_on_core(policer, config.core),
                                         policer.rate_unit, policer.burst_unit, config);
    // Stops at the first failure, with the cores before it already on the new settings.
    if (rc < 0) return failure(rc, policer, "update", config.core);
  }
  return result_ok;
}

tuk_gulvatno delete_on_every_core(const Policer& policer, AfterFailure after_failure) {
  return delete_on_first_cores(policer, core_count(policer.npu), after_failure);
}
