// L2 sub-interfaces (attachment circuits): on each NPU a LIF for each service, with all that surrounds them. The update
// is in l2intf_update.cpp.
#include "interfaces/l2intf_server.h"

#include <cerrno>

#include "common/callbacks.h"
#include "common/fields.h"
#include "common/objects.h"
#include "interfaces/l2intf.h"
#include "routing/ipmctxintf_server.h"
#include "sdk/resource_stats.h"
#include "stats/l2intfstats_builders.h"

using namespace l2;

namespace {

constexpr uint32_t force_default_lif = 2;  // an `l2_port_update_op`

void trace_object(srv_l2intf_t l2intf, TracePoint point) {
  TRACE(point, "sub-interface", l2intf->trans_id, l2intf->intf, l2intf->parent_intf, l2intf->l2_port_id,
        l2intf->gport_id_lif, l2intf->l2_intf_type, l2intf->npu_mask);
}

bool takes_default_lif(srv_l2intf_t l2intf) {
  return l2intf->intf_type == on_bundle && !is_multicast_tx(l2intf) &&
         (l2intf->bdl_dflt_lif_set == 0 || l2intf->l2_intf_type == default_lif_type ||
          l2intf->l2_port_update_op == force_default_lif);
}

int create_lifs(srv_l2intf_t l2intf, uint32_t npu) {
  for (const Service& service : services) {
    if (const int rc = srv_l2intf_npu_lif_create(l2intf, npu, service, /*from_update=*/false)) return rc;
    if (!service.is_wanted_by(l2intf)) continue;
    if (service.is_main()) account_inlif(l2intf, npu, resource_added, BCM_E_NONE);
    account_encap(l2intf, npu, resource_added, BCM_E_NONE);
  }
  if (const int rc = publish_fwd_proto_if_any(l2intf, npu, /*set=*/true)) return rc;
  if (takes_default_lif(l2intf)) srv_l2intf_dflt_lif_update(l2intf, npu, /*set=*/true);
  return BCM_E_NONE;
}

// `failure` is the latest of the whole delete, which the accounts are told too.
void delete_lifs(srv_l2intf_t l2intf, uint32_t npu, int& failure) {
  ServiceResults results{};
  for (size_t i = 0; i < services.size(); ++i) {
    results[i] = srv_l2intf_npu_lif_delete(l2intf, npu, services[i]);
    if (results[i] < 0) {
      failure = results[i];
    } else if (services[i].is_wanted_by(l2intf)) {
      if (services[i].is_main()) account_inlif(l2intf, npu, resource_removed, failure);
      account_encap(l2intf, npu, resource_encap_removed, failure);
    }
  }
  trace_lif_deletes(l2intf, npu, results);
}

void delete_rx_counters(srv_l2intf_t l2intf) {
  if (!is_multicast_tx(l2intf)) tuk_srv_l2intfrxstats_cre_del_upd(l2intf, l2_stats_delete);
}

void delete_on(srv_l2intf_t l2intf, uint32_t npu, int& failure) {
  publish_fwd_proto_if_any(l2intf, npu, /*set=*/false);
  if (l2intf->intf_type == on_bundle &&
      (l2intf->l2_intf_type == default_lif_type || l2intf->l2_intf_type == unmapped_type)) {
    srv_l2intf_dflt_lif_update(l2intf, npu, /*set=*/false);
  }
  delete_lifs(l2intf, npu, failure);
  delete_rx_counters(l2intf);
  if (has_mstag(l2intf)) set_mstag(l2intf, npu, /*mstag=*/0);
}

void delete_first_generation_esem(srv_l2intf_t l2intf, uint32_t npu) {
  if (dnxsdk_l2_fia_is_jer2(npu) || l2intf->vsi == 0 || !is_multicast_tx(l2intf)) return;
  const uint32_t gport = vlan_port_gport(l2intf->gport_id_lif);
  if (const int rc =
          dnxsdk_esem_add_del(l2intf->trans_id, npu, l2intf->l2_port_id, l2intf->vsi, gport, /*add=*/false)) {
    TRACE(VOG_L2INTF_ERROR__, "ESEM entry delete failed", l2intf->trans_id, npu, l2intf->intf, gport, rc);
  }
}

void take_port_values(srv_l2intf_t l2intf) {
  const auto take = [](vog::Field<uint32_t>& own, const vog::Field<uint32_t>& of_port) {
    if (of_port.is_set()) own.set(of_port);
  };
  take(l2intf->port_tpid_1, l2intf->npd_port_tpid_1);
  take(l2intf->port_tpid_2, l2intf->npd_port_tpid_2);
  take(l2intf->intf_type, l2intf->npd_intf_type);
  take(l2intf->l2_port_update_op, l2intf->npd_l2_port_update_op);
  if (l2intf->npd_vlan_domain.is_set()) l2intf->vlan_domain.set(l2intf->npu_id, l2intf->npd_vlan_domain);
}

l2intf_scratchpad_t scratchpad_of(const srv_l2intf_st& l2intf) {
  const uint32_t npu = l2intf.npu_id;
  return {
      .trans_id = l2intf.trans_id,
      .npu_mask = l2intf.npu_mask,
      .intf = l2intf.intf,
      .l2_port_id = l2intf.l2_port_id,
      .sys_port_id = l2intf.sys_port_id,
      .gport_id_lif = l2intf.gport_id_lif,
      .gport_id_lif_v4uc = l2intf.gport_id_lif_v4uc,
      .gport_id_lif_v6uc = l2intf.gport_id_lif_v6uc,
      .gport_id_lif_l2frr = l2intf.gport_id_lif_l2frr,
      .encap_id = l2intf.encap_id,
      .phy_gport_id = l2intf.phy_gport_id,
      .local_outlif = l2intf.local_outlif[npu],
      .local_outlif_v4uc = l2intf.local_outlif_v4uc[npu],
      .local_outlif_v6uc = l2intf.local_outlif_v6uc[npu],
      .local_outlif_l2frr = l2intf.local_outlif_l2frr[npu],
      .npu_id = l2intf.npu_id,
      .core = l2intf.core,
      .vsi = l2intf.vsi,
      .efp_present = l2intf.efp_present,
      .match_encap_list = l2intf.match_encap_list,
      .match_encap_list_inner = l2intf.match_encap_list_inner,
      .is_vlan_range_prgmd = l2intf.is_vlan_range_prgmd,
      .rewrite_info_ingress = l2intf.rewrite_info_ingress,
      .rewrite_info_egress = l2intf.rewrite_info_egress,
      .match_criteria = l2intf.match_criteria,
      .lagport_gport = l2intf.lagport_gport,
      .parent_voq_id = l2intf.parent_voq_id,
      .vlan_domain = l2intf.vlan_domain[npu],
      .netflow_enable = l2intf.netflow_enable,
      .netflow_enabled_intfs = l2intf.netflow_enabled_intfs,
      .netflow_parent_intf_sample_id = l2intf.netflow_parent_intf_sample_id,
      .trap_gport_id = l2intf.trap_gport_id,
      .force_fwd_enable = l2intf.force_fwd_enable,
      .exact_match = l2intf.exact_match,
      .inner_any = l2intf.inner_any,
      .admin_up = l2intf.admin_up,
      .l2_intf_type = l2intf.l2_intf_type,
      .old_npu_mask = l2intf.old_npu_mask,
      .initial_vlan = l2intf.initial_vlan,
      .port_tpid_1 = l2intf.port_tpid_1,
      .port_tpid_2 = l2intf.port_tpid_2,
      .policer_cascade_entry = l2intf.policer_cascade_entry,
      .policer_hw_entry_id = l2intf.policer_hw_entry_id,
      .qosprofile_id = l2intf.qosprofile_id,
      .policer_cascade_entry_is_set = l2intf.policer_cascade_entry.is_set(),
      .policer_hw_entry_id_is_set = l2intf.policer_hw_entry_id.is_set(),
      .qosprofile_id_is_set = l2intf.qosprofile_id.is_set(),
      .parent_intf = l2intf.parent_intf,
      .grid_alloc = l2intf.grid_alloc,
      .sampler_refhdl = l2intf.sampler_refhdl,
      .intf_type = l2intf.intf_type,
      .map_type = l2intf.map_type,
      .l2_port_update_op = l2intf.l2_port_update_op,
      .l2_intf_update_op = l2intf.l2_intf_update_op,
  };
}

}  // namespace

