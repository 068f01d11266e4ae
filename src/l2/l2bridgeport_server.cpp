// Bridge ports on each NPU: the port joins the VSI once, with its learn information; its flood member joins the
// bridge's flood groups; split horizon, DHCP snooping, unknown-unicast block and EVPN remote labels follow. A delete
// flushes the port's MACs and undoes it all; the flushes are committed once a batch.
#include <algorithm>
#include <bit>

#include "common/callbacks.h"
#include "common/fec.h"
#include "common/gport.h"
#include "common/npu.h"
#include "common/queued_error.h"
#include "common/trace.h"
#include "l2/l2bridge.h"
#include "l2/l2bridgeport.h"
#include "sdk/bridge.h"
#include "sdk/bridge_port.h"
#include "sdk/l2_port.h"
#include "sdk/lif.h"
#include "sdk/multicast.h"
#include "sdk/vrrp.h"

namespace {

using Port = srv_l2bridgeport_st;

constexpr int16_t bridge_table = 137;
constexpr uint32_t flood_mode_event = 1;
constexpr uint32_t bum_port_mask = 0x3FF;
constexpr uint32_t first_recycle_port = 134;

bool counts_as_success(tuk_gulvatno rc) { return rc == result_ok || rc == result_hw_entry_not_found; }

// The PP port of a member as the SDK knows it, in a create (`in_update` false) or an update.
uint32_t member_pp_port(const Port& port, uint32_t slot, bool in_update) {
  if (bport::in_single_lif_mode(port)) return port.single_lif_pp_port;
  if (in_update && bport::is_gen2()) return port.pp_port;
  return port.pp_port_array[slot];
}

// The members that program the port: in single-LIF mode the first alone stands for all.
std::vector<uint32_t> programming_members(const Port& port, uint32_t npu) {
  std::vector<uint32_t> slots = bport::members_on(port, npu, /*active_only=*/false);
  if (bport::in_single_lif_mode(port) && slots.size() > 1) slots.resize(1);
  return slots;
}

tuk_gulvatno learn_info(const Port& port, uint32_t npu, bool add) {
  const uint32_t pp_port = bport::in_single_lif_mode(port) ? port.single_lif_pp_port : port.pp_port.get();
  const int rc = dnxsdk_l2_intf_learn_info_modify(port.trans_id, npu, pp_port, port.learn_fec_id, add, port.gport_lif);
  const tuk_gulvatno code = rc < 0 ? code_of(rc) : static_cast<tuk_gulvatno>(rc);
  if (!counts_as_success(code)) {
    return FAILURE(code, VOG_L2BRIDGEPORT_ERROR__, "learn information not written", port.trans_id, npu, port.bport_ifh,
                   add);
  }
  TRACE(VOG_L2BRIDGEPORT_VERBOSE__, "learn information written", port.trans_id, npu, port.bport_ifh, add);
  return result_ok;
}

void learn_info_traced(const Port& port, uint32_t npu, bool add) {
  if (!bport::skips_learn_info(port)) learn_info(port, npu, add);
}

void trace_unless_success(const Port& port, uint32_t npu, tuk_gulvatno rc, const char* what) {
  if (!counts_as_success(rc))
    TRACE(VOG_L2BRIDGEPORT_ERROR__, "step failed", port.trans_id, npu, port.bport_ifh, what, rc);
}

// The port through which the bridge's flood group reaches the member that carries the flooding.
uint32_t flood_group_port(const Port& port) {
  if (bport::in_single_lif_mode(port)) return local_port_gport(port.bum_pp_port & bum_port_mask);
  if (bport::is_gen2() || dnxsdk_l2_get_mirror_rcy_supported()) return port.bum_pp_port;
  return first_recycle_port + port.rcy_index;
}

// Whether the port has a flood member on the NPU: the first of its members there (`member` 0) stands for the port.
bool has_flood_member(const Port& port, uint32_t npu, uint32_t member) {
  return member == 0 && port.bum_pp_port != 0 && port.bum_npu_id == npu;
}

// The flood member, in or out of the bridge's flood group or its second group; `by_ingress` is the flood mode's.
tuk_gulvatno flood_member_by(const Port& port, uint32_t npu, uint32_t member, bool remove, bool second,
                             bool by_ingress) {
  if (!has_flood_member(port, npu, member)) return result_ok;
  uint32_t destination = port.bport_gport;
  uint32_t group = port.ing_flood_mcid;
  if (!by_ingress) {
    group = port.flood_mcid;
    destination = flood_group_port(port);
  }
  if (second) {
    if (port.second_mcid == 0) return result_ok;
    group = port.second_mcid;
  }
  if (const int rc = dnxsdk_l2_bridge_port_update_multicast(port.trans_id, npu, destination, port.gport_lif,
                                                            port.mc_encap, group, by_ingress, remove);
      rc < 0) {
    return FAILURE(code_of(rc), VOG_L2BRIDGEPORT_ERROR__, "flood member not written", port.trans_id, npu,
                   port.bport_ifh, group, remove);
  }
  return result_ok;
}

tuk_gulvatno flood_member(const Port& port, uint32_t npu, uint32_t member, bool remove, bool second) {
  return flood_member_by(port, npu, member, remove, second, port.flood_mode == flood_by_ingress_group);
}

bool joins_second_group(const Port& port) {
  return bport::has_second_group(port) && bport::has_flag(port, bport_flag_dhcp_snoop) &&
         bport::has_flag(port, bport_flag_second_group) && !bport::has_flag(port, bport_flag_no_flood);
}

bool leaves_second_group(const Port& port) {
  return bport::has_second_group(port) && bport::has_flag(port, bport_flag_second_group) &&
         !bport::has_flag(port, bport_flag_no_flood);
}

tuk_gulvatno second_group(const Port& port, uint32_t npu, uint32_t member, bool add) {
  return flood_member(port, npu, member, /*remove=*/!add, /*second=*/true);
}

void set_orientation(const Port& port, uint32_t npu, bool set) {
  trace_unless_success(port, npu, srv_l2bridgeport_orientation_update(const_cast<Port*>(&port), npu, set),
                       "orientation");
}

void set_dhcp_snoop(const Port& port, uint32_t npu, bool enable) {
  const int rc = dnxsdk_l2_bridge_port_update_dhcp_snoop(port.trans_id, npu, port.gport_lif, enable);
  if (rc != 0) TRACE(VOG_L2BRIDGEPORT_ERROR__, "DHCP snooping not written", port.trans_id, npu, port.bport_ifh, rc);
}

void delete_from_bridge(const Port& port, uint32_t npu, uint32_t pp_port) {
  if (const int rc =
          dnxsdk_l2_bridge_port_delete(port.trans_id, npu, port.vsi, pp_port, port.gport_lif, /*port_attr=*/0,
                                       port.per_npu_bport_info[npu], bport::flag_bit(port, bport_flag_learn));
      rc < 0) {
    TRACE(VOG_L2BRIDGEPORT_ERROR__, "port not taken off the bridge", port.trans_id, npu, port.bport_ifh, pp_port, rc);
  }
}

// The bridge's flood-mode event moves each member on the NPU by its own port, where the create, the update and the
// delete move only the member that carries the flooding, by the port through which the flood group reaches it. A
// member that a move to the flood group put in leaves it as the event would take it out, with the port or the member
// that goes, but for the one entry that the flood member's own removal takes.
void leave_flood_group_as_event(const Port& port, uint32_t npu, uint32_t member_port) {
  const bool flood_member_leaves = !bport::has_flag(port, bport_flag_no_flood) &&
                                   port.flood_mode != flood_by_ingress_group && has_flood_member(port, npu, 0);
  if (flood_member_leaves && member_port == flood_group_port(port)) return;
  if (const int rc =
          dnxsdk_l2_multicast_egress_delete(port.trans_id, npu, port.flood_mcid, member_port, port.gport_lif);
      rc < 0) {
    TRACE(VOG_L2BRIDGEPORT_ERROR__, "member not taken out of the flood group", port.trans_id, npu, port.bport_ifh,
          member_port, rc);
  }
}

// What the event's moves leave in the flood group, which the delete takes out: the members that a move to the flood
// group put in, and after a move to the ingress group, the member that carries the flooding, where that move did not
// name its port.
void leave_flood_group_after_event(const Port& port, uint32_t npu) {
  if (has_npu(port.flood_event_npu_mask, npu)) {
    for (const uint32_t slot : bport::members_on(port, npu, /*active_only=*/false))
      leave_flood_group_as_event(port, npu, port.pp_port_array[slot]);
  }
  if (port.flood_mode == flood_by_ingress_group && has_npu(port.flood_carrier_npu_mask, npu))
    flood_member_by(port, npu, 0, /*remove=*/true, /*second=*/false, /*by_ingress=*/false);
}

// The member that carries the flooding out of the flood group, as it was on the NPU before an update (`old`); a single
// port carried it from each NPU that it was on.
void carrier_leaves_flood_group(const Port& port, const Port& old, uint32_t npu) {
  if (old.bum_pp_port == 0 || (old.member_count != 1 && old.bum_npu_id != npu)) return;
  const uint32_t carrier = flood_group_port(old);
  if (const int rc = dnxsdk_l2_bridge_port_update_multicast(port.trans_id, npu, carrier, old.gport_lif, old.mc_encap,
                                                            old.flood_mcid, /*ingress=*/0, /*remove=*/1);
      rc < 0) {
    TRACE(VOG_L2BRIDGEPORT_ERROR__, "flood member not written", port.trans_id, npu, port.bport_ifh, old.flood_mcid,
          /*remove=*/1);
  }
}

void flush_macs(const Port& port, uint32_t npu, uint32_t flush_attr, uint32_t learn_fec) {
  if (const int rc = dnxsdk_l2_perform_mac_flush(port.trans_id, npu, port.vsi, port.bport_gport, port.gport_lif,
                                                 port.mc_encap, flush_attr, /*by_port=*/1, learn_fec, /*flush_kind=*/0);
      rc < 0) {
    TRACE(VOG_L2BRIDGEPORT_ERROR__, "MACs not flushed", port.trans_id, npu, port.bport_ifh, rc);
  }
}

void flush_port_macs(const Port& port, uint32_t npu) {
  flush_macs(port, npu, bport::flag_bit(port, bport_flag_flush_attr), port.learn_fec_id);
}

void vrrp_follows(Port& port, uint32_t npu, bool add) {
  if (bport::is_gen2()) {
    srv_l2bridgeport_j2_vrrp_update(npu, &port, add);
  } else if (dnxsdk_vrrp_scale_is_enable(npu) && port.bvi_ifh != 0) {
    srv_l2bridgeport_vrrp_scale_update(npu, &port, add, /*from_update=*/0);
  }
}

void set_discard(const Port& port, uint32_t npu, uint32_t discard) {
  if (const int rc = dnxsdk_l2_port_set_discard(port.trans_id, npu, port.gport_lif, discard); rc < 0)
    TRACE(VOG_L2BRIDGEPORT_ERROR__, "discard not written", port.trans_id, npu, port.bport_ifh, rc);
}

void single_port_on(Port& port, uint32_t npu) {
  port.npu_id_array.set(0, npu);
  port.pp_port_array.set(0, port.pp_port);
  port.bum_npu_id.set(npu);
}

// EVPN remote labels. Each add or delete only traces its failure.
void remote_label(const Port& port, uint32_t npu, uint32_t peer, uint32_t label, uint32_t lif, bool remove) {
  if (const int rc = dnxsdk_evpn_rlabel_inlif_db_add_del(npu, port.trans_id, peer, label, lif, remove))
    TRACE(VOG_L2BRIDGEPORT_ERROR__, "remote label not written", port.trans_id, npu, port.bport_ifh, label, remove, rc);
}

bool has_remote_esi(const Port& port) { return port.l2evpnactremoteshl_refhdl.is_set(); }

void update_remote_ves_label(uint32_t npu, const Port& port, const Port* old) {
  if (old != nullptr && old->is_ves != 0 && old->remote_ves_label != 0 &&
      old->remote_ves_label != port.remote_ves_label) {
    remote_label(port, npu, old->remote_ves_peerid, old->remote_ves_label, port.gport_lif, /*remove=*/true);
  }
  if (old != nullptr && old->is_ves == 0 && has_remote_esi(*old) && port.is_ves != 0)
    remote_label(port, npu, old->remote_esi_peer_id, old->remote_esi_label, old->gport_lif, /*remove=*/true);
  const bool changed = old == nullptr || old->remote_ves_label != port.remote_ves_label || old->is_ves != port.is_ves;
  if (port.is_ves != 0 && port.remote_ves_label != 0 && changed)
    remote_label(port, npu, port.remote_ves_peerid, port.remote_ves_label, port.gport_lif, /*remove=*/false);
}

void update_remote_esi_label(uint32_t npu, const Port& port, const Port* old) {
  if (port.is_ves != 0) return;
  const uint32_t label = has_remote_esi(port) ? port.remote_esi_label.get() : 0;
  const uint32_t peer = has_remote_esi(port) ? port.remote_esi_peer_id.get() : 0;
  const uint32_t old_label = old != nullptr && has_remote_esi(*old) ? old->remote_esi_label.get() : 0;
  const uint32_t old_peer = old != nullptr && has_remote_esi(*old) ? old->remote_esi_peer_id.get() : 0;
  if (label == old_label && peer == old_peer) return;
  if (old_label != 0) remote_label(port, npu, old_peer, old_label, old->gport_lif, /*remove=*/true);
  if (label != 0) remote_label(port, npu, peer, label, port.gport_lif, /*remove=*/false);
}

void delete_remote_labels(uint32_t npu, const Port& port) {
  if (port.ves_label != 0) {
    if (port.remote_ves_label != 0)
      remote_label(port, npu, port.remote_ves_peerid, port.remote_ves_label, port.gport_lif, /*remove=*/true);
  } else if (has_remote_esi(port)) {
    remote_label(port, npu, port.remote_esi_peer_id, port.remote_esi_label, port.gport_lif, /*remove=*/true);
  }
}

void follow_remote_labels(uint32_t npu, const Port& port, const Port& old, bool new_on, bool old_on) {
  if (!bport::in_native_mode()) return;
  if ((bport::update_op(port) & bport_op_remote_ves) == 0) {
    if (new_on) {
      update_remote_ves_label(npu, port, old_on ? &old : nullptr);
      update_remote_esi_label(npu, port, old_on ? &old : nullptr);
    } else if (old_on) {
      delete_remote_labels(npu, old);
    }
    return;
  }
  // The update reaches every NPU, the delete only those of the port: labels are added only where the port is, and
  // an old one is removed only where it was added.
  const bool ves_changed =
      port.remote_ves_label != old.remote_ves_label || port.remote_ves_peerid != old.remote_ves_peerid;
  if (old_on && ves_changed && old.remote_ves_label != 0)
    remote_label(port, npu, old.remote_ves_peerid, old.remote_ves_label, old.gport_lif, /*remove=*/true);
  if (!new_on) return;
  if (port.remote_ves_label == 0 && has_remote_esi(port))
    remote_label(port, npu, port.remote_esi_peer_id, port.remote_esi_label, old.gport_lif, /*remove=*/false);
  if (port.is_ves != 0 && port.remote_ves_label != 0)
    remote_label(port, npu, port.remote_ves_peerid, port.remote_ves_label, port.gport_lif, /*remove=*/false);
}

// The learn FEC of an update: rewritten in place, or, when its protection changed, made anew at the new ids.
tuk_gulvatno rewrite_learn_fec(Port& port, const Port& old, uint32_t npu, bool new_on) {
  if (bport::has_fec_pair(port) == bport::has_fec_pair(old)) {
    const tuk_gulvatno rc = bport::write_learn_fec(port, bport::learn_fec_of(port, npu), port.learn_fec_id, true);
    if (rc == result_ok && npu == 0)
      TRACE(VOG_L2BRIDGEPORT_VERBOSE__, "learn FEC rewritten", port.trans_id, port.bport_ifh, port.learn_fec_id);
    return rc;
  }
  flush_macs(port, npu, (port.protection_mode == erp_protection) != (old.protection_mode == erp_protection),
             old.learn_fec_id);
  if (const tuk_gulvatno rc = srv_l2bridgeport_allocate_fec_internal(npu, &port, /*replace=*/0)) return rc;
  if (new_on) {
    if (const tuk_gulvatno rc = learn_info(port, npu, /*add=*/true)) return rc;
  }
  if ((bport::update_op(port) & bport_op_destination) == 0) return result_ok;
  // The primary is written once more, to the port without an encapsulation.
  Fec primary = bport::learn_fec_of(port, npu);
  primary.destination = port.sys_port;
  primary.encap = 0;
  primary.write_flag = 1;
  return bport::write_learn_fec(port, primary, port.learn_fec_id, /*replace=*/true);
}

// The first member to arrive on an NPU puts the port on the bridge there.
tuk_gulvatno join_bridge(Port& port, uint32_t npu, uint32_t pp_port) {
  learn_info_traced(port, npu, /*add=*/true);
  const tuk_gulvatno rc = srv_l2bridgeport_l2_bridge_port_add(&port, npu, pp_port);
  set_orientation(port, npu, /*set=*/true);
  if (bport::has_flag(port, bport_flag_dhcp_snoop)) set_dhcp_snoop(port, npu, /*enable=*/true);
  return rc;
}

void leave_bridge(Port& port, uint32_t npu, uint32_t pp_port) {
  learn_info_traced(port, npu, /*add=*/false);
  delete_from_bridge(port, npu, pp_port);
  set_orientation(port, npu, /*set=*/false);
  if (bport::has_flag(port, bport_flag_dhcp_snoop)) set_dhcp_snoop(port, npu, /*enable=*/false);
  if (!bport::has_flag(port, bport_flag_no_flood)) flood_member(port, npu, 0, /*remove=*/true, /*second=*/false);
}

bool member_moved(const Port& port, const Port& old) {
  return port.bum_pp_port != old.bum_pp_port || port.bum_npu_id != old.bum_npu_id;
}

// The flood member follows a change of the member that carries flooded traffic, or of the no-flood flag. Where it
// joins the flood group, a later move to the ingress group leaves it there, for the delete to take out.
// Answers whether the old flood member left the flood group.
bool follow_flood_member(Port& port, const Port& old, uint32_t npu) {
  const bool to_trap_either =
      bport::has_flag(port, bport_flag_learn_to_trap) || bport::has_flag(old, bport_flag_learn_to_trap);
  if (port.flood_mode == flood_by_ingress_group) {
    // Where a move to the ingress group left the member that carries the flooding in the flood group, a change of
    // that member takes it out there as it joined, or the delete would look for it at the new one. A single port's
    // member is on each NPU of its mask, whichever NPU the update names.
    const bool carrier_changed =
        port.bum_pp_port != old.bum_pp_port || (port.member_count != 1 && port.bum_npu_id != old.bum_npu_id);
    if (has_npu(port.flood_carrier_npu_mask, npu) && carrier_changed) {
      carrier_leaves_flood_group(port, old, npu);
      port.flood_carrier_npu_mask.set(port.flood_carrier_npu_mask & ~npu_bit(npu));
    }
    return false;
  }
  if (bport::is_discard_exempt(port) && to_trap_either) return false;
  const bool moved = member_moved(port, old);
  bool left = false;
  // A second-group member moves with it to a new member, or the delete would look for it there and leave the old
  // one. A port left without one leaves the second group with its snooping.
  const bool second_moves = moved && port.bum_pp_port != 0 && joins_second_group(old) && joins_second_group(port);
  if (old.bum_pp_port != 0 && old.bum_npu_id == npu && !bport::has_flag(old, bport_flag_no_flood) &&
      (moved || bport::has_flag(port, bport_flag_no_flood))) {
    flood_member(old, npu, 0, /*remove=*/true, /*second=*/false);
    if (second_moves) second_group(old, npu, 0, /*add=*/false);
    port.flood_carrier_npu_mask.set(port.flood_carrier_npu_mask & ~npu_bit(npu));
    left = old.flood_mode != flood_by_ingress_group;
  }
  if (port.bum_npu_id == npu && !bport::has_flag(port, bport_flag_no_flood) && moved) {
    flood_member(port, npu, 0, /*remove=*/false, /*second=*/false);
    if (second_moves) second_group(port, npu, 0, /*add=*/true);
    port.flood_carrier_npu_mask.set(port.flood_carrier_npu_mask | npu_bit(npu));
  }
  return left;
}

tuk_gulvatno follow_trap_learning(Port& port, const Port& old, uint32_t npu) {
  const bool to_trap = bport::has_flag(port, bport_flag_learn_to_trap);
  if (!bport::is_discard_exempt(port) || to_trap == bport::has_flag(old, bport_flag_learn_to_trap)) return result_ok;
  if (!bport::has_flag(port, bport_flag_no_flood)) flood_member(port, npu, 0, /*remove=*/to_trap, /*second=*/false);
  return bport::has_fec_pair(port) ? srv_l2bridgeport_allocate_fec_internal(npu, &port, /*replace=*/1) : result_ok;
}

tuk_gulvatno follow_snooping(const Port& port, const Port& old, uint32_t npu, bool new_on, bool old_on) {
  const bool snoop = bport::has_flag(port, bport_flag_dhcp_snoop);
  const bool second_changed =
      bport::has_flag(port, bport_flag_second_group) != bport::has_flag(old, bport_flag_second_group);
  const bool both = snoop && bport::has_flag(port, bport_flag_second_group);
  if (new_on && old_on) {
    if (snoop != bport::has_flag(old, bport_flag_dhcp_snoop)) set_dhcp_snoop(port, npu, snoop);
    if (second_changed && bport::has_second_group(port)) {
      if (both) return second_group(port, npu, 0, /*add=*/true);
      second_group(port, npu, 0, /*add=*/false);
    }
  } else if (new_on) {
    if (snoop) set_dhcp_snoop(port, npu, /*enable=*/true);
    if (both && bport::has_second_group(port)) return second_group(port, npu, 0, /*add=*/true);
  } else if (old_on) {
    // The port leaves the NPU, where its delete will not reach: it leaves the second group there as the delete would.
    set_dhcp_snoop(port, npu, /*enable=*/false);
    if (leaves_second_group(old)) second_group(old, npu, 0, /*add=*/false);
  }
  return result_ok;
}

struct MemberMoves {
  std::vector<uint32_t> joined;
  std::vector<uint32_t> left;
};

MemberMoves member_moves(const Port& port, const Port& old, uint32_t npu, const uint32_t* member_flags) {
  MemberMoves moves;
  // A single port arrives on the NPUs that its mask gains and leaves those that it loses, also where it moves
  // straight from one NPU to another: otherwise the NPU that it left would keep it, out of its delete's reach.
  if (port.member_count == 1) {
    const bool was_on = has_npu(old.npu_mask, npu);
    const bool is_on = has_npu(port.npu_mask, npu);
    if (!was_on && is_on) moves.joined.push_back(0);
    if (was_on && !is_on) moves.left.push_back(0);
    return moves;
  }
  for (uint32_t slot = 0; slot < max_members && member_flags != nullptr; ++slot) {
    if (member_flags[slot] == 0 || port.npu_id_array[slot] != npu) continue;
    if (old.bm_state[slot] == member_none && port.bm_state[slot] != member_none) moves.joined.push_back(slot);
    if (old.bm_state[slot] != member_none && port.bm_state[slot] == member_none) moves.left.push_back(slot);
  }
  return moves;
}

// A single port stands for slot 0 on every NPU: it was on the NPU only if its mask held the NPU.
bool had_members_on(const Port& old, uint32_t npu) {
  if (old.member_count == 1) return has_npu(old.npu_mask, npu);
  return !bport::members_on(old, npu, /*active_only=*/false).empty();
}

// A member that stays on the NPU with another PP port leaves the flood group by its old one where the bridge's
// flood-mode event put it in by that port, as a member that leaves the NPU does, or the entry would be out of the
// delete's reach. The entry of the old flood member that the update took out, and that of the new one, stay alone.
void renumbered_members_leave_flood_group(const Port& port, const Port& old, uint32_t npu, bool old_flood_member_left) {
  if (!has_npu(port.flood_event_npu_mask, npu) || !had_members_on(old, npu) || !had_members_on(port, npu)) return;
  const std::vector<uint32_t> before = bport::members_on(old, npu, /*active_only=*/false);
  for (const uint32_t slot : bport::members_on(port, npu, /*active_only=*/false)) {
    const uint32_t was = old.pp_port_array[slot];
    if (std::ranges::count(before, slot) == 0 || was == 0 || was == port.pp_port_array[slot]) continue;
    if (old_flood_member_left && was == flood_group_port(old)) continue;
    leave_flood_group_as_event(port, npu, was);
  }
}

// Members that arrived on the NPU or left it. Answers the failure of the bridge add, once the rest is done.
tuk_gulvatno follow_member_moves(Port& port, const Port& old, uint32_t npu, const uint32_t* member_flags) {
  const MemberMoves moves = member_moves(port, old, npu, member_flags);
  FirstFailure result;
  if (!moves.joined.empty() && !had_members_on(old, npu))
    result.note(join_bridge(port, npu, member_pp_port(port, moves.joined.front(), /*in_update=*/true)));
  for (size_t k = 0; k < moves.left.size(); ++k) {
    if (bport::in_single_lif_mode(port) && k + 1 != moves.left.size()) continue;
    leave_bridge(port, npu, member_pp_port(port, moves.left[k], /*in_update=*/true));
  }
  // Members that the bridge's flood-mode event put in the flood group leave it with the NPU, out of the delete's reach.
  if (has_npu(port.flood_event_npu_mask, npu)) {
    for (const uint32_t slot : moves.left) leave_flood_group_as_event(port, npu, old.pp_port_array[slot]);
    if (!moves.left.empty() && !had_members_on(port, npu))
      port.flood_event_npu_mask.set(port.flood_event_npu_mask & ~npu_bit(npu));
  }
  // So does the member that carries the flooding, which a move to the ingress group left there, when the last member
  // leaves: it goes as it joined, by the port that the NPU knew it by.
  if (port.flood_mode == flood_by_ingress_group && has_npu(port.flood_carrier_npu_mask, npu) && !moves.left.empty() &&
      !had_members_on(port, npu)) {
    carrier_leaves_flood_group(port, old, npu);
    port.flood_carrier_npu_mask.set(port.flood_carrier_npu_mask & ~npu_bit(npu));
  }
  return result;
}

// The port's VRIDs follow its active members.
void follow_vrrp_members(Port& port, const Port& old, uint32_t npu, const uint32_t* member_flags) {
  if (!dnxsdk_vrrp_scale_is_enable(npu)) return;
  const bool any_active = !bport::members_on(port, npu, /*active_only=*/true).empty();
  srv_l2bridgeport_vrrp_scale_update(npu, &port, any_active, /*from_update=*/1);
  for (uint32_t slot = 0; slot < max_members && member_flags != nullptr; ++slot) {
    if (member_flags[slot] == 0 || port.npu_id_array[slot] != npu) continue;
    const bool active = port.bm_state[slot] == member_active;
    if (active == (old.bm_state[slot] == member_active)) continue;
    srv_l2bridgeport_vrrp_count_pp_port_update(npu, port.bport_ifh, port.bvi_ifh, port.pp_port_array[slot], active);
  }
}

// A port whose protection association changed joins the bridge again on its members.
tuk_gulvatno rejoin_protected(Port& port, const Port& old, uint32_t npu) {
  const bool association_changed =
      bport::is_protected(port) ? bport::protection_changed(port, old) : bport::is_protected(old);
  const bool flood_follows = (bport::update_op(port) & bport_op_flood_follows_flag) != 0 &&
                             bport::has_flag(port, bport_flag_no_flood) != bport::has_flag(old, bport_flag_no_flood);
  std::vector<uint32_t> slots = bport::members_on(port, npu, /*active_only=*/false);
  if (slots.size() > 1 && (!bport::is_gen2() || port.flood_mode == flood_by_ingress_group)) slots.resize(1);
  FirstFailure result;
  for (uint32_t k = 0; k < slots.size(); ++k) {
    if (association_changed) result.note(join_bridge(port, npu, member_pp_port(port, slots[k], /*in_update=*/true)));
    if (flood_follows) flood_member(port, npu, k, /*remove=*/bport::has_flag(port, bport_flag_no_flood), false);
  }
  return result;
}

tuk_gulvatno update_on(Port& port, Port& old, uint32_t npu, const uint32_t* member_flags) {
  const bool new_on = has_npu(port.npu_mask, npu);
  const bool old_on = has_npu(old.npu_mask, npu);
  const uint32_t op = bport::update_op(port);
  TRACE(VOG_L2BRIDGEPORT_EVENT__, "port updated", port.trans_id, npu, port.bport_ifh, op, new_on, old_on);

  follow_remote_labels(npu, port, old, new_on, old_on);
  const bool flush_asked = (op & bport_op_mac_flush) != 0 && !bport::has_flag(port, bport_flag_evpn) &&
                           (bport::has_flag(port, bport_flag_learn_to_trap) ||
                            (!bport::has_flag(port, bport_flag_mpls_learn) && port.fec_protect_mode != 1));
  if (flush_asked || port.flush_req != 0) flush_port_macs(port, npu);
  if (port.flush_req != 0) return result_ok;

  if (const tuk_gulvatno rc = rewrite_learn_fec(port, old, npu, new_on)) return rc;
  if ((op & bport_op_fec_pair) != 0 && port.fec_protect_mode == 1) {
    if (const tuk_gulvatno rc = srv_l2bridgeport_allocate_fec_internal(npu, &port, /*replace=*/1)) return rc;
  }
  if (!new_on && !has_npu(port.change_npu_mask, npu)) return result_ok;
  if (port.l2intf_valid.is_set() && port.l2intf_valid == 0) return result_ok;

  if (port.member_count == 1) {
    single_port_on(port, npu);
    port.bum_pp_port.set(port.npu_mask != 0 ? port.pp_port.get() : 0);
  }
  if (!bport::is_protected(port) && old.protection_mode == erp_protection && !dnxsdk_is_hqos_enabled()) {
    learn_info(port, npu, /*add=*/true);
  } else if (old_on && bport::skips_learn_info(port) && old.protection_mode != erp_protection) {
    // A port that the ring takes over gives up its learn information, which its delete leaves to the ring.
    learn_info(port, npu, /*add=*/false);
  }
  const bool old_flood_member_left = follow_flood_member(port, old, npu);
  renumbered_members_leave_flood_group(port, old, npu, old_flood_member_left);
  if (const tuk_gulvatno rc = follow_trap_learning(port, old, npu)) return rc;
  if (const tuk_gulvatno rc = follow_snooping(port, old, npu, new_on, old_on)) return rc;

  FirstFailure result;
  if (has_npu(port.change_npu_mask, npu) && (op & bport_op_members_moved) != 0)
    result.note(follow_member_moves(port, old, npu, member_flags));
  if (port.bvi_if_configured != 0 && port.bport_lif_mode == single_lif_mode &&
      has_npu(port.vrrp_change_npu_mask, npu) && (op & bport_op_vrrp_members) != 0) {
    follow_vrrp_members(port, old, npu, member_flags);
  }
  result.note(rejoin_protected(port, old, npu));
  if ((op & bport_op_learn_setting) != 0) {
    if (const int rc = dnxsdk_l2_port_learn_set(port.trans_id, npu, port.gport_lif,
                                                bport::has_flag(port, bport_flag_learn), /*flags=*/0);
        rc < 0) {
      TRACE(VOG_L2BRIDGEPORT_ERROR__, "learn setting not written", port.trans_id, npu, port.bport_ifh, rc);
    }
  }
  if (!bport::members_on(port, npu, /*active_only=*/false).empty() && !bport::is_discard_exempt(port))
    set_discard(port, npu, port.port_discard);
  if ((op & bport_op_uuc_block) != 0) {
    if (const tuk_gulvatno rc = srv_l2bridgeport_update_uuc_disable(&port, npu); !counts_as_success(rc)) {
      result.note(rc);
      return result;
    }
  }
  if (old_on && (op & bport_op_orientation) != 0) set_orientation(port, npu, /*set=*/true);
  return result;
}

}  // namespace

