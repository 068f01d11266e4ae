// An L2 sub-interface takes its QoS ids, policer and egress map from its parent's ext-LIF, unless it has its own.
#include "interfaces/l2intf_qos.h"

#include "common/objects.h"
#include "interfaces/extlif.h"
#include "interfaces/l2intf.h"
#include "routing/ipmctxintf_server.h"
#include "tables/qosprofile.h"

using namespace l2;

namespace {

using ExtLif = KeyObject<srv_extlif_st>;

struct EgressMap {
  uint32_t id = 0;
  uint32_t type = 0;
};

bool has_parent(srv_l2intf_t l2intf) { return l2intf != nullptr && l2intf->parent_intf != 0; }

bool find(const ExtLif& extlif, srv_l2intf_t l2intf, TracePoint point = VOG_L2INTF_ERROR__) {
  const tuk_gulvatno rc = tuk_srv_extlif_get(extlif);
  if (rc != result_ok) TRACE(point, "ext-LIF not found", l2intf->trans_id, l2intf->intf, l2intf->parent_intf, rc);
  return rc == result_ok;
}

int attach(uint32_t trans, uint32_t npu, uint32_t gport, EgressMap map) {
  const int rc = dnxsdk_l2_intf_map_attach(npu, gport, map.id, trans, map.type);
  TRACE(rc == BCM_E_NONE ? VOG_L2INTF_EVENT__ : VOG_L2INTF_ERROR__, "egress map attach", trans, npu, gport, map.id,
        map.type, rc);
  return rc;
}

EgressMap egress_map_for(srv_l2intf_t l2intf, uint32_t npu, srv_extlif_t own, srv_extlif_t parent) {
  EgressMap map;
  for (const srv_extlif_t extlif : {parent, own}) {
    if (map.id == 0 && has_l2_map(extlif->map_type) && extlif->eg_l2_map_id != 0) {
      map = {.id = extlif->eg_l2_map_id, .type = extlif->map_type};
    }
  }
  TRACE(VOG_L2INTF_EVENT__, "egress map chosen", l2intf->trans_id, npu, l2intf->intf, map.id, map.type);
  if (map.id != 0 || !has_l2_map(parent->map_type) || !zantrel_config_get_is_npu_oir_allowed()) return map;

  // An NPU that was inserted later has the parent's policy, but not yet its map id.
  const KeyObject<srv_qosprofile_st> profile({.npu_id = npu, .policy_name = parent->egr_policymap_name->c_str()});
  if (profile == nullptr) TRACE(VOG_QOSPROFILE_ERROR__, "no memory for a key", l2intf->trans_id, npu, l2intf->intf);
  if (tuk_srv_qosprofile_get(profile) != result_ok) return map;
  return {.id = profile->map_id_3, .type = parent->map_type};
}

}  // namespace

uint32_t srv_extlif_l2intf_check_sub(uint32_t ifh) {
  const KeyObject<srv_l2intf_st> l2intf({.intf = ifh});
  return tuk_srv_l2intf_get(l2intf) == result_ok && has_parent(l2intf) ? 1 : 0;
}

tuk_gulvatno srv_extlif_l2intf_inherit_sub(uint32_t ifh, uint32_t npu, uint32_t ingress, uint32_t egress) {
  const KeyObject<srv_l2intf_st> l2intf({.intf = ifh});
  if (const tuk_gulvatno rc = tuk_srv_l2intf_get(l2intf)) {
    return FAILURE(rc, VOG_L2INTF_ERROR__, "sub-interface not found", ifh, npu);
  }
  srv_l2intf_sub_extlif_info_program(l2intf, npu, ingress, egress);
  return result_ok;
}

void srv_l2intf_sub_extlif_info_program(srv_l2intf_t l2intf, uint32_t npu, uint32_t ingress, uint32_t egress) {
  if (!has_parent(l2intf)) return;
  const ExtLif parent({.ifhandle = l2intf->parent_intf, .npu_id = npu});
  if (!find(parent, l2intf)) return;
  TRACE(VOG_L2INTF_EVENT__, "parent's QoS", parent->qos_id, parent->policer, parent->qos_id_egress);
  if (parent->qos_id == 0 && parent->qos_id_egress == 0) return;

  extlif_info_t info;
  EXTLIF_INFO_SET(info, qos_id, parent->qos_id, ingress);
  EXTLIF_INFO_SET(info, policer, parent->policer, ingress);
  EXTLIF_INFO_SET(info, qos_id_egress, parent->qos_id_egress, egress);
  const int rc =
      dnxsdk_prog_extlif_info(l2intf->trans_id, npu, &info, l2intf->gport_id_lif, l2intf->intf, l2intf->intf_type);
  TRACE(rc == BCM_E_NONE ? VOG_L2INTF_EVENT__ : VOG_L2INTF_ERROR__, "parent's QoS programmed", l2intf->trans_id, npu,
        l2intf->intf, rc);
}

