// The members of the bridge behind a BVI.
#pragma once

#include "vog/result.h"
#include "vog/types.h"

using tuk_bvi_member_cb_t = tuk_gulvatno (*)(void* context, uint32_t member_ifh);

// Calls back for each of the bridge's ports, whatever they answer, and answers the first failure.
extern "C" tuk_gulvatno tuk_bridge_bvi_member_walk(uint32_t bvi_ifh, uint32_t rif, uint32_t npu,
                                                   tuk_bvi_member_cb_t callback, void* context, uint32_t walk_attr_1,
                                                   uint32_t walk_attr_2);
