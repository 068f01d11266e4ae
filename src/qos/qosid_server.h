// The QoS ids of policies.
#pragma once

#include "vog/result.h"
#include "vog/types.h"

// Takes a reference on the id of a policy on an NPU, asking the SDK for one when the policy has none yet. Every id is 0
// on a platform that is not centralized. Answers a lookup's or write's result, or the SDK's unmapped.
EXPORTED tuk_gulvatno srv_qosid_get_qos_id(uint32_t trans, uint32_t npu, const char* policy_name, uint32_t* qos_id);

// Gives a reference back, and the id with the last one.
EXPORTED void srv_qosid_free_qos_id(uint32_t trans, uint32_t npu, const char* policy_name, uint32_t qos_id);

// Reads a policy's id without taking a reference. Answers the lookup's result.
EXPORTED tuk_gulvatno srv_qosid_get_qos_id_value(uint32_t npu, const char* policy_name, uint32_t* qos_id);
