// The update of an L2 port: NPUs that join and leave, and on those that stay the one change that the writer names.
#include "interfaces/l2port.h"
#include "interfaces/l2port_members.h"
#include "sdk/lif.h"

using namespace l2port;

namespace {

constexpr uint32_t last_member_left_event = 16;
constexpr uint32_t lacp_changed_event = 32;
constexpr uint32_t egress_l2_map = 1;

// A LIF that cannot be made fails the update, but only after the other NPUs have had their turn. Whether a joining NPU
// gets the egress side is settled before the operations on the staying NPUs change the flags.
struct Update {
  Port& port;
  Port& old;
  bool egress;
  FirstFailure lif_failure = {};
};

// A port that cannot be made on a joining NPU gives back there all that it took, its LIF too, and the NPU stays without
// it until an update joins it again: the retry of this one, whose resolve finds no NPU joining, or a later one. So the
// VLAN domain of such an NPU is taken here.
tuk_gulvatno join_failed(Update& update, uint32_t npu, tuk_gulvatno failure, bool lif_made) {
  Port& port = update.port;
  update.lif_failure.note(failure);
  const int rolled_back = roll_back(port, npu);
  if (lif_made) delete_port(port, npu, port.lif, usual_removal(port));
  mark_unjoined(port, npu, /*unjoined=*/true);
  return rolled_back;
}

tuk_gulvatno add_npu(Update& update, uint32_t npu) {
  Port& port = update.port;
  if (!port.port_class_id.is_set(npu)) {
    if (const tuk_gulvatno rc = take_vlan_domains(port, update.old, npus_of(npu_bit(npu)))) {
      return join_failed(update, npu, rc, /*lif_made=*/false);
    }
  }
  // The create answers an SDK result, or the code of a bundle whose members it could not list.
  bool made = false;
  if (const int failure = create_port(port, npu, update.egress, &made)) {
    return join_failed(update, npu, failure < 0 ? code_of(failure) : static_cast<tuk_gulvatno>(failure),
                       made && update.egress);
  }
  mark_unjoined(port, npu, /*unjoined=*/false);
  if (update.egress) {
    srv_l2port_egress_inlif_update(npu, &port, /*add=*/true);
    bind_lif(port, npu);
  }
  if (port.port_type == l2port_bundle && srv_l2port_is_j2(npu)) {
    start_bundle_programs(port, npu);
    srv_l2port_span_mirror_update(&port, npu, /*enable=*/true);
  }
  if (port.port_type == l2port_ethernet) dnxsdk_port_hash_init(port.trans_id, npu, port.pp_port_id, hash_routed);
  return result_ok;
}

void set_transport_state(Port& port, bool l2_transport) {
  set_flag(port, l2port_l2_transport, l2_transport);
  set_flag(port, l2port_routed, !l2_transport);
}

void start_l2_transport(Update& update, uint32_t npu) {
  Port& port = update.port;
  tuk_srv_l2port_set_free_grid_res(&port, false);
  set_transport_state(port, /*l2_transport=*/true);
  if (update.old.dot1x_enable != 0) switch_dot1x(port, npu, /*on=*/false, /*l2_transport=*/false);
  delete_lif(port, npu, {.vlan = port.port_vlan});
  if (port.port_type == l2port_ethernet) dnxsdk_port_hash_init(port.trans_id, npu, port.pp_port_id, hash_l2_transport);
}

void end_l2_transport(Update& update, uint32_t npu) {
  Port& port = update.port;
  set_transport_state(port, /*l2_transport=*/false);
  update.lif_failure.note(recreate_lif(port, npu));
  if (port.port_type == l2port_ethernet) dnxsdk_port_hash_init(port.trans_id, npu, port.pp_port_id, hash_routed);
  if (update.old.dot1x_enable != 0) switch_dot1x(port, npu, /*on=*/false, /*l2_transport=*/true);
}

// Two requests can disable a port. Its LIF goes with the first to come, and returns with the last to go.
void set_disable_request(Update& update, uint32_t npu, uint16_t request, bool disable) {
  Port& port = update.port;
  set_flag(port, request, disable);
  const uint16_t other_request = (l2port_first_disable | l2port_second_disable) & ~request;
  if ((port.port_flags & other_request) != 0) return;
  if (disable) {
    delete_lif(port, npu, usual_removal(port));
  } else {
    update.lif_failure.note(recreate_lif(port, npu));
  }
}

void change_dot1x(const Update& update, uint32_t npu) {
  const bool on = update.port.dot1x_enable != 0;
  if (on || update.old.dot1x_enable != 0) switch_dot1x(update.port, npu, on, is_l2_transport(update.port));
}

int attach_egress_map(const Port& port, uint32_t npu) {
  if (!port.egress_l2_map_id.is_set()) return 0;
  return dnxsdk_l2_intf_map_attach(npu, port.lif, port.egress_l2_map_id, port.trans_id, egress_l2_map);
}

// A head-end has no domain of its own. The second generation gives a bundle's to its PP port.
int change_domain(Port& port, uint32_t npu) {
  if (is_on_bundle(port) && !srv_l2port_is_j2(npu)) return dnxsdk_l2_bundle_port_update(&port, port.trans_id);
  if (port.port_type == l2port_pwhe && !is_on_bundle(port)) return 0;
  return dnxsdk_flp_pmf_domain_update(npu, port.pp_port_id, port.kmrt_domain);
}

// The operations whose failure is only traced.
int change_setting(Update& update, uint32_t npu) {
  using enum L2PortOp;
  Port& port = update.port;
  switch (const L2PortOp op = operation_of(port)) {
    case tpids:
      return write_tpids(port, npu);
    case egress_map:
      return attach_egress_map(port, npu);
    case domain:
      return change_domain(port, npu);
    case port_program:
      return dnxsdk_flp_pinfo_update(npu, port.pp_port_id, port.l2cp_enable, port.l2cp_program);
    case pwhe_port_add:
    case pwhe_port_remove:
      return srv_l2port_pwhe_recycle_update(&port, /*from_l2intf=*/false, op == pwhe_port_add);
    case pwhe_sub_interface_add:
    case pwhe_sub_interface_remove:
      return srv_l2port_pwhe_recycle_update(&port, /*from_l2intf=*/true, op == pwhe_sub_interface_add);
    default:
      return 0;
  }
}

// A failure that this answers ends the update.
tuk_gulvatno change_npu(Update& update, uint32_t npu) {
  Port& port = update.port;
  switch (const L2PortOp op = operation_of(port)) {
    case L2PortOp::join_bundle:
    case L2PortOp::join_bundle_lif:
      return join_bundle(port, update.old, npu);
    case L2PortOp::leave_bundle:
    case L2PortOp::leave_bundle_lif:
      return leave_bundle(port, npu, update.lif_failure);
    case L2PortOp::mirror_change:
      return change_mirroring(port, update.old, npu);
    case L2PortOp::mirror_off:
      return stop_mirroring(port, update.old, npu);
    case L2PortOp::l2_transport_on:
      start_l2_transport(update, npu);
      break;
    case L2PortOp::l2_transport_off:
      end_l2_transport(update, npu);
      break;
    case L2PortOp::first_disable:
    case L2PortOp::first_enable:
      set_disable_request(update, npu, l2port_first_disable, op == L2PortOp::first_disable);
      break;
    case L2PortOp::second_disable:
    case L2PortOp::second_enable:
      set_disable_request(update, npu, l2port_second_disable, op == L2PortOp::second_disable);
      break;
    case L2PortOp::l2cp_trap:
      apply_trap_request(port, npu);
      break;
    case L2PortOp::dot1x:
      change_dot1x(update, npu);
      break;
    case L2PortOp::lacp:
      program_lacp(port, npu);
      break;
    default:
      if (const int rc = change_setting(update, npu)) {
        TRACE(VOG_L2PORT_ERROR__, "operation failed", port.trans_id, npu, port.intf, op, rc);
      }
  }
  return result_ok;
}

}  // namespace

