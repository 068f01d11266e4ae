/*
 * Keeps protections as table rows in step with a pool of their ids; a new one starts in state 1,
 * which the set call can amend later.
 */
#include "asic/protection.h"

#include "asic/call.h"
#include "sdk/protection.h"

// An id that the NPU has already is refused.
int dnxsdk_protection_id_create(uint32_t trans, uint32_t npu, uint32_t* id, uint32_t type) {
  return SDK_CALL(trans, npu, *id, type).run([&](const asic::Call&) {
    return hw::protection_ids.write_with_id(npu, {.tag = type}, *id, [&] {
      return hw::protection.write(asic::Mode::insert, npu, {*id}, {{"type", type}, {"state", 1}});
    });
  });
}

int dnxsdk_protection_id_delete(uint32_t trans, uint32_t npu, uint32_t id) {
  return SDK_CALL(trans, npu, id).run([&](const asic::Call&) {
    // The row goes first, so that an id with no row fails before the pool is touched.
    if (const int rc = hw::protection.erase(npu, {id})) return rc;
    hw::protection_ids.free_if_held(npu, id);
    return BCM_E_NONE;
  });
}

int dnxsdk_protection_id_set(uint32_t trans, uint32_t npu, uint32_t id, uint32_t state) {
  return SDK_CALL(trans, npu, id, state).write(asic::Mode::amend, hw::protection, npu, {id});
}
