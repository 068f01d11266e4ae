/*
 * Attaches an egress QoS map to an MPLS encapsulation as one settings row, keyed by encap_id, once
 * the NPU is known to hold that encapsulation.
 */
#include "asic/mpls_qos.h"

#include "asic/call.h"
#include "asic/encap.h"
#include "asic/lif.h"
#include "asic/mpls_encap.h"
#include "sdk/mpls_qos.h"
#include "tables/mplsnh.h"

uint32_t G_dnxsdk_qg_dp_cmp_egress_map_id[max_npus] = {};

int dnxsdk_mplsnh_set_egress_qos_map(const srv_mplsnh_st* next_hop, const extlif_egr_qmap_ctx_t* request, bool retry) {
  const uint32_t encap_id = next_hop->encap_id;
  return SDK_CALL(request->trans, request->npu, encap_id, request->map_type, request->map_id, request->rif, retry)
      .run([&](const asic::Call& call) {
        // The map is an attribute of an encapsulation that the NPU holds, of whichever form.
        const uint32_t npu = request->npu;
        // l3_encap is searched with the type bits masked off, the two MPLS tables with the id as
        // it came.
        if (!hw::mpls_encap.contains(npu, {encap_id}) && !hw::pwe_encap.contains(npu, {encap_id}) &&
            !hw::l3_encap.contains(npu, {encap_id & ~asic::lif_encap_type}))
          return asic::is_npu(npu) ? BCM_E_NOT_FOUND : BCM_E_UNIT;
        return call.store(asic::Mode::put, hw::mpls_qos_map, npu, {encap_id});
      });
}