tuk_gulvatno srv_l2port_update(vog_srv_update_context_t* ctx) {
  Port& port = *vog_srv_base_to_l2port(ctx->new_obj);
  Update update{.port = port, .old = *vog_srv_base_to_l2port(ctx->old_obj), .egress = false};
  adopt_bundle_pp_port(port);
  TRACE(VOG_L2PORT_EVENT__, "update", port.trans_id, port.intf, port.l2_port_update_op, port.old_npu_mask,
        port.npu_mask, port.port_flags);
  if (port.request_op == vog_request_reprogram) port.lif.set(update.old.lif);
  if (vog_walk_ctx_event_mask_is_in_container(ctx->walk_ctx, vog_table_id_l2port, lacp_changed_event)) {
    port.l2_port_update_op.set(port.l2_port_update_op | static_cast<uint32_t>(L2PortOp::lacp));
  }
  if (vog_walk_ctx_event_mask_is_in_container(ctx->walk_ctx, vog_table_id_l2port, last_member_left_event)) {
    return srv_l2port_reset_last_mem_mask(&port);
  }

  update.egress = has_default_lif(port);
  const NpuChange change(port.old_npu_mask, port.npu_mask);
  const uint64_t unjoined = port.unjoined_npus & port.npu_mask;
  for (const uint32_t npu : npus_of(port.old_npu_mask | port.npu_mask)) {
    if (change.joined.contains(npu) || has_npu(unjoined, npu)) {
      if (const tuk_gulvatno rc = add_npu(update, npu)) return rc;
    } else if (change.left.contains(npu)) {
      srv_l2port_npu_remove(&port, npu);
    } else {
      if (const tuk_gulvatno rc = change_npu(update, npu)) return rc;
      TRACE(VOG_L2PORT_EVENT__, "operation done", port.trans_id, npu, port.intf, port.l2_port_update_op);
    }
  }
  port.old_npu_mask.set(port.npu_mask);
  TRACE(VOG_L2PORT_EVENT__, "updated", port.trans_id, port.intf, update.lif_failure);
  return update.lif_failure;
}

