/*
 * Records each interface accepted for an ECMP group as one entry keyed by the pair, and removes it
 * by that same pair.
 */
#include "asic/urpf.h"

#include "asic/call.h"
#include "sdk/urpf.h"

int dnx_j2_ipmf3_surpf_entry_add(uint32_t trans, uint32_t npu, int32_t group_id, uint32_t interface) {
  return SDK_CALL(trans, npu, group_id, interface).insert(hw::strict_urpf, npu, {group_id, interface});
}

int dnx_j2_ipmf3_surpf_entry_delete(uint32_t trans, uint32_t npu, int32_t group_id, uint32_t interface) {
  return SDK_CALL(trans, npu, group_id, interface).erase(hw::strict_urpf, npu, {group_id, interface});
}
