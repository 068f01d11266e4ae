// The egress QoS maps of MPLS next hops.
#pragma once

#include "common/trace.h"
#include "sdk/extlif.h"
#include "tables/extlif.h"
#include "tables/mplsnh.h"

// A next hop that the framework retries traces under its retry point alone.
inline TracePoint mplsnh_event_point(const srv_mplsnh_st& next_hop) {
  return unless_retry(&next_hop, VOG_MPLSNH_EVENT__, VOG_MPLSNH_RETRY__);
}
inline TracePoint mplsnh_error_point(const srv_mplsnh_st& next_hop) {
  return unless_retry(&next_hop, VOG_MPLSNH_ERROR__, VOG_MPLSNH_RETRY__);
}

// Gives the next hop the card's global map.
EXPORTED tuk_gulvatno srv_mplsnh_global_egress_qos_map_update(srv_mplsnh_t next_hop, uint32_t npu);

// The callback of a walk: gives the request's map to a next hop on the request's RIF.
EXPORTED tuk_gulvatno srv_extlif_egress_qos_map_update(srv_mplsnh_t next_hop, const extlif_egr_qmap_ctx_t* request);

// Gives the next hop the map of an ext-LIF on its RIF.
EXPORTED tuk_gulvatno srv_mplsnh_egress_qos_map_update(srv_extlif_t extlif, srv_mplsnh_t next_hop);

// Gives the next hop the map of its outgoing interface's ext-LIF on the NPU, or with `clear` takes it away.
EXPORTED tuk_gulvatno srv_mplsnh_update_egress_qos_map_from_extlif(srv_mplsnh_t next_hop, uint32_t npu, bool clear);

void hand_egress_map_to_mpls_next_hops(const extlif_egr_qmap_ctx_t& request);
