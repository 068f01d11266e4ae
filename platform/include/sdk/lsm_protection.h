// Protection objects of label-switched multicast: a status that says whether the primary or the backup tree is in
// use, under an id that the SDK hands out.
#pragma once

#include <cstdint>

inline constexpr uint32_t lsm_primary_active = 0;
inline constexpr uint32_t lsm_backup_active = 1;

extern "C" {

int dnxsdk_lsmprotect_obj_create(uint32_t trans, uint32_t npu, uint32_t protect_status, uint32_t* protect_id);
int dnxsdk_lsmprotect_obj_update(uint32_t trans, uint32_t npu, uint32_t protect_status, uint32_t protect_id);
int dnxsdk_lsmprotect_obj_delete(uint32_t trans, uint32_t npu, uint32_t protect_status, uint32_t protect_id);
}
