// Writes an ext-LIF's attributes to its LIF, and hands its QoS on to sub-interfaces and MPLS next hops.
#include "common/npu.h"
#include "interfaces/extlif_internal.h"
#include "interfaces/l2intf_qos.h"
#include "interfaces/l3intf_server.h"
#include "mpls/mplsnh_qos.h"
#include "qos/qosprofile_lookup.h"
#include "routing/ipmctxintf_server.h"
#include "sdk/lif.h"
#include "tables/l2intf.h"

namespace {

// Interface types that are, or are on, a bundle.
constexpr bool is_bundled(uint32_t intf_type) {
  return intf_type == 2 || intf_type == 4 || intf_type == 8 || intf_type == 11;
}

// A failed write to the hardware holds over what comes after it; a failed lookup only until the next result.
struct Outcome {
  FirstFailure write;
  tuk_gulvatno lookup = result_ok;
};

// A policer reaches the LIF only together with a QoS id, and then under its own set flag. The
// egress id is independent of both.
void copy_qos(const srv_extlif_st& extlif, extlif_info_t& info) {
  if (extlif.qos_id.is_set()) {
    EXTLIF_INFO_SET(info, qos_id, extlif.qos_id, true);
    EXTLIF_INFO_SET(info, policer, extlif.policer, extlif.policer.is_set());
  }
  if (extlif.qos_id_egress.is_set()) EXTLIF_INFO_SET(info, qos_id_egress, extlif.qos_id_egress, true);
}

// Asks whether the fields are set, not whether they are non-zero: a QoS id set to 0 is a
// withdrawal that sub-interfaces must hear of as well.
bool has_qos(const srv_extlif_st& extlif) { return extlif.qos_id.is_set() || extlif.qos_id_egress.is_set(); }

// False when no attribute is set.
bool collect_attributes(const srv_extlif_st& extlif, extlif_info_t& info) {
  bool any = has_qos(extlif);
  // Narrows the field to the width of the SDK's member and raises its set word. An unset field
  // leaves the word down and does not count towards the result.
  const auto copy = [&]<class Value>(const auto& field, Value& value, uint32_t& set_word) {
    if (!field.is_set()) return;
    value = static_cast<Value>(field.get());
    set_word = 1;
    any = true;
  };
  // The second generation keeps the ingress ACL ids in the wide data.
  if (!is_gen2(extlif.npu_id)) {
    copy(extlif.ipv4_acl_id, info.ipv4_acl_id, info.ipv4_acl_id_set);
    copy(extlif.ipv6_acl_id, info.ipv6_acl_id, info.ipv6_acl_id_set);
  }
  copy(extlif.ipv4_egr_acl_id, info.ipv4_egr_acl_id, info.ipv4_egr_acl_id_set);
  copy(extlif.ipv6_egr_acl_id, info.ipv6_egr_acl_id, info.ipv6_egr_acl_id_set);
  copy_qos(extlif, info);
  copy(extlif.l2_rewrite_inner_vlan, info.l2_rewrite_inner_vlan, info.l2_rewrite_inner_vlan_set);
  copy(extlif.l2_acl_id, info.l2_acl_id, info.l2_acl_id_set);
  copy(extlif.stats_id, info.stats_id, info.stats_id_set);
  copy(extlif.lif_attr_20, info.lif_attr_20, info.lif_attr_20_set);
  copy(extlif.lif_attr_21, info.lif_attr_21, info.lif_attr_21_set);
  copy(extlif.lif_attr_22, info.lif_attr_22, info.lif_attr_22_set);
  copy(extlif.v4_flowspec, info.v4_flowspec, info.v4_flowspec_set);
  copy(extlif.v6_flowspec, info.v6_flowspec, info.v6_flowspec_set);
  return any;
}

void trace_attributes(const srv_extlif_st& extlif, const extlif_info_t& info) {
  TRACE(VOG_EXTLIF_VERBOSE__, "ACL ids", extlif.trans_id, extlif.ifhandle, info.ipv4_acl_id, info.ipv6_acl_id,
        info.ipv4_egr_acl_id, info.ipv6_egr_acl_id, info.l2_acl_id);
  TRACE(VOG_EXTLIF_VERBOSE__, "QoS", extlif.trans_id, extlif.ifhandle, info.qos_id, info.qos_id_egress, info.policer);
  TRACE(VOG_EXTLIF_VERBOSE__, "other attributes", extlif.trans_id, extlif.ifhandle, info.l2_rewrite_inner_vlan,
        info.stats_id, info.v4_flowspec, info.v6_flowspec);
}

void note_ingress_qos(srv_extlif_st& extlif) {
  // Either value is enough. This is noted before the hardware write, so it holds even when that
  // write fails.
  extlif.qos_configured.set(extlif.qos_id != 0 || extlif.policer != 0);
  if (extlif.policer == 0) {
    dnxsdk_is_intf_in_etm_mode(extlif.ifhandle, extlif.intf_type, extlif.parent_intf, is_bundled(extlif.intf_type));
  }
}

// A sub-interface takes from its parent the QoS that it lacks.
tuk_gulvatno inherit_missing_qos(const srv_extlif_st& extlif) {
  if (extlif.policer == 0 && extlif.qos_id == 0) {
    const tuk_gulvatno rc = srv_extlif_l2intf_inherit_sub(extlif.ifhandle, extlif.npu_id, /*ingress=*/1, /*egress=*/0);
    if (rc != result_ok) return rc;
  }
  if (extlif.qos_id_egress != 0) return result_ok;
  return srv_extlif_l2intf_inherit_sub(extlif.ifhandle, extlif.npu_id, /*ingress=*/0, /*egress=*/1);
}

tuk_gulvatno propagate_qos(const srv_extlif_st& extlif) {
  const bool is_sub = srv_extlif_l2intf_check_sub(extlif.ifhandle) != 0;
  if (is_sub) {
    // A sub-interface settles its own QoS first; when that fails nothing is handed further.
    if (const tuk_gulvatno rc = inherit_missing_qos(extlif)) return rc;
  }
  // The walk runs on request, or without one when an interface that is no sub-interface has its
  // egress id set. An ingress change on a main interface alone starts no walk, so its writer must
  // set walk_sub_intfs for sub-interfaces to follow.
  if (extlif.walk_sub_intfs != 0 || (!is_sub && extlif.qos_id_egress.is_set())) {
    extlif_sub_intf_ctx_t ctx{.trans = extlif.trans_id,
                              .npu = extlif.npu_id,
                              .parent_ifh = extlif.ifhandle,
                              .ingress_qos_set = extlif.qos_id.is_set(),
                              .egress_qos_set = extlif.qos_id_egress.is_set()};
    // The sub-interfaces take each of the three values that is set, the policer also without an ingress QoS id.
    EXTLIF_INFO_SET(ctx.info, qos_id, extlif.qos_id, extlif.qos_id.is_set());
    EXTLIF_INFO_SET(ctx.info, qos_id_egress, extlif.qos_id_egress, extlif.qos_id_egress.is_set());
    EXTLIF_INFO_SET(ctx.info, policer, extlif.policer, extlif.policer.is_set());
    tuk_core_l2intf_iterator(srv_extlif_l2intf_sub_intf_update, &ctx);
  }
  return result_ok;
}

// Only a failure that ends the programming is answered.
tuk_gulvatno write_attributes(srv_extlif_st& extlif, Outcome& outcome) {
  extlif_info_t info;
  const bool any = collect_attributes(extlif, info);
  // Comes ahead of the return for an empty set, and uses the stored fields, not the copy for the
  // SDK.
  if (extlif.qos_id.is_set()) note_ingress_qos(extlif);
  trace_attributes(extlif, info);
  if (!any) return result_ok;

  if (const int rc = dnxsdk_prog_extlif_info(extlif.trans_id, extlif.npu_id, &info, extlif.lif, extlif.ifhandle,
                                             extlif.ifh_type)) {
    TRACE(VOG_EXTLIF_ERROR__, "attributes not written", extlif.trans_id, extlif.npu_id, extlif.ifhandle);
    // Noted and not returned, so that dnxsdk_prog_extlif still goes on to the egress maps and
    // answers this failure at its end. The QoS is not handed on in that case.
    outcome.write.note(rc);
    return result_ok;
  }
  if (has_qos(extlif)) {
    // Runs after the LIF took the values, so that sub-interfaces are not given QoS which their
    // parent failed to get.
    if (const tuk_gulvatno rc = propagate_qos(extlif)) return rc;
  }
  TRACE(VOG_EXTLIF_EVENT__, "attributes written", extlif.trans_id, extlif.npu_id, extlif.ifhandle);
  return result_ok;
}

// Fills what the L2 and L3 walks have in common. The RIF and the profile key are added by
// program_l3_map, the only one of the two that sets them.
extlif_egr_qmap_ctx_t map_walk(const srv_extlif_st& extlif, uint32_t map_id) {
  return {.trans = extlif.trans_id,
          .npu = extlif.npu_id,
          .ifh = extlif.ifhandle,
          .map_type = extlif.map_type,
          .map_id = map_id};
}

// Used when the map belongs to this interface and not to a main interface's sub-interfaces.
// Without an L2 object there is no LIF to choose, and this failure ends the whole programming.
tuk_gulvatno attach_l2_map_to_own_lifs(const srv_extlif_st& extlif, Outcome& outcome) {
  const KeyObject<srv_l2intf_st> l2intf({.intf = extlif.ifhandle});
  if (const tuk_gulvatno rc = tuk_srv_l2intf_get(l2intf)) {
    return FAILURE(rc, VOG_EXTLIF_ERROR__, "no L2 interface for the egress map", extlif.trans_id, extlif.npu_id,
                   extlif.ifhandle);
  }
  const auto attach = [&](uint32_t gport) {
    return dnxsdk_l2_intf_map_attach(extlif.npu_id, gport, extlif.eg_l2_map_id, extlif.trans_id, extlif.map_type);
  };
  const uint32_t esem_gport = l2intf->esem_gport[extlif.npu_id];
  // The NPU's ESEM gport takes precedence; the ext-LIF's own LIF is used where that is 0. This
  // attachment is the one whose result counts: those for the v4 and v6 gports below are tried and
  // their answers dropped.
  outcome.write.note(attach(esem_gport != 0 ? esem_gport : extlif.lif.get()));
  // The map has been attached by now, so a profile lookup that failed earlier is no longer
  // reported.
  outcome.lookup = result_ok;
  if (l2intf->gport_id_lif_v4uc.is_set()) attach(l2intf->gport_id_lif_v4uc);
  if (l2intf->gport_id_lif_v6uc.is_set()) attach(l2intf->gport_id_lif_v6uc);
  srv_ipmctxintf_local_lif_qos_update(extlif.trans_id, extlif.ifhandle, extlif.eg_l2_map_id, extlif.map_type,
                                      extlif.npu_id);
  return result_ok;
}

tuk_gulvatno program_l2_map(srv_extlif_st& extlif, Outcome& outcome) {
  // After an NPU has been replaced, the map id is known only to the policy's profile.
  if (zantrel_config_get_is_npu_oir_allowed() && extlif.eg_l2_map_id == 0 && extlif.egr_policy_lookup != 0) {
    // On failure the id stays 0 and the programming goes on with it; the failure is kept in the
    // outcome as a lookup's.
    const PolicyL2Map map = l2_map_of_policy(extlif.npu_id, extlif.egr_policymap_name->c_str());
    if (map.rc == result_ok) extlif.eg_l2_map_id.set(map.id);
    outcome.lookup = map.rc;
  }
  // A main interface has its map carried to the sub-interfaces instead of its own LIF, and that
  // only where egress rewriting is supported; elsewhere nothing is done and the answer is success.
  if (extlif.is_eg_main == 0) return attach_l2_map_to_own_lifs(extlif, outcome);
  if (zantrel_config_get_is_egr_rw_supp()) {
    extlif_egr_qmap_ctx_t ctx = map_walk(extlif, extlif.eg_l2_map_id);
    tuk_core_l2intf_iterator(srv_extlif_l2intf_egress_sub_intf_update, &ctx);
  }
  return result_ok;
}

void program_l3_map(srv_extlif_st& extlif, Outcome& outcome) {
  const bool centralized = zantrel_config_get_is_platform_centralized();
  // A process-wide switch, set before the walks below and left at this value afterwards.
  G_dnxsdk_program_global_encap = centralized ? 0 : 1;
  // Has to precede the context, which copies the RIF. It is looked up only for an interface's own
  // map on a centralized platform, and only while still 0.
  if (extlif.is_eg_main == 0 && centralized && extlif.rif == 0) outcome.lookup = fetch_rif(extlif);

  extlif_egr_qmap_ctx_t ctx = map_walk(extlif, extlif.eg_l3_map_id);
  ctx.rif = extlif.rif;
  ctx.qosprofile_refkey = extlif.qosprofile_refkey;
  // A main interface visits each L3 interface object, and the callback gets the context to work
  // from. Otherwise the map goes to the MPLS next hops.
  if (extlif.is_eg_main != 0) {
    walk_objects<srv_l3intf_st>(
        [&](srv_l3intf_t intf) { return srv_extlif_l3intf_egress_sub_intf_update(intf, &ctx); });
  } else {
    hand_egress_map_to_mpls_next_hops(ctx);
  }
}

}  // namespace

