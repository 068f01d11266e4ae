// The egress QoS maps of MPLS next hops.
#pragma once

#include "sdk/extlif.h"
#include "tables/mplsnh.h"

// Gives the next hop the card's global map.
EXPORTED tuk_gulvatno srv_mplsnh_global_egress_qos_map_update(srv_mplsnh_t next_hop, uint32_t npu);

// The callback of a walk: gives the request's map to a next hop on the request's RIF.
EXPORTED tuk_gulvatno srv_extlif_egress_qos_map_update(srv_mplsnh_t next_hop, const extlif_egr_qmap_ctx_t* request);

void hand_egress_map_to_mpls_next_hops(const extlif_egr_qmap_ctx_t& request);