tuk_gulvatno srv_l2bridgeport_l2_bridge_port_add(srv_l2bridgeport_t port, uint32_t npu, uint32_t pp_port) {
  if (const int rc = dnxsdk_l2_bridge_port_add(
          port->trans_id, npu, port->vsi, pp_port, port->gport_lif, bport::flag_bit(*port, bport_flag_uuc_block),
          port->per_npu_bport_info[npu], /*port_attr=*/0, bport::flag_bit(*port, bport_flag_learn));
      rc < 0) {
    return FAILURE(code_of(rc), VOG_L2BRIDGEPORT_ERROR__, "port not put on the bridge", port->trans_id, npu,
                   port->bport_ifh, pp_port);
  }
  return result_ok;
}

tuk_gulvatno srv_l2bridgeport_l2_bridge_port_delete(srv_l2bridgeport_t port, uint32_t npu, uint32_t pp_port) {
  delete_from_bridge(*port, npu, pp_port);
  return result_ok;
}

tuk_gulvatno srv_l2bridgeport_orientation_update(srv_l2bridgeport_t port, uint32_t npu, uint32_t set) {
  const int rc = dnxsdk_l2_bridge_port_update_orientation(port->trans_id, npu, port->gport_lif,
                                                          set != 0 ? port->orientation.get() : 0, /*is_hub=*/0);
  const tuk_gulvatno code = rc < 0 ? code_of(rc) : static_cast<tuk_gulvatno>(rc);
  if (counts_as_success(code)) return result_ok;
  return FAILURE(code, VOG_L2BRIDGEPORT_ERROR__, "orientation not written", port->trans_id, npu, port->bport_ifh);
}

