#include "asic/mpls_qos.h"

#include "asic/call.h"
#include "sdk/mpls_qos.h"
#include "tables/mplsnh.h"

uint32_t G_dnxsdk_qg_dp_cmp_egress_map_id[max_npus] = {};

int dnxsdk_mplsnh_set_egress_qos_map(const srv_mplsnh_st* next_hop, const extlif_egr_qmap_ctx_t* request, bool retry) {
  const uint32_t encap_id = next_hop->encap_id;
  return SDK_CALL(request->trans, request->npu, encap_id, request->map_type, request->map_id, request->rif, retry)
      .put(hw::mpls_qos_map, request->npu, {encap_id});
}