// Nothing is rolled back: the object stays, for a retry or a delete.
tuk_gulvatno srv_l2intf_create(srv_l2intf_t l2intf) {
  prefer_bundle_gport(l2intf);
  trace_object(l2intf, VOG_L2INTF_EVENT__);
  trace_object(l2intf, VOG_L2INTF_VERBOSE__);

  const NpuSet npus = npus_of(l2intf->npu_mask);
  int rc = BCM_E_NONE;
  for (const uint32_t npu : npus) {
    rc = create_lifs(l2intf, npu);
    if (rc != BCM_E_NONE) break;
    if (!l2intf->port_intf.is_set()) return EAGAIN;
    set_dot1x(l2intf, npu, /*enable=*/true);
  }
  if (rc == BCM_E_NONE) {
    l2intf->force_fwd_changed.set(0);
    if (is_multicast_tx(l2intf)) srv_ipmctxintf_local_lif_all_update(l2intf);
  }
  l2intf->old_npu_mask.set(npus.mask());
  for (const uint32_t npu : npus) {
    if (l2intf->join_failed[npu]) forget(l2intf->join_failed, npu);  // a reprogram makes the NPUs of failed joins
  }
  l2intf->create_trans_id.set(l2intf->trans_id);

  const tuk_gulvatno code = tuk_table_bcm_error_to_gulvatno(rc);
  const uint32_t gport = l2intf->gport_id_lif;
  TRACE(code == result_ok ? VOG_L2INTF_EVENT__ : VOG_L2INTF_ERROR__, "create ended", l2intf->trans_id, l2intf->intf,
        gport, plain_lif_of(gport), code);
  return code;
}

