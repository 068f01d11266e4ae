// The second segments of cross-connects, whose descriptor and first segments are those of sdk/pwe_port.h.
#pragma once

#include <cstdint>

#include "sdk/pwe_port.h"

// Descriptor kinds.
inline constexpr uint32_t xc_desc_point_to_point = 1;
inline constexpr uint32_t xc_desc_pw_segment = 3;
inline constexpr uint32_t xc_desc_second_segment = 4;

extern "C" {

// A second segment that goes through an FXS disposition.
int dnxsdk_l2_fxs_disp_create(uint32_t trans, uint32_t npu, const l2_xc_desc_t* desc, uint8_t flag);
int dnxsdk_l2_fxs_disp_create_j2(uint32_t trans, uint32_t npu, const l2_xc_desc_t* desc, uint32_t param);
int dnxsdk_l2_fxs_disp_delete(uint32_t trans, uint32_t npu, const l2_xc_desc_t* desc);
int dnxsdk_l2_fxs_disp_delete_j2(uint32_t trans, uint32_t npu, const l2_xc_desc_t* desc, uint32_t param);

// A setting of a VLAN port: the forwarding protocol of its packets, 0 for the usual.
int dnxsdk_l2_vlan_port_set_fwd_proto(uint32_t vlan_port, uint32_t proto, uint32_t trans);
}
