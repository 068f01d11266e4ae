// What the card's field-processor and QoS profiles allow.
#pragma once

#include <cstdint>

extern "C" {

int dnx_pmf_is_peering();  // 1 under the peering profile
bool tuk_qosea_is_tcam_based_npu(uint32_t npu);
uint32_t tuk_qosea_get_max_classmaps_per_policy(uint32_t direction);
}
