// How policy-based routing rules get their counter on an NPU.
#pragma once

#include "vog/result.h"
#include "vog/types.h"

// `stats_ids` are three words, the second of which is the counter id.
EXPORTED tuk_gulvatno tuk_srv_ippbrstats_add(uint32_t trans, uint32_t npu, uint32_t stats_key, uint32_t* stats_ids);
EXPORTED tuk_gulvatno tuk_srv_ippbrstats_remove(uint32_t trans, uint32_t npu, uint32_t stats_key);
