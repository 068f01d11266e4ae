// Later changes of an L2 interface, pushed to its multicast TX LIFs.
#include "common/objects.h"
#include "common/trace.h"
#include "routing/ipmctxintf_server.h"
#include "sdk/lif.h"
#include "tables/ipmctxintf.h"

namespace {

// Visits the interface's objects, and answers the result of the first lookup.
template <class Visit>
tuk_gulvatno for_each_tx_intf(uint32_t ifh, Visit visit) {
  const KeyObject<srv_ipmctxintf_st> found({.intf = ifh});
  const tuk_gulvatno first = tuk_srv_ipmctxintf_get_gt_eq(found);
  for (tuk_gulvatno rc = first; rc == result_ok && found->intf == ifh; rc = tuk_srv_ipmctxintf_get_next(found)) {
    visit(*found);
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
