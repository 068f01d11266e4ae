// The egress QoS map of an MPLS next hop: the card's global one, or that of its outgoing interface.
#include "mpls/mplsnh_qos.h"

#include "common/fault_point.h"
#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "sdk/mpls_qos.h"

namespace {

tuk_gulvatno set_map(FaultPoint point, srv_mplsnh_t next_hop, const extlif_egr_qmap_ctx_t& request, bool retry) {
  const int rc = guarded(point, [&] { return dnxsdk_mplsnh_set_egress_qos_map(next_hop, &request, retry); });
  if (rc == BCM_E_NONE) return result_ok;
  return FAILURE(code_of(rc), retry ? VOG_MPLSNH_RETRY__ : VOG_MPLSNH_ERROR__, "egress QoS map not set", request.trans,
                 request.npu, request.rif);
}

}  // namespace

tuk_gulvatno srv_mplsnh_global_egress_qos_map_update(srv_mplsnh_t next_hop, uint32_t npu) {
  if (npu >= max_npus) return result_invalid_argument;
  return set_map(FaultPoint::mplsnh_set_egr_qos_map_mplsnh_global_egress_qos_map_update, next_hop,
                 {.trans = next_hop->trans_id, .npu = npu, .map_id = G_dnxsdk_qg_dp_cmp_egress_map_id[npu]},
                 /*retry=*/false);
}

tuk_gulvatno srv_extlif_egress_qos_map_update(srv_mplsnh_t next_hop, const extlif_egr_qmap_ctx_t* request) {
  if (next_hop == nullptr || request == nullptr) return result_ok;
  if (next_hop->use_global_qos_map != 0) {
    if (!is_gen2(tuk_core_get_npu_id(next_hop))) srv_mplsnh_global_egress_qos_map_update(next_hop, request->npu);
    return result_ok;
  }
  if (next_hop->rif != request->rif) return result_ok;
  return set_map(FaultPoint::mplsnh_set_egress_qos_map_extlif_egress_qos_map_update, next_hop, *request,
                 is_retry(next_hop));
}

void hand_egress_map_to_mpls_next_hops(const extlif_egr_qmap_ctx_t& request) {
  walk_objects<srv_mplsnh_st>(
      [&](srv_mplsnh_t next_hop) { return srv_extlif_egress_qos_map_update(next_hop, &request); });
}
