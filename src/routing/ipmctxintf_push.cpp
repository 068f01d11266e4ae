// Later changes of an L2 interface, pushed to its multicast TX LIFs.
#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "interfaces/l2intf_qos.h"
#include "routing/ipmctxintf_server.h"
#include "sdk/lif.h"
#include "tables/ipmctxintf.h"

namespace {

// Visits the interface's objects that hold a LIF, and answers the result of the first lookup. An object whose create
// failed at its first NPU never got its LIF gport: gport 0 would name another object's LIF 0.
template <class Visit>
tuk_gulvatno for_each_tx_intf(uint32_t ifh, Visit visit) {
  const KeyObject<srv_ipmctxintf_st> found({.intf = ifh});
  const tuk_gulvatno first = tuk_srv_ipmctxintf_get_gt_eq(found);
  for (tuk_gulvatno rc = first; rc == result_ok && found->intf == ifh; rc = tuk_srv_ipmctxintf_get_next(found)) {
    if (found->gport_id_lif_mc.is_set()) visit(*found);
  }
  return first;
}

}  // namespace

void srv_ipmctxintf_local_lif_qos_update(uint32_t trans, uint32_t ifh, uint32_t map_id, uint32_t map_type,
                                         uint32_t npu) {
  const tuk_gulvatno lookup = for_each_tx_intf(ifh, [&](const srv_ipmctxintf_st& intf) {
    const int rc = dnxsdk_l2_intf_map_attach(npu, intf.gport_id_lif_mc, map_id, trans, map_type);
    if (rc < 0)
      TRACE(VOG_IPMCTXINTF_ERROR__, "QoS map not attached", trans, npu, intf.gport_id_lif_mc, map_id, map_type, rc, rc);
  });
  if (lookup != result_ok && lookup != result_object_not_found) {
    TRACE(VOG_IPMCTXINTF_EVENT__, "lookup for a QoS map failed", trans, npu, ifh);
  }
}

int write_multicast_rewrite(uint32_t trans, uint32_t npu, uint32_t gport, const rewrite_info_t& rewrite) {
  TRACE(VOG_IPMCTXINTF_EVENT__, "egress rewrite", trans, npu, gport, rewrite.type, rewrite.tpid, rewrite.vlan_1,
        rewrite.vlan_2);
  const int rc =
      dnx_rewrite_profile_egress(trans, npu, gport, rewrite.type, rewrite.tpid, rewrite.vlan_1, rewrite.vlan_2);
  if (rc < 0) TRACE(VOG_IPMCTXINTF_ERROR__, "egress rewrite failed", trans, npu, gport, rc, rc);
  return rc;
}

void srv_ipmctxintf_local_lif_all_update(srv_l2intf_t l2intf) {
  const tuk_gulvatno lookup = for_each_tx_intf(l2intf->intf, [&](const srv_ipmctxintf_st& intf) {
    for (const uint32_t npu : npus_of(l2intf->npu_mask)) {
      write_multicast_rewrite(l2intf->trans_id, npu, intf.gport_id_lif_mc, l2intf->rewrite_info_egress);
      srv_l2intf_inherit_egr_qmap(l2intf, npu, /*use_gport=*/1, intf.gport_id_lif_mc);
    }
  });
  if (lookup != result_ok)
    TRACE(VOG_IPMCTXINTF_EVENT__, "no multicast TX LIF", l2intf->trans_id, l2intf->npu_mask, l2intf->intf);
}
