// Bridge flood lists: one remote tunnel of a bridge in the bridge's flood group on each NPU, reached through a recycle
// port. The tunnel is an MPLS tunnel, an E-tree tunnel of the first generation, or an SRv6 ELAN encapsulation pair.

#include "common/callbacks.h"
#include "common/gport.h"
#include "common/npu.h"
#include "common/trace.h"
#include "sdk/flood_list.h"
#include "sdk/lif.h"
#include "sdk/resource_stats.h"
#include "tables/l2bridgeolist.h"

namespace {

constexpr uint32_t flood_tunnel_encap_purpose = 8;
constexpr uint32_t mpls_label_count = 2;
constexpr uint32_t srv6_encap_kind = 15;
constexpr uint32_t srv6_encap_count = 2;
constexpr uint32_t tunnel_kind = 6;

// Attributes of the SRv6 creates, as the SDK wants them.
constexpr uint32_t srv6_elan_attr = 1;
constexpr uint32_t mpls_srv6_elan_attr_8 = 2;
constexpr uint32_t mpls_srv6_elan_attr_9 = 1;
constexpr uint32_t service_label_bits = 0xFFFF;

// The first generation's tunnel create, with what it takes beyond the descriptor.
constexpr uint32_t tunnel_attr_9 = 1;
constexpr uint32_t tunnel_attr_12 = 1;

// A SID is traced as two numbers, each of its halves in network order.
uint64_t sid_half(const ipv6_bytes_t& sid, size_t half) {
  constexpr size_t half_size = 8;
  uint64_t value = 0;
  for (size_t i = 0; i < half_size; ++i) value = value << 8 | sid[half * half_size + i];
  return value;
}

bool is_etree_root(const srv_l2bridgeolist_st& list) {
  return list.is_mpls != 0 && list.etree_enabled != 0 && list.is_leaf == 0 && list.etree_label != 0;
}

tuk_gulvatno create_srv6(srv_l2bridgeolist_t list, uint32_t npu) {
  const uint32_t trans = list->trans_id;
  const uint32_t encap_id = list->tunnel_id;
  TRACE(VOG_L2BRIDGEOLIST_EVENT__, "SRv6 ELAN encapsulations create", trans, npu, sid_half(list->srv6_sid, 0),
        sid_half(list->srv6_sid, 1), encap_id);
  uint32_t srv6_encap = 0;
  if (const int rc =
          dnxsdk_srv6_elan_encap_create(trans, npu, &list->srv6_sid.get(), list->srv6_param, encap_id + 1, &srv6_encap,
                                        srv6_elan_attr, /*elan_attr_8=*/0, /*elan_attr_9=*/0, /*elan_attr_10=*/0);
      rc < 0) {
    TRACE(VOG_L2BRIDGEOLIST_ERROR__, "SRv6 ELAN encapsulation not created", trans, npu, encap_id + 1, rc);
    return rc;
  }
  if (const int rc = dnxsdk_mpls_srv6_elan_encap_create(
          trans, npu, &list->srv6_sid.get(), list->srv6_param, list->tunnel_param & service_label_bits, encap_id,
          encap_id + 1, mpls_srv6_elan_attr_8, mpls_srv6_elan_attr_9, /*elan_attr_10=*/0, /*elan_attr_11=*/0)) {
    TRACE(VOG_L2BRIDGEOLIST_ERROR__, "MPLS SRv6 ELAN encapsulation not created", trans, npu, encap_id, rc);
    dnxsdk_srv6_elan_encap_delete(trans, npu, encap_id + 1, /*elan_attr=*/0);
    return rc;
  }
  jericho_encap_resource_stats_update(npu, resource_added, BCM_E_NONE, list, srv6_encap_kind, srv6_encap_count);
  if (const int rc = dnxsdk_l2_bridgeolist_add_tunnel_to_fgid(
          trans, npu, list->bridge_ref, list->fgid, flood_tunnel_port_gport, encap_id, /*fg_flag=*/0, /*lif_form=*/0);
      rc < 0) {
    TRACE(VOG_L2BRIDGEOLIST_ERROR__, "SRv6 encapsulation not added to the flood group", trans, npu, encap_id, rc);
    return rc;
  }
  return result_ok;
}

int create_tunnel(srv_l2bridgeolist_t list, uint32_t npu, uint32_t& id) {
  const uint32_t encap = tuk_glif_rsv_encap(flood_tunnel_encap_purpose);
  if (is_gen2(npu)) {
    return dnxsdk_l2_bridgeolist_create_tunnel_j2(list->trans_id, npu, list->label, list->label2, &id,
                                                  &list->tunnel_data.edit(), encap, list->tunnel_param,
                                                  list->create_flag_a, list->create_flag_b);
  }
  if (is_etree_root(*list)) {
    if (list->lif_form != 0) id = plain_lif_of(id);
    return dnxsdk_l2_bridgeolist_create_etree_tunnel(list->trans_id, npu, list->label, list->etree_label,
                                                     list->tunnel_data, &id, &list->tunnel_gport.edit(),
                                                     list->create_flag_b);
  }
  const flood_tunnel_desc_t desc{.label = list->label, .label2 = list->label2};
  return dnxsdk_l2_bridgeolist_create_tunnel(list->trans_id, npu, &desc, mpls_label_count, encap, &id,
                                             &list->tunnel_gport.edit(), list->tunnel_param, tunnel_attr_9,
                                             list->create_flag_a, list->create_flag_b, tunnel_attr_12);
}

tuk_gulvatno create_mpls(srv_l2bridgeolist_t list, uint32_t npu) {
  uint32_t id = list->tunnel_created != 0 ? list->tunnel_id.get() : 0;
  int rc = create_tunnel(list, npu, id);
  if (rc == BCM_E_NONE)
    jericho_encap_tunnels_resource_stats_update(npu, resource_added, rc, list, tunnel_kind, /*count=*/1);
  if (rc >= 0) {
    list->tunnel_gport.set(id);
    list->tunnel_id.set(id);
    list->tunnel_created.set(1);
    list->tunnel_created2.set(1);
    list->lif_form.set(!is_gen2(npu) && is_etree_root(*list) ? 1 : 0);
    rc = dnxsdk_l2_bridgeolist_add_tunnel_to_fgid(list->trans_id, npu, list->bridge_ref, list->fgid,
                                                  flood_tunnel_port_gport, id, list->fg_flag, list->lif_form);
  }
  if (rc < 0) {
    return FAILURE(code_of(rc), VOG_L2BRIDGEOLIST_ERROR__, "tunnel not added to the flood group", list->trans_id, npu,
                   list->peer, list->label, id);
  }
  TRACE(VOG_L2BRIDGEOLIST_EVENT__, "tunnel added to the flood group", list->trans_id, npu, list->peer, list->label, id);
  return result_ok;
}

tuk_gulvatno create_on_npu(srv_l2bridgeolist_t list, uint32_t npu) {
  list->create_flag_a.set(list->is_mpls != 0 && list->etree_enabled != 0 && list->is_leaf != 0);
  if (list->is_srv6 != 0) return create_srv6(list, npu);
  return create_mpls(list, npu);
}

void trace_failure(const srv_l2bridgeolist_st& list, uint32_t npu, int rc) {
  if (rc != BCM_E_NONE) TRACE(VOG_L2BRIDGEOLIST_ERROR__, "tunnel not removed", list.trans_id, npu, list.peer, rc);
}

void delete_on_npu(srv_l2bridgeolist_t list, uint32_t npu) {
  const uint32_t trans = list->trans_id;
  if (list->is_srv6 != 0 && list->tunnel_id != 0) {
    trace_failure(
        *list, npu,
        dnxsdk_l2_bridgeolist_remove_tunnel_from_fgid(trans, npu, list->bridge_ref, list->fgid, flood_tunnel_port_gport,
                                                      list->tunnel_id, /*lif_form=*/0));
    trace_failure(*list, npu, dnxsdk_mpls_srv6_elan_encap_delete(trans, npu, list->tunnel_id, /*elan_attr=*/0));
    const int rc = dnxsdk_srv6_elan_encap_delete(trans, npu, list->tunnel_id + 1, /*elan_attr=*/0);
    trace_failure(*list, npu, rc);
    jericho_encap_resource_stats_update(npu, resource_encap_removed, rc, list, srv6_encap_kind, srv6_encap_count);
    return;
  }
  if (list->is_srv6 != 0 || list->tunnel_gport == 0) return;
  int rc = dnxsdk_l2_bridgeolist_remove_tunnel_from_fgid(trans, npu, list->bridge_ref, list->fgid,
                                                         flood_tunnel_port_gport, list->tunnel_gport, list->lif_form);
  trace_failure(*list, npu, rc);
  if (list->tunnel_created != 0 && list->tunnel_id != 0) {
    rc = dnxsdk_l2_bridgeolist_delete_tunnel(trans, npu, list->tunnel_id, list->lif_form);
    trace_failure(*list, npu, rc);
  }
  list->tunnel_created2.set(0);
  if (rc == BCM_E_NONE)
    jericho_encap_tunnels_resource_stats_update(npu, resource_encap_removed, rc, list, tunnel_kind, /*count=*/1);
}

}  // namespace