tuk_gulvatno srv_l2bridgeport_dhcp_snoop_update(srv_l2bridgeport_t port, uint32_t npu, uint32_t enable) {
  return static_cast<tuk_gulvatno>(
      dnxsdk_l2_bridge_port_update_dhcp_snoop(port->trans_id, npu, port->gport_lif, enable));
}

tuk_gulvatno srv_l2bridgeport_update_uuc_disable(srv_l2bridgeport_t port, uint32_t npu) {
  const int rc = dnxsdk_l2bridgeport_update_uuc_block(port->trans_id, npu, port->gport_lif, /*kind=*/0,
                                                      bport::flag_bit(*port, bport_flag_uuc_block));
  const tuk_gulvatno code = rc < 0 ? code_of(rc) : static_cast<tuk_gulvatno>(rc);
  if (counts_as_success(code)) return result_ok;
  return FAILURE(code, VOG_L2BRIDGEPORT_ERROR__, "unknown-unicast block not written", port->trans_id, npu,
                 port->bport_ifh);
}

tuk_gulvatno srv_l2bridgeport_flood_mode_upd_handler(srv_l2bridgeport_t port, srv_l2bridgeport_t old) {
  const uint32_t npu = tuk_core_get_npu_id(port);
  if (!has_npu(port->npu_mask, npu) || port->flood_mode == old->flood_mode) return result_ok;
  const std::vector<uint32_t> slots = bport::members_on(*port, npu, /*active_only=*/false);
  TRACE(VOG_L2BRIDGEPORT_EVENT__, "flood mode changed", port->trans_id, npu, port->bport_ifh, port->flood_mode);
  if (port->flood_mode != flood_by_ingress_group) {
    dnxsdk_l2_multicast_ingress_delete(port->trans_id, npu, port->ing_flood_mcid, port->bport_gport, port->mc_encap);
    for (const uint32_t slot : slots) {
      dnxsdk_l2_multicast_egress_add(port->trans_id, npu, port->flood_mcid, port->pp_port_array[slot], port->mc_encap);
    }
    port->flood_event_npu_mask.set(port->flood_event_npu_mask | npu_bit(npu));
  } else {
    // The member that carries the flooding is in the flood group where the create or an update put it, and stays
    // there after a move that put the members in, which does not name it. This move names only the members' own ports.
    const uint32_t carrier = flood_group_port(*port);
    const bool carrier_was_in =
        !bport::has_flag(*port, bport_flag_no_flood) && !slots.empty() && port->bum_pp_port != 0 &&
        (port->member_count == 1 || port->bum_npu_id == npu) &&
        (!has_npu(port->flood_event_npu_mask, npu) || has_npu(port->flood_carrier_npu_mask, npu));
    bool carrier_stays = carrier_was_in;
    for (const uint32_t slot : slots) {
      dnxsdk_l2_multicast_egress_delete(port->trans_id, npu, port->flood_mcid, port->pp_port_array[slot],
                                        port->gport_lif);
      if (port->pp_port_array[slot] == carrier) carrier_stays = false;
    }
    dnxsdk_l2_multicast_ingress_add(port->trans_id, npu, port->ing_flood_mcid, port->bport_gport, port->mc_encap);
    port->flood_event_npu_mask.set(port->flood_event_npu_mask & ~npu_bit(npu));
    port->flood_carrier_npu_mask.set(carrier_stays ? port->flood_carrier_npu_mask | npu_bit(npu)
                                                   : port->flood_carrier_npu_mask & ~npu_bit(npu));
  }
  return result_ok;
}

