// The data-plane adaptation core: which NPU a call is for, and the per-NPU configuration state.
#pragma once

#include "vog/object.h"

// What `tuk_core_get_thread_npu_id` answers when one call covers all NPUs.
inline constexpr uint32_t tuk_all_npus = 0xFFFFFFFF;

// Bit 0 of a configuration state: the object is in that NPU's hardware. The other bits belong to its table.
inline constexpr uint8_t npu_cfg_programmed = 0x01;

// The NPU of a per-NPU call. In a call for the whole object, its NPU field or else the lowest NPU of its mask.
inline uint32_t tuk_core_get_npu_id(const vog_table_base_st_* object) { return object->call_npu; }

extern "C" {

uint32_t tuk_core_get_thread_npu_id();

// What the card does in the system. One in the active role owns the identifiers and statistics of its objects.
inline constexpr uint32_t tuk_node_role_active = 1;
uint32_t tuk_get_node_role();

// The adaptation core's lock of FEC ids, which the framework holds around the identifier phases of some tables.
void tuk_core_fec_id_lock();
void tuk_core_fec_id_unlock();

// The NPU that serves a gport's work that one NPU does for the card.
uint32_t tuk_get_hashed_npu(uint32_t gport);

// The state after an SDK call. A failed call leaves the previous state.
uint8_t bcmtuk_obj_npu_cfg_state_set(int sdk_result, int reserved, bool is_delete, uint8_t previous_state);

// Records the same in a hardware-status descriptor.
void bcmtuk_obj_hw_cfg_state_update(uint32_t descriptor, int sdk_result, uint32_t npu, uint8_t previous_state,
                                    int reserved, uint32_t trans, bool is_delete);
}
