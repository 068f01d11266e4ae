// QoS map profiles, QoS ids and TM rate profiles, and what the card's field-processor and QoS profiles allow.
#pragma once

#include <cstdint>

#include "records/qos_profile_body_t.h"

// A TM rate profile.
struct tm_rate_profile_t {
  uint32_t rate_words[4] = {};
  uint32_t rate_value = 0;
  uint32_t rate_byte = 0;
  uint32_t reserved = 0;
  uint32_t rate_table[12] = {};
};

extern "C" {

int dnx_pmf_is_peering();  // 1 under the peering profile
bool tuk_qosea_is_tcam_based_npu(uint32_t npu);
uint32_t tuk_qosea_get_max_classmaps_per_policy(uint32_t direction);

// Map-profile ids of a kind (3 or 4). They stay below 256.
int dnxsdk_qos_map_profile_req(uint32_t trans, uint32_t npu, uint32_t* map_id, uint8_t map_word, uint32_t kind);
int dnxsdk_qos_map_profile_free(uint32_t trans, uint32_t npu, uint8_t map_id, uint8_t map_word, uint32_t kind);

// A profile of a type (2 to 5) over its map-profile ids; 0xFFFFFFFF stands for an id of a kind it does not use.
int dnxsdk_qos_profile_create(uint32_t npu, uint32_t trans, uint32_t type, uint32_t* map_id_3, uint32_t* map_id_4,
                              qos_profile_body_t* body);
int dnxsdk_qos_profile_delete(uint32_t npu, uint32_t trans, uint32_t type, uint32_t map_id_3, uint32_t map_id_4,
                              qos_profile_body_t* body);

// The QoS id of a policy on an NPU, for a centralized platform.
int dnxsdk_qos_id_req(uint32_t trans, uint8_t npu, const char* policy_name, uint32_t* qos_id);
int dnxsdk_qos_id_free(uint32_t trans, uint8_t npu, const char* policy_name, uint32_t qos_id);

// Answers the rate class id, or a negative result. A given id is taken as it is; 0 asks for any.
int dnxsdk_tm_rate_class_id_alloc(uint32_t rate_class_id, uint32_t flags);
int dnxsdk_tm_rate_class_id_free(uint32_t rate_class_id);
int dnxsdk_tm_rate_profile_program(uint32_t trans, uint32_t npu, uint32_t rate_class_id,
                                   const tm_rate_profile_t* profile);
int dnxsdk_tm_rate_profile_get(uint32_t trans, uint32_t npu, uint8_t rate_byte, uint32_t rate_class_id,
                               tm_rate_profile_t* profile);
}