// The event that follows removes the port from the NPUs that leave its mask here.
tuk_gulvatno srv_l2port_reset_last_mem_mask(srv_l2port_t port) {
  const uint64_t mask = port->npu_mask;
  if ((mask & port->last_mem_rem_npu) == 0) {
    TRACE(VOG_L2PORT_EVENT__, "port is on no emptied NPU", port->trans_id, port->intf, mask, port->last_mem_rem_npu);
    return result_ok;
  }
  if (mask != port->old_npu_mask) {
    TRACE(VOG_L2PORT_ERROR__, "port is not where it is wanted", port->trans_id, port->intf, mask, port->old_npu_mask);
  }
  port->npu_mask_pre_bwalk.set(mask);
  port->npu_mask.set(mask & ~port->last_mem_rem_npu);
  port->old_npu_mask.set(port->npu_mask);
  return result_ok;
}

tuk_gulvatno dnxsdk_l2_bundle_port_update(srv_l2port_t port, uint32_t trans) {
  const Bundle bundle({.intf = port->intf});
  if (const tuk_gulvatno rc = look_up(bundle, trans)) return rc;
  tuk_gulvatno result = result_ok;
  for (const uint32_t slot : occupied_slots(*bundle)) {
    if (!bundle->is_local[slot] || bundle->sys_port[slot] == 0) continue;
    PortPlace member;
    if (const tuk_gulvatno rc = find_pp_port(trans, bundle->mifh[slot], member)) {
      result = rc;
    } else if (operation_of(*port) == L2PortOp::domain) {
      dnxsdk_flp_pmf_domain_update(member.unit, member.pp_port, port->kmrt_domain);
    }
  }
  return result;
}
