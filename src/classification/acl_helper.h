// What ACL entries share with each other: hardware port ranges, and the recycle paths into VRFs.
#pragma once

#include "records/tuk_range_t.h"
#include "services/ltrace.h"
#include "vog/result.h"

// One range checker serves every entry of an NPU that asks for the same bounds in the same direction.
EXPORTED tuk_gulvatno acl_port_range_request(uint32_t trans, uint32_t npu, uint32_t stage, const tuk_range_t* range,
                                             uint32_t direction, uint32_t* range_id, const ltrace_point_t* event,
                                             const ltrace_point_t* error);
EXPORTED tuk_gulvatno acl_port_range_delete(uint32_t trans, uint32_t npu, uint32_t stage, const tuk_range_t* range,
                                            uint32_t direction, const ltrace_point_t* event,
                                            const ltrace_point_t* error);

// The entry that takes or drops a reference, and its table's trace points.
struct acl_helper_ctx_t {
  uint32_t trans = 0;
  uint32_t npu = 0;
  uint32_t acl_id = 0;
  uint32_t sequence = 0;
  const ltrace_point_t* event = nullptr;
  const ltrace_point_t* error = nullptr;
};

// An entry that redirects into a VRF holds one reference to it, and the VRF's FEC on its NPU. An update takes the new
// reference before it drops the old one.
EXPORTED tuk_gulvatno acl_redirectvrf_reserve(uint32_t vrf, uint8_t vrf_is_set, uint32_t* fec, uint8_t* holds_reference,
                                              uint32_t forward_action, const acl_helper_ctx_t* ctx);
EXPORTED tuk_gulvatno acl_redirectvrf_release(uint8_t holds_reference, uint32_t vrf, uint32_t forward_action,
                                              const acl_helper_ctx_t* ctx);
EXPORTED tuk_gulvatno acl_redirectvrf_update_reserve(uint32_t new_action, uint32_t new_vrf, uint8_t new_vrf_is_set,
                                                     uint32_t* new_fec, uint8_t* new_holds_reference,
                                                     uint32_t old_action, uint32_t old_vrf,
                                                     const acl_helper_ctx_t* ctx);
EXPORTED tuk_gulvatno acl_redirectvrf_update_release(uint32_t new_action, uint32_t new_vrf, uint32_t* new_fec,
                                                     uint8_t* new_holds_reference, uint32_t old_action,
                                                     uint32_t old_vrf, uint32_t old_fec, uint8_t old_holds_reference,
                                                     const acl_helper_ctx_t* ctx);
