// Storm control's settings, taken once from the system settings, and its policer write.
#pragma once

#include "vog/types.h"

EXPORTED uint32_t G_stormcontrol_cfg_bool_updated;
EXPORTED uint32_t G_stormcontrol_combine_policer_bw_enable;
EXPORTED uint32_t G_stormcontrol_expansion_policer;  // the second generation's policers
EXPORTED uint32_t G_stormcontrol_policer_max_cir;    // the rate of a type without a limit

// One traffic type's policer on every core of the NPU, or the first generation's Ethernet policer. Visits every core
// and answers the first failure.
EXPORTED int dnxsdk_program_stormcontrol_policer(uint32_t trans, uint32_t npu, uint32_t id, uint32_t type, uint8_t unit,
                                                 uint32_t rate, uint8_t add, uint8_t update);

struct srv_l2bridgeport_sc_st;

// The combined rate of the enabled types: in packets a second, or in kilobits a second with a packet as two.
EXPORTED uint32_t srv_get_combine_stormcontrol_policer_bw(srv_l2bridgeport_sc_st* storm, uint8_t want_pps);
