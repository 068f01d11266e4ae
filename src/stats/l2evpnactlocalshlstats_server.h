// How EVPN gets the counter of a local split-horizon entry. The users of one key share it.
#pragma once

#include "vog/result.h"
#include "vog/types.h"

EXPORTED tuk_gulvatno tuk_srv_l2evpnactlocalshlstats_program(uint32_t npu, uint32_t traced_1,
                                                             uint32_t split_horizon_key, uint32_t traced_2,
                                                             uint32_t traced_3, uint32_t entry_id);
EXPORTED tuk_gulvatno tuk_srv_l2evpnactlocalshlstats_remove(uint32_t npu, uint32_t traced_1, uint32_t split_horizon_key,
                                                            uint32_t traced_2, uint32_t traced_3, uint32_t entry_id);