void program_sub_interface_qos(srv_l2intf_t l2intf, uint32_t npu) {
  const ExtLif own({.ifhandle = l2intf->intf, .npu_id = npu});
  if (!find(own, l2intf)) return;
  const bool has_ingress = own->qos_id != 0;
  const bool has_egress = own->qos_id_egress != 0;
  if (!has_ingress && !has_egress) {
    srv_l2intf_sub_extlif_info_program(l2intf, npu, /*ingress=*/1, /*egress=*/1);
    return;
  }
  extlif_sub_intf_ctx_t ctx{.trans = l2intf->trans_id,
                            .npu = npu,
                            .parent_ifh = l2intf->parent_intf,
                            .child_ifh = l2intf->intf,
                            .ingress_qos_set = has_ingress,
                            .egress_qos_set = has_egress};
  EXTLIF_INFO_SET(ctx.info, qos_id, own->qos_id, has_ingress);
  EXTLIF_INFO_SET(ctx.info, policer, own->policer, has_ingress);
  const int rc = dnxsdk_extlif_l2intf_sub_intf_update(&ctx, l2intf->intf_type);
  TRACE(rc == BCM_E_NONE ? VOG_L2INTF_EVENT__ : VOG_L2INTF_ERROR__, "own QoS programmed", l2intf->trans_id, npu,
        l2intf->intf, rc);
}

tuk_gulvatno srv_extlif_l2intf_sub_intf_update(vog_base_t entry, void* context) {
  const srv_l2intf_t l2intf = object_as<srv_l2intf_st>(entry);
  auto* ctx = static_cast<extlif_sub_intf_ctx_t*>(context);
  if (l2intf == nullptr || ctx == nullptr) {
    TRACE(VOG_L2INTF_ERROR__, "QoS walk without object or context");
    return result_ok;
  }
  if (l2intf->parent_intf != ctx->parent_ifh) return result_ok;
  TRACE(VOG_L2INTF_EVENT__, "follows its parent's QoS", ctx->trans, ctx->npu, ctx->parent_ifh, l2intf->intf);
  ctx->child_ifh = l2intf->intf;
  return dnxsdk_extlif_l2intf_sub_intf_update(ctx, l2intf->intf_type);
}

tuk_gulvatno srv_extlif_l2intf_egress_sub_intf_update(vog_base_t entry, void* context) {
  const srv_l2intf_t l2intf = object_as<srv_l2intf_st>(entry);
  const auto* ctx = static_cast<const extlif_egr_qmap_ctx_t*>(context);
  if (l2intf == nullptr || ctx == nullptr) {
    TRACE(VOG_L2INTF_ERROR__, "egress map walk without object or context");
    return result_ok;
  }
  if (l2intf->parent_intf != ctx->ifh) return result_ok;
  TRACE(VOG_L2INTF_EVENT__, "follows its parent's egress map", ctx->trans, ctx->npu, ctx->ifh, l2intf->intf);
  if (l2intf->l2_intf_type == unmapped_type) return result_ok;

  const int rc =
      attach(ctx->trans, ctx->npu, main_egress_gport(l2intf, ctx->npu), {.id = ctx->map_id, .type = ctx->map_type});
  srv_l2intf_inherit_bvi_intf(l2intf, ctx->npu, ctx->map_id, ctx->map_type, ctx->trans);
  srv_ipmctxintf_local_lif_qos_update(ctx->trans, l2intf->intf, ctx->map_id, ctx->map_type, ctx->npu);
  return rc;
}

void srv_l2intf_inherit_bvi_intf(srv_l2intf_t l2intf, uint32_t npu, uint32_t map_id, uint32_t map_type,
                                 uint32_t trans) {
  if (!has_parent(l2intf)) return;
  for (const Service& service : {ipv4_service, ipv6_service}) {
    const vog::Field<uint32_t>& gport = l2intf->*service.gport;
    if (gport.is_set()) attach(trans, npu, gport, {.id = map_id, .type = map_type});
  }
}

void inherit_unicast_maps(srv_l2intf_t l2intf, uint32_t npu) {
  const ExtLif parent({.ifhandle = l2intf->parent_intf, .npu_id = npu});
  EgressMap map;
  if (find(parent, l2intf, VOG_QOSPROFILE_ERROR__)) map = {.id = parent->eg_l2_map_id, .type = parent->map_type};
  srv_l2intf_inherit_bvi_intf(l2intf, npu, map.id, map.type, l2intf->trans_id);
}

void srv_l2intf_inherit_egr_qmap(srv_l2intf_t l2intf, uint32_t npu, uint32_t use_gport, uint32_t gport) {
  if (!has_parent(l2intf)) return;
  const ExtLif own({.ifhandle = l2intf->intf, .npu_id = npu});
  const ExtLif parent({.ifhandle = l2intf->parent_intf, .npu_id = npu});
  if (!find(own, l2intf) || !find(parent, l2intf)) return;

  const EgressMap map = egress_map_for(l2intf, npu, own, parent);
  if (map.id == 0 || l2intf->l2_intf_type == unmapped_type) return;
  attach(l2intf->trans_id, npu, use_gport != 0 ? gport : main_egress_gport(l2intf, npu), map);
  if (use_gport == 0) srv_ipmctxintf_local_lif_qos_update(l2intf->trans_id, l2intf->intf, map.id, map.type, npu);
}

tuk_gulvatno srv_l2intf_extlif_qos_map_info_update(uint32_t npu, uint32_t ifh, uint32_t update_op,
                                                   uint32_t cascade_entry, qosprofile_refkey_t refkey) {
  const KeyObject<srv_l2intf_st> l2intf({.intf = ifh});
  if (l2intf == nullptr) return result_no_memory;
  l2intf->l2_intf_update_op.set(update_op);
  if (changes(l2intf, Change::policer_cascade)) l2intf->policer_cascade_entry.set(cascade_entry);
  if (changes(l2intf, Change::qos_map)) {
    l2intf->npu_id.set(npu);
    if (*refkey.policy_name.c_str() != '\0') {
      l2intf->qosprofile_refkey.set(refkey);
    } else {
      l2intf->qosprofile_id.set(0);
    }
  }
  return tuk_srv_l2intf_update(l2intf);
}