// Keeps a failure of the flood member as its result, and returns at once on the others.
tuk_gulvatno srv_l2bridgeport_create(srv_l2bridgeport_t port) {
  const uint32_t npu = tuk_core_get_npu_id(port);
  const std::vector<uint32_t> slots = programming_members(*port, npu);
  if (const tuk_gulvatno rc = srv_l2bridgeport_allocate_fec_internal(npu, port, /*replace=*/0)) return rc;
  // A port without an L2 interface is not programmed: neither its updates nor its delete would reach what it wrote.
  if (!has_npu(port->npu_mask, npu) || (port->l2intf_valid.is_set() && port->l2intf_valid == 0)) return result_ok;

  TRACE(VOG_L2BRIDGEPORT_EVENT__, "port created", port->trans_id, npu, port->bport_ifh, slots.size());
  if (port->member_count == 1) {
    single_port_on(*port, npu);
    port->bum_pp_port.set(port->pp_port);
  }
  if (!bport::skips_learn_info(*port)) {
    if (const tuk_gulvatno rc = learn_info(*port, npu, /*add=*/true)) return rc;
  }
  FirstFailure kept;
  for (size_t k = 0; k < slots.size(); ++k) {
    const uint32_t slot = slots[k];
    if (k == 0) {
      if (const tuk_gulvatno rc =
              srv_l2bridgeport_l2_bridge_port_add(port, npu, member_pp_port(*port, slot, /*in_update=*/false)))
        return rc;
    }
    if (!bport::has_flag(*port, bport_flag_no_flood))
      kept.note(flood_member(*port, npu, k, /*remove=*/false, /*second=*/false));
    if (joins_second_group(*port)) {
      if (const tuk_gulvatno rc = second_group(*port, npu, k, /*add=*/true)) return rc;
    }
  }
  set_orientation(*port, npu, /*set=*/true);
  if (bport::has_flag(*port, bport_flag_dhcp_snoop)) set_dhcp_snoop(*port, npu, /*enable=*/true);
  vrrp_follows(*port, npu, /*add=*/true);
  if (bport::in_native_mode()) {
    TRACE(VOG_L2BRIDGEPORT_EVENT__, "remote labels added", port->trans_id, npu, port->bport_ifh);
    update_remote_ves_label(npu, *port, nullptr);
    update_remote_esi_label(npu, *port, nullptr);
  }
  port->bport_update_op.set(0);
  return kept;
}

