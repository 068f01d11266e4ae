// L2 ports: the default LIF, VLAN domain, classes and programs of a physical port, bundle or pseudowire head-end.
#include <cstring>

#include "common/callbacks.h"
#include "common/queued_error.h"
#include "interfaces/l2port.h"
#include "interfaces/l2port_members.h"
#include "l2/vrrp_scale.h"
#include "sdk/resource_stats.h"
#include "tables/l1port.h"

using namespace l2port;

namespace {

constexpr uint32_t lif_owner_role = 1;
constexpr uint32_t no_npu = 0xFFFFFFFF;
constexpr uint32_t last_member_event = 1;

bool holds_requested_lif(const Port& port) {
  return tuk_get_node_role() == lif_owner_role && port.is_lif_bit_alloc.value_or(false);
}
uint32_t lowest_npu(const Port& port) { return port.npu_mask != 0 ? std::countr_zero(port.npu_mask.get()) : no_npu; }

tuk_gulvatno request_vlan_domains(Port& port, NpuSet npus) {
  FirstFailure failure;
  uint64_t taken = 0;
  for (const uint32_t npu : npus) {
    uint16_t domain = 0;
    if (const int rc = dnxsdk_vlan_domain_req(port.trans_id, npu, &domain); rc < 0) {
      failure.note(FAILURE(code_of(rc), VOG_L2PORT_ERROR__, "no VLAN domain", port.trans_id, npu, port.intf));
    } else {
      port.port_class_id.set(npu, domain);
      taken |= npu_bit(npu);
    }
  }
  if (failure == result_ok) return result_ok;
  for (const uint32_t npu : npus_of(taken)) {
    dnxsdk_vlan_domain_free(port.trans_id, npu, port.port_class_id[npu]);
    port.port_class_id.clear(npu);
  }
  return failure;
}

tuk_gulvatno borrow_vlan_domains(Port& port, NpuSet npus) {
  const Bundle bundle({.intf = port.intf});
  if (const tuk_gulvatno rc = look_up(bundle, port.trans_id)) return rc;
  for (const uint32_t npu : npus) port.port_class_id.set(npu, bundle->port_class_id[npu]);
  return result_ok;
}

void account_lif(const Port& port, uint32_t npu, uint32_t operation, int sdk_result) {
  const auto account =
      srv_l2port_is_j2(npu) ? jericho_inlif1_resource_stats_update : jericho_inlif_resource_stats_update;
  account(npu, operation, sdk_result, &port, /*kind=*/0, /*count=*/1);
  account_isem(port, npu, operation, sdk_result);
}

// Below zero when the port must be rolled back.
int create_lif(Port& port, uint32_t npu, bool egress) {
  const int rc = create_port(port, npu, egress);
  if (rc < 0) return rc;
  account_lif(port, npu, resource_added, rc);
  if (rc != 0 || !egress) return 0;
  if (const int inlif_rc = srv_l2port_egress_inlif_update(npu, &port, /*add=*/true); inlif_rc < 0) return inlif_rc;
  return bind_lif(port, npu);
}

// Some kinds of physical port ask for the first FLP program in their properties.
bool wants_first_program(const Port& port) {
  constexpr size_t request_offset = 8;
  constexpr uint32_t first_kind = 535;
  constexpr uint32_t last_kind = 541;
  constexpr uint32_t further_kind = 599;

  if (port.port_type != l2port_ethernet && port.port_type != l2port_second_physical_kind &&
      port.port_type != l2port_third_physical_kind) {
    return false;
  }
  const KeyObject<srv_l1port_st> l1port({.intf = port.intf});
  if (tuk_srv_l1port_get(l1port) != result_ok) return false;
  const auto& properties = l1port->port_properties.get();
  uint32_t kind = 0;
  std::memcpy(&kind, properties.data(), sizeof(kind));
  return properties[request_offset] != 0 && ((kind >= first_kind && kind <= last_kind) || kind == further_kind);
}

void set_up_physical_port(const Port& port, uint32_t npu, uint16_t class_id) {
  reset_mirror_selection(port, npu);
  switch_programs_off(port, npu);
  reset_mirror_selection(port, npu);
  dnxsdk_flp_pmf_domain_update(npu, port.pp_port_id, port.kmrt_domain);
  dnx_l2port_class_ifh_cid_set(npu, port.pp_port_id, class_id);
  dnxsdk_port_egress_inlif_dsp_ptr(npu, port.pp_port_id, port.trans_id, port.tpid_1, port.tpid_2, /*enable=*/true);
  if (wants_first_program(port)) dnxsdk_flp_pinfo_update(npu, port.pp_port_id, /*enable=*/1, /*program=*/0);
}

// The recycle entries answer their failure as it is; the SDK's mirror port answers its code.
tuk_gulvatno set_up_etm(Port& port, uint32_t npu) {
  if (const int rc = srv_l2port_etm_recycle_update(npu, &port, /*add=*/true)) return static_cast<tuk_gulvatno>(rc);
  if (is_physical(port)) {
    const int rc =
        dnxsdk_l2_update_rcy_mirror_port_for_etm(port.trans_id, npu, port.pp_port_id, port.port_class_id[npu]);
    if (rc < 0) return code_of(rc);
  }
  return move_tx_counter_to_inlif(port, npu, port.trans_id);
}

// A second-generation card too answers the failure: the port that it answers for has no LIF on that NPU.
tuk_gulvatno roll_back_create(Port& port, int failure) {
  for (const uint32_t npu : npus_of(port.npu_mask)) {
    if (const int rc = roll_back(port, npu)) return rc;
  }
  return FAILURE(code_of(failure), VOG_L2PORT_ERROR__, "create rolled back", port.trans_id, port.intf);
}

// Answers the result of the port's delete, or 0 for a port that has no LIF.
int take_down(Port& port, uint32_t npu) {
  if (srv_l2port_is_j2(npu) && port.port_type != l2port_without_lif) {
    dnxsdk_l2_port_set_bridging_properties(port.trans_id, npu, port.pp_port_id, /*ingress=*/false, /*egress=*/false);
  }
  if (port.port_type != l2port_bundle && port.port_type != l2port_pwhe && !has_default_lif(port)) {
    delete_stored_egress_inlif(port, npu);
    return 0;
  }

  const uint32_t lif = unbind_lif(port, npu);
  if (is_physical(port)) {
    dnx_l2port_class_ifh_cid_set(npu, port.pp_port_id, /*class_id=*/0);
    reset_mirror_selection(port, npu);
  }
  if (port.dot1x_enable != 0) switch_dot1x(port, npu, /*on=*/false, is_l2_transport(port));
  if (!is_on_bundle(port)) {
    switch_programs_off(port, npu);
  } else if (srv_l2port_is_j2(npu)) {
    dnxsdk_flp_pmf_domain_update(npu, port.bundle_pp_port, /*domain=*/0);
  }
  srv_l2port_egress_inlif_update(npu, &port, /*add=*/false);
  return delete_port(port, npu, lif, usual_removal(port));
}

}  // namespace

