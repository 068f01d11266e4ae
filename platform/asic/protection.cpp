#include "asic/protection.h"

#include "asic/call.h"
#include "sdk/protection.h"

// A retry repeats the creates that succeeded before the one that failed, so an id that exists is accepted.
int dnxsdk_protection_id_create(uint32_t trans, uint32_t npu, uint32_t* id, uint32_t type) {
  return SDK_CALL(trans, npu, *id, type).run([&](const asic::Call&) {
    if (const int rc = *id == 0 ? hw::protection_ids.allocate(npu, {.tag = type}, *id) : BCM_E_NONE) return rc;
    hw::protection_ids.hold(npu, *id);
    return hw::protection.write(asic::Mode::put, npu, {*id}, {{"type", type}, {"state", 1}});
  });
}

int dnxsdk_protection_id_delete(uint32_t trans, uint32_t npu, uint32_t id) {
  return SDK_CALL(trans, npu, id).run([&](const asic::Call&) {
    if (hw::protection_ids.is_held(npu, id)) hw::protection_ids.free(npu, id);
    return hw::protection.erase(npu, {id});
  });
}

int dnxsdk_protection_id_set(uint32_t trans, uint32_t npu, uint32_t id, uint32_t state) {
  return SDK_CALL(trans, npu, id, state).write(asic::Mode::amend, hw::protection, npu, {id});
}
