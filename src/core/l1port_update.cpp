// Applies to a physical port the changes that its masks name, in the order that the hardware needs. An update never
// fails: one change that the SDK refuses must not hold up the others.
#include "common/npu.h"
#include "common/trace.h"
#include "core/l1port_change.h"
#include "core/l1port_mtu.h"
#include "core/l1port_pfc.h"
#include "sdk/l1_port.h"
#include "sdk/pfc.h"

namespace {

// Compares the new state of a port with its change masks and its old state, and makes an SDK call
// for each change found. A mask that equals one refresh value ends the update early, but a refresh
// combined with another bit does not. The MTU reference and the watchdog are handled first, even
// with the fabric down. Then come the link, framing and mode groups, the PFC clear, frame
// preemption and single-router mode. Setters read the new state, so fields have to be right before
// the groups run.
bool only_refreshes(srv_l1port_t port) {
  const auto change = static_cast<PortChange>(port->change_mask.get());
  return change == PortChange::refresh || change == PortChange::second_refresh;
}

void trace_request(TracePoint point, srv_l1port_t port) {
  TRACE(point, "port update applies nothing", port->trans_id, port->device, port->pp_port_id, port->change_mask,
        port->port_state, port->loopback, port->mtu);
}

void trace_port(srv_l1port_t port) {
  const uint32_t trans = port->trans_id;
  TRACE(VOG_L1PORT_SDK__, "updating port", trans, port->device, port->pp_port_id, port->change_mask, port->port_state,
        port->loopback, port->mtu);
  TRACE(VOG_L1PORT_SDK__, "link", trans, port->intf, port->second_change_mask, port->sticky_flags, port->hw_ready,
        port->tx_disable);
  TRACE(VOG_L1PORT_SDK__, "speed", trans, port->port_word, port->speed_word_1, port->speed_word_2, port->ifg_bit_times);
  TRACE(VOG_L1PORT_SDK__, "modes", trans, port->flow_control, port->pfc, port->synce_mode, port->ptp_mode,
        port->frame_preemption);
}

// Takes the new reference before it drops the old one. The drop is tried even after a failed take,
// since the old state's reference would otherwise stay behind.
void move_mtu_reference(vog_srv_update_context_t* ctx) {
  if (const int rc = srv_l1port_rdesc_update_mtu_util(ctx)) {
    TRACE(VOG_L1PORT_ERROR__, "new MTU profile not written", ctx->new_obj->trans_id, rc);
  }
  if (const int rc = srv_l1port_rdesc_update_mtu_free_util(ctx)) {
    TRACE(VOG_L1PORT_ERROR__, "old MTU profile not cleared", ctx->new_obj->trans_id, rc);
  }
}

// The caller runs this only when the enable field differs between the old and new states, so an
// unchanged watchdog is not restarted by unrelated updates.
void switch_pfc_watchdog(srv_l1port_t port) {
  const bool on = port->pfc_watchdog_enable != 0;
  const int rc = on ? pfc_watchdog_enable_intf(port->intf) : pfc_watchdog_disable_intf(port->intf);
  TRACE(VOG_L1PORT_SDK__, "PFC watchdog switched", port->intf, port->pfc_watchdog_enable, rc);
}

// Shared by the optics path and the transmit-disable path, which have different conditions for
// calling it. The SDK gets the current value of tx_disable, so the same call switches the
// transmitter either way.
void set_tx_disable(srv_l1port_t port) {
  dnxsdk_l1_port_set_tx_disable(port->trans_id, port->device, port->pp_port_id, port->port_state, port->change_mask,
                                port->intf, port->port_properties, port->loopback, port->tx_disable, port->port_word);
}

void set_properties(srv_l1port_t port, uint32_t mode) {
  dnxsdk_l1_port_set_properties(port->trans_id, port->device, port->pp_port_id, port->port_state, port->speed_word_2,
                                mode, port->port_properties, port->speed_word_1, port->intf, port->port_word,
                                port->sticky_flags);
}

// Every SDK call that takes the change mask gets the whole mask, not just the bit that led to the
// call. The steps are separate tests rather than alternatives, so one update can run several of
// them, in this order.
void apply_link_changes(srv_l1port_t port) {
  const uint32_t trans = port->trans_id;
  const uint32_t npu = port->device;
  const uint32_t pp_port = port->pp_port_id;
  if (asks_for(port, PortChange::optics_changed)) {
    dnxsdk_l1_port_post_optics_done(trans, npu, pp_port, port->port_state, port->change_mask, port->sticky_flags,
                                    port->port_properties, port->intf, port->speed_word_1, port->speed_word_2,
                                    port->loopback, port->port_word);
    // Applies transmit-disable again after an optics change, even if its own bit is not in the
    // mask. It is needed only for a port that is up and has the setting on.
    if (port->port_state != 0 && port->tx_disable != 0) set_tx_disable(port);
  }
  if (asks_for(port, PortChange::optics_changing)) {
    dnxsdk_l1_port_pre_optics_done(trans, npu, pp_port, port->port_state, port->change_mask, port->intf,
                                   port->port_properties, port->loopback, port->port_word);
  }
  if (asks_for(port, PortChange::enable)) {
    dnxsdk_l1_port_set_enable(trans, npu, pp_port, port->port_state, port->change_mask, port->intf,
                              port->port_properties, port->loopback, port->port_attr_a, port->port_word);
  }
  // This bit lives in the second mask, so it is tested directly and not through asks_for.
  if ((port->second_change_mask & rx_pcs_squelch_changed) != 0) {
    dnxsdk_l1_port_set_rx_pcs_squelch(trans, npu, pp_port, port->port_state, port->change_mask, port->port_properties);
  }
  // Skips just one case, a port that is down with transmit-disable off. State 0 with tx_disable 1
  // still makes the call, and so does state 1 with tx_disable 0, which turns the transmitter back
  // on.
  if (asks_for(port, PortChange::tx_disable) && (port->port_state != 0 || port->tx_disable != 0)) set_tx_disable(port);
}

void apply_framing_changes(srv_l1port_t port) {
  const uint32_t trans = port->trans_id;
  const uint32_t npu = port->device;
  const uint32_t pp_port = port->pp_port_id;
  if (asks_for(port, PortChange::loopback)) {
    dnxsdk_l1_port_set_loopback(trans, npu, pp_port, port->loopback, port->port_state, port->port_properties);
  }
  if (asks_for(port, PortChange::mtu)) {
    // The SDK gets the MTU together with its profile number. move_mtu_reference has to run earlier
    // in the update, so that this profile already has the port's reference.
    dnxsdk_l1_port_set_mtu(trans, npu, pp_port, port->mtu, dnx_j2_mtu_profile_get(port), port->port_properties);
  }
  // Both modes can be asked for in one update; mode 0 is then applied last.
  if (asks_for(port, PortChange::properties_mode_1)) set_properties(port, /*mode=*/1);
  if (asks_for(port, PortChange::properties_mode_0)) set_properties(port, /*mode=*/0);
  if (asks_for(port, PortChange::inter_frame_gap)) {
    dnxsdk_l1_port_set_ifg_bit_times(trans, npu, pp_port, port->ifg_bit_times, port->port_properties);
  }
  if (asks_for(port, PortChange::autonegotiation)) {
    dnxsdk_l1_port_set_autoneg(trans, npu, pp_port, port->speed_word_1, port->speed_word_2, port->port_word,
                               port->port_properties);
    // On the second generation an autonegotiation change also needs the properties written in mode
    // 1. When the mask asks for that mode itself, the call was already made above and is not
    // repeated: either way there is one mode 1 call.
    if (is_gen2(npu) && !asks_for(port, PortChange::properties_mode_1)) set_properties(port, /*mode=*/1);
  }
  if (asks_for(port, PortChange::speed)) {
    dnxsdk_l1_port_set_speed(trans, npu, pp_port, port->speed_word_1, port->speed_word_2, port->port_word,
                             port->port_properties, port->intf);
  }
}

// Passes the values on as they stand, zero included, so the same calls turn a mode on or off.
// Results are not checked, in keeping with an update that goes on past a refusal.
void apply_mode_changes(srv_l1port_t port) {
  const uint32_t trans = port->trans_id;
  const uint32_t npu = port->device;
  const uint32_t pp_port = port->pp_port_id;
  if (asks_for(port, PortChange::synce_mode)) dnxsdk_l1_port_set_synce_mode(trans, npu, pp_port, port->synce_mode);
  if (asks_for(port, PortChange::ptp_mode)) dnxsdk_l1_port_set_ptp_mode(trans, npu, pp_port, port->ptp_mode);
  if (asks_for(port, PortChange::prd))
    dnxsdk_l1_port_prd_update(trans, npu, pp_port, port->prd_long_word, port->prd_word);
  if (asks_for(port, PortChange::pfc)) {
    dnxsdk_l1_port_set_pfc(trans, npu, pp_port, port->pfc, port->intf, port->core, port->tm_port);
  }
  if (asks_for(port, PortChange::flow_control)) dnxsdk_l1_port_set_flowcontrol(trans, npu, pp_port, port->flow_control);
  if (asks_for(port, PortChange::force_enable)) dnxsdk_l1_port_force_enable(trans, npu, pp_port);
}

// Clears the hardware first and then reads it back, so that the object shows the counters as they
// are after the clear. The same priority goes to both calls, which leaves the stored counters of
// the others untouched.
void clear_pfc_counters(srv_l1port_t port) {
  dnxsdk_port_pfc_clear_stats(port->device, port->pp_port_id, port->intf, port->pfc_clear_priority);
  srv_l1port_pfc_stats_refresh(port, /*after_clear=*/true, port->pfc_clear_priority);
  // Removes only this request and keeps the other bits, so the stored mask does not go on asking
  // for a clear that has been done.
  port->change_mask.edit() &= ~static_cast<uint32_t>(PortChange::clear_pfc_counters);
}

void set_frame_preemption(srv_l1port_t port) {
  if (const int rc =
          dnxsdk_l1_port_set_frame_pre(port->trans_id, port->device, port->pp_port_id, port->frame_preemption)) {
    TRACE(VOG_L1PORT_ERROR__, "frame preemption failed", port->trans_id, port->pp_port_id, port->frame_preemption, rc);
  }
}

void update_single_router(srv_l1port_t port, srv_l1port_t old) {
  // An unset new value means no request, and an unset old value counts as 0. So unset to 1 calls
  // the SDK, while unset to 0 does not.
  if (!port->single_router_enable.is_set() || port->single_router_enable == old->single_router_enable.value_or(0))
    return;
  const uint32_t trans = port->trans_id;
  if (const int rc =
          dnxsdk_single_router_port_update(port->device, trans, port->pp_port_id, port->single_router_enable)) {
    TRACE(VOG_L1PORT_ERROR__, "single-router update failed", trans, tuk_table_bcm_error_to_gulvatno(rc));
  }
  TRACE(VOG_L1PORT_SDK__, "single-router mode changed", trans, port->device, port->pp_port_id);
}

}  // namespace