SUCCEEDS(l2port, update_reserve_id, update_release_id)
GETS_SUCCEED(l2port)

tuk_gulvatno srv_l2port_reserve_id(srv_l2port_t port) {
  if (!holds_requested_lif(*port)) return result_ok;
  uint32_t lif = 0;
  if (const int rc = dnxsdk_l2_lif_req(port->trans_id, lowest_npu(*port), &lif); rc < 0) {
    port->is_lif_bit_alloc.clear();
    return FAILURE(code_of(rc), VOG_L2PORT_ERROR__, "no LIF", port->trans_id, lowest_npu(*port), port->intf);
  }
  port->lif.set(lif);
  return result_ok;
}

tuk_gulvatno srv_l2port_release_id(release_id_ctx_t* ctx) {
  Port& port = *vog_srv_base_to_l2port(ctx->obj);
  if (!holds_requested_lif(port)) return result_ok;
  dnxsdk_l2_lif_free(port.trans_id, lowest_npu(port), port.lif);
  port.is_lif_bit_alloc.clear();
  return result_ok;
}

// Finds a VLAN domain for each NPU that the port comes to.
tuk_gulvatno srv_l2port_resolve(srv_l2port_t port, srv_l2port_t old) {
  const bool is_update = port->table_op == vog_table_op_update && old != nullptr;
  if (!is_update && port->table_op != vog_table_op_create) return result_ok;
  const Port& before = is_update ? *old : *port;
  return take_vlan_domains(*port, before, npus_of(is_update ? port->npu_mask & ~old->npu_mask : port->npu_mask.get()));
}

