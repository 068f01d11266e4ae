// What the remote MAC table offers beyond its callbacks.
#pragma once

#include "vog/result.h"
#include "vog/types.h"

struct srv_l2brmac_st;

// Reads the entry's age on the NPU into `last_time_learnt`. Answers 0, also when the entry cannot be read.
EXPORTED tuk_gulvatno srv_l2brmac_fetch_mac_age(srv_l2brmac_st* mac, uint32_t npu);