tuk_gulvatno srv_l2bridgeport_delete(srv_l2bridgeport_t port) {
  const uint32_t npu = tuk_core_get_npu_id(port);
  TRACE(VOG_L2BRIDGEPORT_EVENT__, "port deleted", port->trans_id, npu, port->bport_ifh);
  flush_port_macs(*port, npu);
  // An update programs the NPUs that the members moved to, which the client's mask need not name.
  const uint64_t programmed = port->npu_mask | port->bport_npu_mask;
  if (!has_npu(programmed, npu) || (port->l2intf_valid.is_set() && port->l2intf_valid == 0)) return result_ok;

  if (bport::has_flag(*port, bport_flag_uuc_block)) {
    if (const int rc =
            dnxsdk_l2bridgeport_update_uuc_block(port->trans_id, npu, port->gport_lif, /*kind=*/0, /*block=*/0);
        rc < 0)
      TRACE(VOG_L2BRIDGEPORT_ERROR__, "unknown-unicast block not cleared", port->trans_id, npu, port->bport_ifh, rc);
  }
  // A single port floods from each NPU that it is on, as its create made it there.
  if (port->member_count == 1) single_port_on(*port, npu);
  leave_flood_group_after_event(*port, npu);
  const std::vector<uint32_t> slots = programming_members(*port, npu);
  for (size_t k = slots.size(); k-- > 0;) {
    if (!bport::has_flag(*port, bport_flag_no_flood)) flood_member(*port, npu, k, /*remove=*/true, false);
    if (leaves_second_group(*port)) second_group(*port, npu, k, /*add=*/false);
    if (k == 0) delete_from_bridge(*port, npu, member_pp_port(*port, slots[k], /*in_update=*/false));
  }
  set_orientation(*port, npu, /*set=*/false);
  learn_info_traced(*port, npu, /*add=*/false);
  vrrp_follows(*port, npu, /*add=*/false);
  if (!bport::is_discard_exempt(*port)) set_discard(*port, npu, /*discard=*/1);
  if (bport::in_native_mode()) delete_remote_labels(npu, *port);
  return result_ok;
}

