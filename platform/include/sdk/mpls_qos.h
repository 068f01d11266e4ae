// The egress QoS maps of MPLS encapsulations.
#pragma once

#include "sdk/extlif.h"

struct srv_mplsnh_st;

extern "C" {

// The card's global egress map on each NPU.
extern uint32_t G_dnxsdk_qg_dp_cmp_egress_map_id[max_npus];

int dnxsdk_mplsnh_set_egress_qos_map(const srv_mplsnh_st* next_hop, const extlif_egr_qmap_ctx_t* request, bool retry);
}
