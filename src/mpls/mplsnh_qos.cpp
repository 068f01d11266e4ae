// The egress QoS map of an MPLS next hop: the card's global one, or that of its outgoing interface.
#include "mpls/mplsnh_qos.h"

#include "common/fault_point.h"
#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "sdk/mpls_qos.h"
#include "tables/extlif.h"

namespace {

tuk_gulvatno set_map(FaultPoint point, srv_mplsnh_t next_hop, const extlif_egr_qmap_ctx_t& request, bool retry) {
  const int rc = guarded(point, [&] { return dnxsdk_mplsnh_set_egress_qos_map(next_hop, &request, retry); });
  if (rc == BCM_E_NONE) return result_ok;
  return FAILURE(code_of(rc), mplsnh_error_point(*next_hop), "egress QoS map not set", request.trans, request.npu,
                 request.rif);
}

// The ext-LIF maps that apply to next hops on the interface.
constexpr uint32_t map_type_l3 = 4;
constexpr uint32_t map_type_l3_with_profile = 5;
constexpr bool is_l3_map(uint32_t map_type) { return map_type == map_type_l3 || map_type == map_type_l3_with_profile; }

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

tuk_gulvatno srv_mplsnh_egress_qos_map_update(srv_extlif_t extlif, srv_mplsnh_t next_hop) {
  if (extlif == nullptr || next_hop == nullptr || extlif->rif != next_hop->rif || !is_l3_map(extlif->map_type)) {
    return result_ok;
  }
  return set_map(FaultPoint::mplsnh_set_egress_qos_map_mplsnh_egress_qos_map_update, next_hop,
                 {.trans = next_hop->trans_id,
                  .npu = extlif->npu_id,
                  .map_type = extlif->map_type,
                  .map_id = extlif->eg_l3_map_id,
                  .rif = extlif->rif},
                 is_retry(extlif));
}

tuk_gulvatno srv_mplsnh_update_egress_qos_map_from_extlif(srv_mplsnh_t next_hop, uint32_t npu, bool clear) {
  const KeyObject<srv_extlif_st> extlif({.ifhandle = next_hop->out_ifh, .npu_id = npu});
  if (const tuk_gulvatno rc = tuk_srv_extlif_get(extlif)) {
    return FAILURE(rc, mplsnh_error_point(*next_hop), "no LIF attributes of the outgoing interface", next_hop->trans_id,
                   npu, next_hop->out_ifh);
  }
  if (!extlif->map_type.is_set() || !extlif->eg_l3_map_id.is_set() || extlif->eg_l3_map_id == 0 ||
      !is_l3_map(extlif->map_type)) {
    return result_ok;
  }
  return set_map(FaultPoint::mplsnh_set_egress_qos_map_mplsnh_upd_egr_qos_map_from_extlif, next_hop,
                 {.trans = next_hop->trans_id, .npu = npu, .map_id = clear ? 0 : extlif->eg_l3_map_id.get()},
                 /*retry=*/false);
}
