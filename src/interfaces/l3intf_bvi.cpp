// In BVI mode 2, packets pass from a bridge to its router interface through a recycle port and a LIF of the BVI's own.
#include "common/npu.h"
#include "common/trace.h"
#include "interfaces/extlif.h"
#include "interfaces/l3intf_internal.h"
#include "sdk/l3intf.h"
#include "sdk/resource_stats.h"

namespace {

// Builds and removes the recycle path of one BVI on one NPU: a LIF on a fixed recycle port, an
// ESEM entry made for that LIF, and then its ext-LIF registration. The LIF id stays on the
// interface in recycle_lif, and on gen2 the gport of the ESEM entry is kept per NPU, because
// removal hands both back to the SDK. If the ESEM entry can't be added, the create tries to delete
// the LIF again.
constexpr uint32_t bvi_recycle_port = 138;
constexpr uint32_t bvi_recycle_port_class = 4;

// In-LIF use is kept in a different statistic on each generation, with a kind number of its own.
void account_inlif(srv_l3intf_t bvi, uint32_t npu, uint32_t operation) {
  if (is_gen2(npu)) {
    jericho_inlif1_resource_stats_update(npu, operation, BCM_E_NONE, bvi, /*kind=*/5, /*count=*/1);
  } else {
    jericho_inlif_resource_stats_update(npu, operation, BCM_E_NONE, bvi, /*kind=*/10, /*count=*/1);
  }
}

void account_isem(srv_l3intf_t bvi, uint32_t npu, uint32_t operation) {
  jericho_isem1_resource_stats_update(npu, operation, BCM_E_NONE, bvi, /*kind=*/6, /*count=*/1);
}

// Repeats the port, class and bridge of the create and adds the stored LIF id, so recycle_lif must
// be filled in by then.
int delete_recycle_lif(srv_l3intf_t bvi, uint32_t npu) {
  return dnxsdk_l2_bridge_recycle_lif_delete(bvi->trans_id, npu, bvi->bridge_vsi, bvi->bridge_id, bvi_recycle_port,
                                             dnxsdk_port_class_id(bvi_recycle_port_class, npu), bvi->l3a_intf_id,
                                             /*is_routed=*/true, bvi->recycle_lif);
}

}  // namespace

tuk_gulvatno srv_l3intf_bvi_recycle_lif_create(srv_l3intf_t intf, uint32_t npu) {
  // The SDK writes the new id straight into the interface's field, where delete_recycle_lif looks
  // for it.
  uint32_t* lif = &intf->recycle_lif.edit();
  uint32_t encap_id = 0;
  if (const int rc = dnxsdk_l2_bridge_recycle_lif_create(
          intf->trans_id, npu, intf->bridge_vsi, intf->bridge_id, bvi_recycle_port,
          dnxsdk_port_class_id(bvi_recycle_port_class, npu), intf->l3a_intf_id, lif, &encap_id, /*is_routed=*/true);
      rc < 0) {
    return FAILURE(code_of(rc), VOG_L3INTF_ERROR__, "recycle LIF not created", intf->trans_id, npu, intf->l3a_intf_id);
  }
  account_inlif(intf, npu, resource_added);
  account_isem(intf, npu, resource_added);

  uint32_t esem_gport = 0;
  if (const int rc = dnxsdk_l2_rcy_esem_add(intf->trans_id, npu, intf->bridge_vsi, intf->l3a_intf_id, lif, &esem_gport);
      rc < 0) {
    if (delete_recycle_lif(intf, npu) == BCM_E_NONE) account_isem(intf, npu, resource_removed);
    return FAILURE(code_of(rc), VOG_L3INTF_ERROR__, "recycle ESEM entry not added", intf->trans_id, npu,
                   intf->l3a_intf_id);
  }
  if (is_gen2(npu)) intf->esem_gport_bvi_l3_l2.set(npu, esem_gport);
  return result_ok;
}

tuk_gulvatno add_recycle_path(srv_l3intf_t bvi, uint32_t npu) {
  if (const tuk_gulvatno rc = srv_l3intf_bvi_recycle_lif_create(bvi, npu)) return rc;
  // Must follow the create, which fills in the id that is registered here.
  return tuk_srv_extlif_lif_add(bvi->ifh, npu, bvi->recycle_lif, /*is_l2=*/0);
}

void remove_recycle_path(srv_l3intf_t bvi, uint32_t npu) {
  // Goes before the LIF that the entry was made with.
  dnxsdk_l2_rcy_esem_del(bvi->trans_id, npu, bvi->bridge_vsi, bvi->l3a_intf_id, bvi->recycle_lif,
                         bvi->esem_gport_bvi_l3_l2[npu]);
  // The statistics change only when the LIF is really deleted, so one that stays is still counted.
  if (delete_recycle_lif(bvi, npu) == BCM_E_NONE) {
    account_inlif(bvi, npu, resource_removed);
    account_isem(bvi, npu, resource_removed);
  }
  dnxsdk_l3_intf_del_mp_vsi(bvi->trans_id, npu, bvi->l3a_intf_id);
}
