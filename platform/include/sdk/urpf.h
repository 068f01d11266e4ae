// Strict reverse-path checking for sources behind an ECMP group, in stage 3 of the ingress packet-match filter.
#pragma once

#include <cstdint>

extern "C" {

// An entry accepts the packets that come in on `interface` from a source whose route leads to the group.
int dnx_j2_ipmf3_surpf_entry_add(uint32_t trans, uint32_t npu, int32_t group_id, uint32_t interface);
int dnx_j2_ipmf3_surpf_entry_delete(uint32_t trans, uint32_t npu, int32_t group_id, uint32_t interface);
}
