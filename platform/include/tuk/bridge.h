// The members of the bridge behind a BVI.
#pragma once

#include "vog/result.h"
#include "vog/types.h"

using tuk_bvi_member_cb_t = tuk_gulvatno (*)(void* context, uint32_t member_ifh);

// Calls back for each of the bridge's ports, whatever they answer, and answers the first failure.
extern "C" tuk_gulvatno tuk_bridge_bvi_member_walk(uint32_t bvi_ifh, uint32_t rif, uint32_t npu,
                                                   tuk_bvi_member_cb_t callback, void* context, uint32_t walk_attr_1,
                                                   uint32_t walk_attr_2);

struct srv_l2port_st;
using tuk_l2port_walk_cb_t = tuk_gulvatno (*)(srv_l2port_st* port, void* context);

// Calls back for each L2 port, in key order, and stops at the first failure, which it answers. `out` may be null.
extern "C" tuk_gulvatno tuk_l2port_walk(uint32_t flags, tuk_l2port_walk_cb_t callback, void* context, uint32_t* out);