tuk_gulvatno fetch_rif(srv_extlif_st& extlif) {
  const KeyObject<srv_l3intf_st> intf({.ifh = extlif.ifhandle});
  if (intf == nullptr) TRACE(VOG_L3INTF_ERROR__, "no memory for an L3 interface key", extlif.trans_id, extlif.ifhandle);
  const tuk_gulvatno rc = tuk_srv_l3intf_get(intf);
  // Stored on success only, so a failed lookup leaves the previous RIF in place.
  if (rc == result_ok) extlif.rif.set(intf->l3a_intf_id);
  return rc;
}

// The LIF's attributes go first, then the L2 map, then the L3 map. Null and the inherited-map
// operation are successes without any programming.
tuk_gulvatno dnxsdk_prog_extlif(srv_extlif_t extlif) {
  if (extlif == nullptr || extlif->extlif_qos_egress_update_op == extlif_egress_op_inherited) return result_ok;

  Outcome outcome;
  if (const tuk_gulvatno rc = write_attributes(*extlif, outcome)) return rc;
  if (extlif->extlif_qos_egress_update_op != 0) {
    // Map type 3 programs the L2 map, 4 the L3 map and 5 both. With an update operation of 0
    // neither is touched, even if map ids are set.
    if (extlif->eg_l2_map_id.is_set() && extlif->is_eg_main.is_set() && extlif->map_type != egress_map_l3) {
      if (const tuk_gulvatno rc = program_l2_map(*extlif, outcome)) return rc;
    }
    if (extlif->eg_l3_map_id.is_set() && has_l3_map(extlif->map_type)) program_l3_map(*extlif, outcome);
  }
  // Noted last, so that a failed hardware write is the answer if there are both.
  outcome.write.note(outcome.lookup);
  return outcome.write;
}
