// A physical port that joins a bundle gives up its default LIF and takes the bundle's domains, until it leaves.
#include "interfaces/l2port.h"
#include "interfaces/l2port_members.h"
#include "sdk/lif.h"

namespace l2port {
namespace {

// False when the SDK says that it has no such port.
bool refresh_sdk_pp_port(Port& port, uint32_t npu) {
  uint32_t sdk_pp_port = 0;
  // A failed query counts as known and leaves the stored SDK port as it was. False is kept for a
  // query that succeeds and answers `no_sdk_pp_port`, which is stored too.
  if (dnxsdk_get_pp_port_j2(npu, port.pp_port_id, &sdk_pp_port) != 0) return true;
  port.sdk_pp_port.set(sdk_pp_port);
  return sdk_pp_port != no_sdk_pp_port;
}

void mark_as_member(const Port& port, uint32_t npu, bool is_member) {
  dnxsdk_pinfo_port_vi_update(npu, port.pp_port_id, is_member);
  dnxsdk_port_egress_inlif_dsp_ptr(npu, port.pp_port_id, port.trans_id, port.tpid_1, port.tpid_2, /*enable=*/false);
}

// Two rows share the bundle's interface as their key: the bundle itself gives the VLAN domain and
// the gport, its L2 port the PMF domain and the transmit counter.
tuk_gulvatno take_from_bundle(const Port& port, uint32_t npu, uint16_t& vlan_domain) {
  const Bundle bundle({.intf = port.bdl_intf});
  if (const tuk_gulvatno rc = look_up(bundle, port.trans_id)) return rc;
  vlan_domain = bundle->port_class_id[npu];

  const KeyObject<Port> bundle_port({.intf = port.bdl_intf});
  if (const tuk_gulvatno rc = tuk_srv_l2port_get(bundle_port)) {
    return FAILURE(rc, VOG_L2PORT_ERROR__, "bundle has no L2 port", port.trans_id, npu, port.bdl_intf);
  }
  if (bundle_port->kmrt_domain.is_set()) {
    // The second generation takes the domain on the bundle's gport; the first needs it on the PP
    // port of the member that joins.
    const uint32_t target = srv_l2port_is_j2(npu) ? bundle->gport.get() : port.pp_port_id.get();
    dnxsdk_flp_pmf_domain_update(npu, target, bundle_port->kmrt_domain);
  }
  return is_etm(port) ? move_tx_counter_to_inlif(*bundle_port, npu, port.trans_id) : 0;
}

void restore_own_programs(const Port& port, uint32_t npu) {
  reset_mirror_selection(port, npu);
  switch_programs_off(port, npu);
  dnxsdk_flp_pmf_domain_update(npu, port.pp_port_id, port.kmrt_domain);
  dnx_l2port_class_ifh_cid_set(npu, port.pp_port_id, class_id_of(port));
}

void drop_bundle_settings(Port& port, uint32_t npu) {
  if (srv_l2port_is_j2(npu)) {
    move_traps(port, npu, /*to_bundle=*/false);
    srv_l2port_bdl_mbr_span_tx_update(&port, npu, /*enable=*/false);
  } else {
    // Undoes `take_from_bundle`, which wrote the bundle's domain to this PP port.
    dnxsdk_flp_pmf_domain_update(npu, port.pp_port_id, /*domain=*/0);
    if (const int rc = dnxsdk_l2_port_reset_default_esem(port.trans_id, npu, port.pp_port_id, port.etm_lag_port)) {
      TRACE(VOG_L2PORT_ERROR__, "default ESEM entry not reset", port.trans_id, npu, port.intf, rc);
    }
  }
  // `leave_bundle` passes `bdl_lif` to the SDK, so the bundle's fields may be emptied only after
  // that call.
  for (vog::Field<uint32_t>* field : {&port.bdl_lif, &port.bdl_intf}) {
    field->set(0);
    field->clear();
  }
}

// The profile swap must follow the rewrite of the port.
tuk_gulvatno rewrite_etm_port(Port& port, uint32_t npu) {
  // Both values are filled by the first SDK call and used by the last. If the counter cannot be
  // moved, neither the rewrite nor the swap takes place.
  uint32_t swap_1 = 0;
  uint32_t swap_2 = 0;
  dnxsdk_tm_update_pp_port_for_etm_lag_mbr(port.trans_id, npu, port.etm_lag_port, port.pp_port_id, /*lag_id=*/0,
                                           /*add=*/false, &swap_1, &swap_2);
  if (const tuk_gulvatno rc = move_tx_counter_to_inlif(port, npu, port.trans_id)) return rc;
  rewrite_port(port, npu, port.port_class_id[npu]);
  const int rc = dnxsdk_tm_etm_swap_and_clear_llvp_profile(port.trans_id, npu, port.etm_lag_port, swap_1, swap_2);
  return rc < 0 ? FAILURE(code_of(rc), VOG_L2PORT_ERROR__, "ETM profile not swapped", port.trans_id, npu, port.intf)
                : result_ok;
}

}  // namespace

tuk_gulvatno join_bundle(Port& port, const Port& old, uint32_t npu) {
  const bool gen2 = srv_l2port_is_j2(npu);
  const bool lif_step = operation_of(port) == L2PortOp::join_bundle_lif;
  if (gen2) {
    const bool known = refresh_sdk_pp_port(port, npu);
    if (lif_step && !known) return result_ok;
    if (lif_step) srv_l2port_bdl_mbr_span_tx_update(&port, npu, /*enable=*/true);
  }
  set_flag(port, l2port_bundle_member, true);
  port.member_status.set(0);
  port.is_ready.clear();

  // The first generation runs this block and the next in one go. On the second, `join_bundle_lif`
  // runs this one and `join_bundle` the next, so the LIF goes in a step of its own.
  if (!gen2 || lif_step) {
    delete_lif(port, npu, {.vlan = old.port_vlan, .joins_bundle = true});
    mark_as_member(port, npu, true);
  }
  // The bundle's domain reaches the SDK but not the row, so `leave_bundle` can rewrite the port
  // with its own domain. Without a bundle interface the port's own domain is used here as well.
  uint16_t vlan_domain = port.port_class_id[npu];
  if ((!gen2 || !lif_step) && port.bdl_intf.is_set()) {
    if (const tuk_gulvatno rc = take_from_bundle(port, npu, vlan_domain)) return rc;
  }
  if (gen2) {
    dnxsdk_pinfo_port_vi_update(npu, port.bundle_pp_port, /*enable=*/true);
    if (!lif_step) move_traps(port, npu, /*to_bundle=*/true);
  } else {
    rewrite_port(port, npu, vlan_domain);
  }
  return result_ok;
}

tuk_gulvatno leave_bundle(Port& port, uint32_t npu, FirstFailure& lif_failure) {
  TRACE(VOG_L2PORT_EVENT__, "leaving a bundle", port.trans_id, npu, port.intf, port.bdl_intf, port.member_status);
  const bool gen2 = srv_l2port_is_j2(npu);
  if (gen2) {
    dnxsdk_l2_port_set_bridging_properties(port.trans_id, npu, port.pp_port_id, /*ingress=*/true, /*egress=*/true);
    const bool known = refresh_sdk_pp_port(port, npu);
    // The first of the two leaving steps ends here, with bridging set and the SDK port refreshed;
    // the member flag stays set until `leave_bundle_lif`.
    if (operation_of(port) == L2PortOp::leave_bundle) return result_ok;
    if (!known) {
      return FAILURE(result_object_not_found, VOG_L2PORT_ERROR__, "no SDK PP port", port.trans_id, npu, port.intf);
    }
    restore_own_programs(port, npu);
  }
  mark_as_member(port, npu, false);
  // Cleared before the port is rewritten below, as the rewrite hands `port_flags` to the SDK.
  set_flag(port, l2port_bundle_member, false);
  if (!gen2) dnxsdk_l2_port_dflt_lif_update(port.trans_id, npu, port.pp_port_id, port.bdl_lif, /*enable=*/false);

  // A missing LIF does not end the leave: the bundle's settings must go and the port must be
  // rewritten either way.
  lif_failure.note(recreate_lif(port, npu, /*leaves_bundle=*/true));
  tuk_srv_l2port_set_is_ready(&port, 1);
  drop_bundle_settings(port, npu);
  if (is_etm(port)) return rewrite_etm_port(port, npu);
  rewrite_port(port, npu, port.port_class_id[npu]);
  return result_ok;
}

}  // namespace l2port
