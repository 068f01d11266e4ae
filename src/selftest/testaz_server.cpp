// Self-test of queued writes: a testaz updates and deletes a testbf once its own write has ended.

#include "common/npu.h"
#include "common/objects.h"
#include "tables/testaz.h"
#include "tables/testbf.h"

namespace {

constexpr tuk_testbf_key_t target_key{.key = 1};
constexpr uint32_t queued_value = 10;

}  // namespace

tuk_gulvatno srv_testaz_create(srv_testaz_t object) {
  if (!object->test_async_q.is_set()) return result_ok;
  const KeyObject<srv_testbf_st> target(target_key);
  if (target == nullptr) return result_no_memory;
  for (const uint32_t npu : card_npus()) target->test_npu_attrib.set(npu, queued_value);
  return tuk_testbf_internal_async_update(target);
}

tuk_gulvatno srv_testaz_delete(srv_testaz_t object) {
  if (!object->test_async_q.is_set()) return result_ok;
  return tuk_testbf_internal_async_delete(KeyObject<srv_testbf_st>(target_key));
}