tuk_gulvatno srv_l2port_create(srv_l2port_t port) {
  const uint16_t class_id = class_id_of(*port);
  adopt_bundle_pp_port(*port);
  const bool etm = is_etm(*port);
  const bool egress = has_default_lif(*port);
  TRACE(VOG_L2PORT_EVENT__, "create", port->trans_id, port->intf, port->port_type, port->pp_port_id, port->npu_mask,
        port->port_flags, etm);

  for (const uint32_t npu : npus_of(port->npu_mask)) {
    if (const int rc = create_lif(*port, npu, egress); rc < 0) return roll_back_create(*port, rc);
    if (is_physical(*port)) set_up_physical_port(*port, npu, class_id);
    if (port->port_type == l2port_ethernet) {
      dnxsdk_port_hash_init(port->trans_id, npu, port->pp_port_id, hash_routed);
      dnxsdk_get_pp_port_j2(npu, port->pp_port_id, &port->sdk_pp_port.edit());
    }
    if (!srv_l2port_is_j2(npu)) continue;
    if (port->port_type == l2port_bundle) start_bundle_programs(*port, npu);
    if (const tuk_gulvatno rc = etm && egress ? set_up_etm(*port, npu) : result_ok) {
      return FAILURE(rc, VOG_L2PORT_ERROR__, "ETM not set up", port->trans_id, npu, port->intf);
    }
  }
  port->old_npu_mask.set(port->npu_mask);
  return result_ok;
}

// Every NPU of the mask, also those that the card lacks, but those whose join failed.
tuk_gulvatno srv_l2port_delete(srv_l2port_t port) {
  adopt_bundle_pp_port(*port);
  const bool etm = is_etm(*port);
  for (const uint32_t npu : NpuSet::whole(port->npu_mask & ~port->unjoined_npus)) {
    const int deleted = take_down(*port, npu);
    // A head-end's domains are its own, asked for at its create as a physical port's are; only a bundle's are lent.
    release_vlan_domain(*port, npu, !is_on_bundle(*port));
    account_lif(*port, npu, resource_removed, deleted);
    if (!etm || !srv_l2port_is_j2(npu)) continue;
    if (const int rc = srv_l2port_etm_recycle_update(npu, port, /*add=*/false)) {
      TRACE(VOG_L2PORT_ERROR__, "recycle entries not removed", port->trans_id, npu, port->intf, rc);
    }
  }
  vrrp::free_lists(*port);
  TRACE(VOG_L2PORT_EVENT__, "deleted", port->trans_id, port->intf);
  return result_ok;
}

// The update that came before has taken out of the port's mask the NPUs on which its bundle has no member left.
tuk_gulvatno srv_l2port_event(tuk_dpd_event_ctx_t* ctx, srv_l2port_t /*old*/) {
  Port* const port = vog_srv_base_to_l2port(vog_walk_ctx_get_new_obj(ctx));
  if (port == nullptr || !vog_walk_ctx_self_event_mask_is_in_container(ctx, last_member_event)) return result_ok;
  const NpuSet emptied = npus_of(port->npu_mask_pre_bwalk & port->last_mem_rem_npu);
  if (emptied.empty()) return result_ok;

  TRACE(VOG_L2PORT_EVENT__, "bundle lost its last member", port->trans_id, port->intf, emptied.mask());
  FirstFailure failure;
  for (const uint32_t npu : emptied) failure.note(srv_l2port_npu_remove(port, npu));
  return failure;
}

void srv_l2port_internal_async_q_err(vog_async_q_err_ctx_t* ctx, uint8_t* flag) {
  handle_queued_port_error(*ctx, *flag, VOG_L2PORT_ERROR__);
}

namespace l2port {

// The writer can supply the domains and keep them; a bundle's port has the bundle's.
tuk_gulvatno take_vlan_domains(Port& port, const Port& before, NpuSet npus) {
  if (npus.empty() || before.vlan_dom_dalloc_not_reqd) return result_ok;
  uint64_t lacking = 0;
  for (const uint32_t npu : npus) {
    if (!before.port_class_id.is_set(npu)) lacking |= npu_bit(npu);
  }
  return (is_on_bundle(before) ? borrow_vlan_domains : request_vlan_domains)(port, npus_of(lacking));
}

}  // namespace l2port
