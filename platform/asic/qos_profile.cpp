#include "asic/qos_profile.h"

#include "sdk/qos_profile.h"

int dnx_pmf_is_peering() { return setting::peering_profile != 0 ? 1 : 0; }
bool tuk_qosea_is_tcam_based_npu(uint32_t /*npu*/) { return setting::tcam_based_qos != 0; }
uint32_t tuk_qosea_get_max_classmaps_per_policy(uint32_t /*direction*/) { return setting::classmaps_per_policy; }