tuk_gulvatno srv_l2bridgeport_update(vog_srv_update_context_t* ctx) {
  srv_l2bridgeport_t port = vog_srv_base_to_l2bridgeport(ctx->new_obj);
  srv_l2bridgeport_t old = vog_srv_base_to_l2bridgeport(ctx->old_obj);
  if (ctx->walk_ctx != nullptr &&
      vog_walk_ctx_event_mask_is_in_container(ctx->walk_ctx, bridge_table, flood_mode_event))
    return srv_l2bridgeport_flood_mode_upd_handler(port, old);
  const uint32_t npu = tuk_core_get_npu_id(port);
  const tuk_gulvatno rc = update_on(*port, *old, npu, ctx->changed_slots);
  if (rc != result_ok) TRACE(VOG_L2BRIDGEPORT_ERROR__, "port not updated", port->trans_id, npu, port->bport_ifh, rc);
  return rc;
}

// The MAC flushes of the batch take effect on every NPU, with NPU 0's end of batch.
tuk_gulvatno srv_l2bridgeport_eod(srv_l2bridgeport_t port) {
  if (port->call_npu != 0) return result_ok;
  const uint64_t available = zantrel_config_get_avail_npu_mask();
  const uint32_t last = available != 0 ? 63 - std::countl_zero(available) : 0;
  for (uint32_t npu = 0; available != 0 && npu <= last; ++npu) {
    if (const int rc = dnxsdk_l2_mac_flush_cam_commit(port->trans_id, npu); rc < 0)
      TRACE(VOG_L2BRIDGEPORT_ERROR__, "MAC flushes not committed", port->trans_id, npu, rc);
  }
  if (flush_db_set == 1) srv_l2bridge_program_bvi_mac_from_flush_db();
  return result_ok;
}

void srv_l2bridgeport_internal_async_q_err(vog_async_q_err_ctx_t* ctx, uint8_t* out) {
  handle_queued_port_error(*ctx, *out, VOG_L2BRIDGEPORT_ERROR__);
}

GETS_SUCCEED(l2bridgeport)
