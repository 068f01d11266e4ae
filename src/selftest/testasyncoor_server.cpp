// Self-test of retries: its update runs out of resources, and its get tells how often the framework has tried.

#include <cerrno>
#include <utility>

#include "selftest/selftest.h"
#include "tables/testasyncoor.h"

namespace {

// Values of `error_inject`.
constexpr uint32_t fail_npu_0 = 0;
constexpr uint32_t fail_npus_0_and_2 = 2;

// The value of `attrib_1` that marks the new object of the test.
constexpr uint32_t new_object_mark = 11;

uint32_t tries = 0;
bool saw_new_object = false;

}  // namespace

tuk_gulvatno srv_testasyncoor_update(vog_srv_update_context_t* ctx) {
  const srv_testasyncoor_t object = vog_srv_base_to_testasyncoor(ctx->new_obj);
  const uint32_t npu = tuk_core_get_npu_id(object);
  if (object->retry_mode.is_set() && object->attrib_1 == new_object_mark) saw_new_object = true;
  if (npu == 0) ++tries;

  if (object->error_inject == fail_npus_0_and_2 && (npu == 0 || npu == 2)) return EINVAL;
  if (object->error_inject == fail_npu_0 && npu == 0) return EINVAL;
  return result_ok;
}

tuk_gulvatno srv_testasyncoor_get(srv_testasyncoor_t object) {
  object->retry_mode_counter.set(tries);
  if (std::exchange(saw_new_object, false)) object->new_obj_test.set(1);
  return result_ok;
}

tuk_gulvatno srv_testasyncoor_pre_delete_rdesc(rdesc_ctx_t*) {
  tries = 0;
  saw_new_object = false;
  return result_ok;
}

SUCCEEDS(testasyncoor, create, delete, get_first, get_gt_eq, get_next)
SUCCEEDS(testasyncoor, pre_create_rdesc, pre_update_rdesc, post_update_rdesc, post_delete_rdesc)
