// The QoS ids of policies.
#pragma once

#include "vog/result.h"
#include "vog/types.h"

// Reads a policy's id without taking a reference. Answers the lookup's result.
EXPORTED tuk_gulvatno srv_qosid_get_qos_id_value(uint32_t npu, const char* policy_name, uint32_t* qos_id);