tuk_gulvatno srv_l2bridgeolist_create(srv_l2bridgeolist_t list) {
  const uint32_t npu = tuk_core_get_npu_id(list);
  TRACE(VOG_L2BRIDGEOLIST_EVENT__, "flood list tunnel create", list->trans_id, npu, list->bridge_ref, list->fgid,
        list->peer, list->label);
  return create_on_npu(list, npu);
}

tuk_gulvatno srv_l2bridgeolist_delete(srv_l2bridgeolist_t list) {
  delete_on_npu(list, tuk_core_get_npu_id(list));
  return result_ok;
}

// The tunnel is made afresh whatever changed. Its old one is gone by then, so a failure to make the new one fails the
// update, mapped also where the create answers the SDK's own result.
tuk_gulvatno srv_l2bridgeolist_update(vog_srv_update_context_t* ctx) {
  const srv_l2bridgeolist_t list = vog_srv_base_to_l2bridgeolist(ctx->new_obj);
  const uint32_t npu = tuk_core_get_npu_id(list);
  TRACE(VOG_L2BRIDGEOLIST_EVENT__, "flood list tunnel update", list->trans_id, npu, list->peer, list->label);
  const srv_l2bridgeolist_t old = vog_srv_base_to_l2bridgeolist(ctx->old_obj);
  // An NPU that joins the list has no tunnel of it to delete.
  if (!joins_mask(*old, *list)) delete_on_npu(old, npu);
  // An NPU that the list's mask no longer holds keeps no tunnel of it, or its delete would never reach it.
  if (leaves_mask(*old, *list)) return result_ok;
  if (npu == 0 && list->lif_form != 0) {
    list->tunnel_gport.set(plain_lif_of(list->tunnel_gport));
    list->tunnel_id.set(plain_lif_of(list->tunnel_id));
  }
  const auto rc = static_cast<int>(create_on_npu(list, npu));
  return rc < 0 ? code_of(rc) : static_cast<tuk_gulvatno>(rc);
}

GETS_SUCCEED(l2bridgeolist)