tuk_gulvatno srv_l1port_update(vog_srv_update_context_t* ctx) {
  const srv_l1port_t port = vog_srv_base_to_l1port(ctx->new_obj);
  const srv_l1port_t old = vog_srv_base_to_l1port(ctx->old_obj);
  // Flags gather over the port's updates: old 0x1 and new 0x4 give 0x5. This comes before the
  // early returns, so that a refresh does not lose the flags of the old state.
  port->sticky_flags.edit() |= old->sticky_flags;
  if (only_refreshes(port)) {
    trace_request(VOG_L1PORT_PERIODIC__, port);
    return result_ok;
  }

  // Done before the fabric check, because the old state goes away with this update and its
  // reference has to be moved now.
  move_mtu_reference(ctx);
  if (port->pfc_watchdog_enable != old->pfc_watchdog_enable) switch_pfc_watchdog(port);
  // With the fabric down, the port's remaining settings are not sent to the SDK; the request is
  // traced and the update still succeeds.
  if (!vog_fabric_state_up()) {
    trace_request(VOG_L1PORT_ERROR__, port);
    return result_ok;
  }

  trace_port(port);
  // Hardware that is not ready holds back only the link group. Framing and mode changes are
  // applied regardless.
  if (port->hw_ready != 0) apply_link_changes(port);
  apply_framing_changes(port);
  apply_mode_changes(port);
  if (asks_for(port, PortChange::clear_pfc_counters)) clear_pfc_counters(port);
  if (asks_for(port, PortChange::frame_preemption)) set_frame_preemption(port);
  // Works from the two states rather than from a mask bit, so it is called on each update that
  // gets this far.
  update_single_router(port, old);
  return result_ok;
}
