// Multicast TX interfaces: for each flow on an L2 interface an egress LIF, with the interface's rewrite and QoS map.
//
// A failure ends the operation, and what earlier NPUs got stays for the delete.
#include "routing/ipmctxintf_server.h"

#include "common/callbacks.h"
#include "common/gport.h"
#include "common/npu.h"
#include "common/objects.h"
#include "common/trace.h"
#include "interfaces/l2intf_qos.h"
#include "sdk/lif.h"
#include "sdk/multicast_lif.h"
#include "sdk/tm.h"
#include "stats/l3intfmctxstats_server.h"
#include "tables/extlif.h"
#include "tables/ipmctxintf.h"

namespace {

uint32_t word_of(const ipv6_bytes_t& address, size_t word) {
  const uint8_t* bytes = &address[4 * word];
  return uint32_t{bytes[0]} << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

void trace_addresses(const srv_ipmctxintf_st& intf) {
  const ipv6_bytes_t& source = intf.src_ip_addr;
  const ipv6_bytes_t& group = intf.mcast_grp_addr;
  if (intf.proto != ipmctxintf_proto_ipv6) {
    TRACE(VOG_IPMCTXINTF_EVENT__, "source and group", word_of(source, 3), word_of(group, 3));
    return;
  }
  TRACE(VOG_IPMCTXINTF_EVENT__, "source", word_of(source, 0), word_of(source, 1), word_of(source, 2),
        word_of(source, 3));
  TRACE(VOG_IPMCTXINTF_EVENT__, "group", word_of(group, 0), word_of(group, 1), word_of(group, 2), word_of(group, 3));
}

// Without its rewrite the LIF is removed again.
tuk_gulvatno follow_sub_interface(const srv_ipmctxintf_st& intf, uint32_t npu) {
  const uint32_t gport = intf.gport_id_lif_mc;
  if (const tuk_gulvatno rc = code_of(write_multicast_rewrite(intf.trans_id, npu, gport, intf.rewrite_info_egress))) {
    const int removal =
        dnxsdk_vlan_port_delete(intf.trans_id, npu, vlan_port_gport(gport), /*port_attr_1=*/0, /*port_attr_2=*/0);
    if (removal < 0) {
      const tuk_gulvatno code = code_of(removal);
      TRACE(VOG_IPMCTXINTF_ERROR__, "LIF not removed", intf.trans_id, npu, gport, vlan_port_gport(gport), code, code);
    }
    return rc;
  }
  const KeyObject<srv_l2intf_st> l2intf({.intf = intf.intf});
  if (const tuk_gulvatno rc = tuk_srv_l2intf_get(l2intf)) {
    TRACE(VOG_EXTLIF_ERROR__, "no L2 interface", intf.trans_id, npu, intf.intf, rc, rc);
  } else {
    srv_l2intf_inherit_egr_qmap(l2intf, npu, /*use_gport=*/1, gport);
  }
  return result_ok;
}

tuk_gulvatno bind_egress_inlif(const srv_ipmctxintf_st& intf, uint32_t npu) {
  const uint32_t inlif = dnxsdk_is_npu_native_mode() ? dnxsdk_get_egress_local_inlif(npu, intf.intf) : 0;
  if (inlif == 0) return result_ok;
  const int rc =
      dnxsdk_update_intftxmc_egress_inlif_for_etm(intf.trans_id, npu, intf.intf, intf.gport_id_lif_mc_grid, inlif);
  return rc != 0 ? tuk_table_bcm_error_to_gulvatno(rc) : result_ok;
}

tuk_gulvatno move_on_npu(srv_ipmctxintf_t intf, uint32_t npu, bool joins) {
  if (!joins) tuk_srv_l3intfmctxstats_cre_del_upd(intf, /*add=*/1);
  if (const tuk_gulvatno rc =
          joins ? srv_ipmctxintf_npu_lif_create(intf, npu) : srv_ipmctxintf_npu_lif_delete(intf, npu)) {
    TRACE(VOG_IPMCTXINTF_ERROR__, "change of NPUs failed", intf->trans_id, intf->intf, intf->fgid);
    return rc;
  }
  if (!joins) return result_ok;
  tuk_srv_l3intfmctxstats_cre_del_upd(intf, /*add=*/1);
  return bind_egress_inlif(*intf, npu);
}

}  // namespace

tuk_gulvatno srv_ipmctxintf_npu_lif_create(srv_ipmctxintf_t intf, uint32_t npu) {
  uint32_t gport = intf->gport_id_lif_mc_grid;
  uint32_t encap_id = 0;
  int rc = dnxsdk_l2_vlan_port_create(intf->trans_id, npu, no_gport, /*egress_only=*/true, /*vsi=*/0, &gport, &encap_id,
                                      /*port_attr_1=*/0, /*port_attr_2=*/0, /*port_attr_3=*/0, /*port_attr_4=*/0,
                                      /*port_attr_5=*/0);
  if (rc < 0) {
    TRACE(VOG_IPMCTXINTF_ERROR__, "LIF not created", intf->trans_id, npu, gport, rc, rc);
    return code_of(rc);
  }
  intf->gport_id_lif_mc.set(gport);
  intf->encap_id.set(encap_id);

  if (intf->is_subif != 0) {
    if (const tuk_gulvatno failure = follow_sub_interface(*intf, npu)) return failure;
  }
  if (is_gen2(npu)) {
    uint32_t index = 0;
    rc = dnx_multicast_encap_extension_add(intf->trans_id, npu, intf->rif, encap_id, /*flags=*/0, &index);
    if (rc >= 0) intf->ppmc_index.set(index);
  }
  return code_of(rc);
}

// An extension or LIF that the NPU no longer holds is gone: a delete repeated after a failure meets what its first run
// took away, and a create that stopped on this NPU may have made the LIF without its extension, or neither. Answering
// "not found" there would end the walk, and the framework would drop the object with the LIFs still in the hardware.
// An object that never got its LIF gport, whose create failed at its first NPU, has nothing to delete: gport 0 would
// name another object's LIF 0.
tuk_gulvatno srv_ipmctxintf_npu_lif_delete(srv_ipmctxintf_t intf, uint32_t npu) {
  if (!intf->gport_id_lif_mc.is_set()) return result_ok;
  if (is_gen2(/*npu=*/0)) {
    if (const int rc = bcm_multicast_encap_extension_destroy(npu, /*flags=*/0, intf->ppmc_index); rc < 0) {
      TRACE(VOG_IPMCTXINTF_ERROR__, "extension not destroyed", intf->trans_id, npu, intf->ppmc_index, rc);
      if (rc != BCM_E_NOT_FOUND) return code_of(rc);
    }
  }
  const int rc = dnx_ipmc_encap_delete(npu, intf->trans_id, intf->gport_id_lif_mc);
  if (rc < 0) TRACE(VOG_IPMCTXINTF_ERROR__, "LIF not deleted", intf->trans_id, npu, intf->gport_id_lif_mc, rc);
  return rc == BCM_E_NOT_FOUND ? result_ok : code_of(rc);
}

tuk_gulvatno srv_ipmctxintf_create(srv_ipmctxintf_t intf) {
  const NpuSet npus = npus_of(intf->npu_mask);
  TRACE(VOG_IPMCTXINTF_EVENT__, "create", intf->trans_id, intf->npu_mask, npus.mask(), intf->intf, intf->ipmc_vrf,
        intf->fgid);
  TRACE(VOG_IPMCTXINTF_EVENT__, "LIFs of the create", intf->trans_id, intf->proto, intf->gport_id_lif_mc_grid,
        intf->gport_id_lif_l2, intf->rif);
  trace_addresses(*intf);

  // A retry makes every NPU's LIF again, as the create does, so it first takes away what the failed create left:
  // the LIFs of the NPUs before the one that failed would otherwise answer "exists" to every retry.
  if (is_retry(intf)) {
    for (const uint32_t npu : npus) {
      if (const tuk_gulvatno rc = srv_ipmctxintf_npu_lif_delete(intf, npu)) return rc;
    }
  }
  for (const uint32_t npu : npus) {
    if (const tuk_gulvatno rc = srv_ipmctxintf_npu_lif_create(intf, npu)) return rc;
  }
  tuk_srv_l3intfmctxstats_cre_del_upd(intf, /*add=*/1);
  for (const uint32_t npu : npus) {
    if (const tuk_gulvatno rc = bind_egress_inlif(*intf, npu)) return rc;
  }
  return result_ok;
}

tuk_gulvatno srv_ipmctxintf_update(vog_srv_update_context_t* ctx) {
  const srv_ipmctxintf_t old = vog_srv_base_to_ipmctxintf(ctx->old_obj);
  const srv_ipmctxintf_t intf = vog_srv_base_to_ipmctxintf(ctx->new_obj);
  TRACE(VOG_IPMCTXINTF_EVENT__, "update", intf->trans_id, old->npu_mask, intf->npu_mask, intf->intf, intf->ipmc_vrf,
        intf->fgid);
  TRACE(VOG_IPMCTXINTF_EVENT__, "LIFs of the update", intf->trans_id, intf->proto, intf->gport_id_lif_mc,
        intf->gport_id_lif_l2);
  trace_addresses(*intf);

  for (const uint32_t npu : npus_of(old->npu_mask ^ intf->npu_mask)) {
    if (const tuk_gulvatno rc = move_on_npu(intf, npu, npus_of(intf->npu_mask).contains(npu))) return rc;
  }
  return result_ok;
}

tuk_gulvatno srv_ipmctxintf_delete(srv_ipmctxintf_t intf) {
  const NpuSet npus = npus_of(intf->npu_mask);
  TRACE(VOG_IPMCTXINTF_EVENT__, "delete", intf->trans_id, intf->npu_mask, npus.mask(), intf->intf, intf->ipmc_vrf,
        intf->fgid);
  TRACE(VOG_IPMCTXINTF_EVENT__, "LIF of the delete", intf->trans_id, intf->proto, intf->gport_id_lif_mc);
  trace_addresses(*intf);

  tuk_srv_l3intfmctxstats_cre_del_upd(intf, /*add=*/0);
  for (const uint32_t npu : npus) {
    if (const tuk_gulvatno rc = srv_ipmctxintf_npu_lif_delete(intf, npu)) {
      TRACE(VOG_IPMCTXINTF_EVENT__, "delete stopped", intf->trans_id, npu, npus.mask());
      return rc;
    }
  }
  return result_ok;
}

GETS_SUCCEED(ipmctxintf)