// A LIF that could not be deleted is reported on both generations, so that the object stays for a repeated delete: were
// it to go, nothing would delete the LIF again.
tuk_gulvatno srv_l2intf_delete(srv_l2intf_t l2intf) {
  prefer_bundle_gport(l2intf);
  trace_object(l2intf, VOG_L2INTF_EVENT__);

  const NpuSet own = npus_of(l2intf->npu_mask);
  if (own.empty()) delete_rx_counters(l2intf);  // they outlive the NPUs that have left

  // On a ring any NPU of the platform may hold a remote LIF.
  const NpuSet npus = is_on_ring(l2intf) ? NpuSet::whole(npus_below(zantrel_config_get_max_num_npus())) : own;
  int failure = BCM_E_NONE;
  for (const uint32_t npu : npus) {
    if (!own.contains(npu)) {
      srv_l2intf_delete_erp_remote_lif(l2intf, npu);
      continue;
    }
    if (!remove_dot1x(l2intf, npu)) return EAGAIN;
    delete_on(l2intf, npu, failure);
  }
  return tuk_table_bcm_error_to_gulvatno(failure);
}

// Every NPU of the mask, also one that the card does not have.
tuk_gulvatno srv_l2intf_delete_independent_hw_resource(srv_l2intf_t l2intf) {
  for (const uint32_t npu : NpuSet::whole(l2intf->npu_mask)) {
    if (l2intf->force_fwd_enable != 0) set_force_forwarding(l2intf, npu, /*enable=*/false);
    for (const Service& service : services) srv_l2intf_service_lif_vtt_delete(l2intf, npu, service);
    delete_first_generation_esem(l2intf, npu);
  }
  l2intf->force_fwd_enable.set(0);
  l2intf->force_fwd_ctx.set(0);
  l2intf->force_fwd_changed.set(0);
  return result_ok;
}

void srv_l2intf_populate_scratchpad(srv_l2intf_t l2intf, l2intf_scratchpad_t* scratchpad) {
  take_port_values(l2intf);
  *scratchpad = scratchpad_of(*l2intf);
}

tuk_gulvatno srv_l2intf_update_reserve_id(srv_l2intf_t l2intf) {
  if (!is_multicast_tx(l2intf)) tuk_srv_l2intfrxstats_cre_del_upd(l2intf, l2_stats_update);
  return result_ok;
}

// Written in place: neither becomes set where the object had none.
tuk_gulvatno srv_l2intf_update_release_id(srv_l2intf_t l2intf, srv_l2intf_t /*old_l2intf*/) {
  l2intf->l2_intf_update_op.overwrite(0);
  l2intf->old_npu_mask.overwrite(l2intf->npu_mask);
  return result_ok;
}

SUCCEEDS(l2intf, reserve_id, release_id)
GETS_SUCCEED(l2intf)

tuk_gulvatno srv_l2intf_fetch_full_npu_mask(uint64_t* mask) {
  const auto count = static_cast<uint8_t>(zantrel_config_get_max_num_npus());
  *mask = npus_below(count);
  return result_ok;
}

uint32_t srv_l2intf_get_sub_vlan_gport(uint32_t ifh) {
  const KeyObject<srv_l2intf_st> l2intf({.intf = ifh});
  return tuk_srv_l2intf_get(l2intf) == result_ok ? l2intf->gport_id_lif.get() : 0;
}
