#include "asic/lsm_protection.h"

#include "asic/call.h"
#include "sdk/lsm_protection.h"

int dnxsdk_lsmprotect_obj_create(uint32_t trans, uint32_t npu, uint32_t protect_status, uint32_t* protect_id) {
  return SDK_CALL(trans, npu, protect_status).run([&](const asic::Call& call) {
    uint32_t id = 0;
    if (const int rc = call.insert_under_new_id(hw::lsm_protection, hw::lsm_protection_ids, npu, id)) return rc;
    *protect_id = id;
    return BCM_E_NONE;
  });
}

int dnxsdk_lsmprotect_obj_update(uint32_t trans, uint32_t npu, uint32_t protect_status, uint32_t protect_id) {
  return SDK_CALL(trans, npu, protect_status, protect_id).run([&](const asic::Call&) {
    return hw::lsm_protection.write(asic::Mode::amend, npu, {protect_id}, {{"protect_status", protect_status}});
  });
}

int dnxsdk_lsmprotect_obj_delete(uint32_t trans, uint32_t npu, uint32_t protect_status, uint32_t protect_id) {
  return SDK_CALL(trans, npu, protect_status, protect_id).run([&](const asic::Call&) {
    return asic::erase_with_id(hw::lsm_protection, hw::lsm_protection_ids, npu, protect_id);
  });
}
