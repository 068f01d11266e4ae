// The egress L3 QoS map of a main interface, handed on to its sub-interfaces and their MPLS next hops.
#include "common/objects.h"
#include "common/trace.h"
#include "interfaces/extlif.h"
#include "interfaces/l3intf_server.h"
#include "mpls/mplsnh_qos.h"
#include "services/config.h"

// Brings a main interface's egress QoS settings to its sub-interfaces, one NPU at a time, by way
// of their ext-LIF records. It works in both directions: a sub-interface that is being programmed
// pulls the map from its parent, and a walk offers interfaces one by one so that a changed map
// reaches the children and the MPLS next hops. The walk's context carries the map, and its RIF is
// overwritten for each interface that matches.
void srv_l3intf_sub_intf_egress_map_copy(srv_l3intf_t intf, uint32_t npu) {
  if (!zantrel_config_get_is_egr_rw_supp() || intf->parent_intf == 0) return;
  const KeyObject<srv_extlif_st> parent({.ifhandle = intf->parent_intf, .npu_id = npu});
  if (const tuk_gulvatno rc = tuk_srv_extlif_get(parent)) {
    TRACE(VOG_L3INTF_ERROR__, "parent has no ext-LIF", intf->trans_id, npu, intf->parent_intf, rc);
    return;
  }
  if (parent->eg_l3_map_id == 0 || !has_l3_map(parent->map_type)) return;

  const KeyObject<srv_extlif_st> own({.ifhandle = intf->ifh, .npu_id = npu});
  if (own != nullptr) {
    // The record is not read first, so the update gets just the key and the three fields set here.
    own->rif.set(intf->l3a_intf_id);
    own->eg_l3_map_id.set(parent->eg_l3_map_id);
    own->map_type.set(parent->map_type);
  }
  if (const tuk_gulvatno rc = tuk_srv_extlif_update(own)) {
    TRACE(VOG_L3INTF_ERROR__, "egress map not copied", intf->trans_id, npu, intf->ifh, rc);
  }
}

// Sets is_sub even when the lookup fails: the caller then gets 0 along with the error.
tuk_gulvatno srv_extlif_l3intf_check_sub(uint32_t ifhandle, uint32_t* is_sub) {
  const KeyObject<srv_l3intf_st> intf({.ifh = ifhandle});
  const tuk_gulvatno rc = tuk_srv_l3intf_get(intf);
  *is_sub = rc == result_ok && intf->parent_intf != 0 ? 1 : 0;
  return rc;
}

tuk_gulvatno srv_extlif_l3intf_egress_sub_intf_update(srv_l3intf_t intf, extlif_egr_qmap_ctx_t* ctx) {
  if (intf == nullptr || ctx == nullptr) {
    TRACE(VOG_L3INTF_ERROR__, "egress map walk without an object or a context");
    return result_ok;
  }
  // With a context handle of 5, interface 5 and those whose parent is 5 go on; others answer
  // success untouched.
  if (intf->ifh != ctx->ifh && intf->parent_intf != ctx->ifh) return result_ok;
  // Has to be set first, since the next call sees only the context.
  ctx->rif = intf->l3a_intf_id;
  hand_egress_map_to_mpls_next_hops(*ctx);
  if (intf->ifh == ctx->ifh) return result_ok;

  const KeyObject<srv_extlif_st> extlif({.ifhandle = intf->ifh, .npu_id = ctx->npu});
  if (const tuk_gulvatno rc = tuk_srv_extlif_get(extlif)) {
    return FAILURE(rc, VOG_L3INTF_ERROR__, "sub-interface has no ext-LIF", ctx->trans, ctx->npu, intf->ifh);
  }
  extlif->rif.set(ctx->rif);
  extlif->qosprofile_refkey.set(ctx->qosprofile_refkey);
  // Map id 0 stands for no map, so the profile key just copied is cleared again.
  if (ctx->map_id == 0) extlif->qosprofile_refkey.clear();
  extlif->map_type.set(ctx->map_type);
  extlif->extlif_qos_egress_update_op.set(extlif_egress_op_inherited);
  const tuk_gulvatno rc = tuk_srv_extlif_update(extlif);
  TRACE(rc == result_ok ? VOG_L3INTF_EVENT__ : VOG_L3INTF_ERROR__, "egress map noted", ctx->trans, ctx->npu, intf->ifh,
        rc);
  return rc;
}
