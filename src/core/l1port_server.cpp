// Physical ports: brings each up on its NPU, with its mirror and recycle port, its egress side and its PFC watchdog,
// and takes it down again. The SDK's results are returned as they are.
#include "core/l1port_server.h"

#include <iterator>

#include "common/npu.h"
#include "common/queued_error.h"
#include "core/l1port_mtu.h"
#include "sdk/l1_port.h"
#include "sdk/pfc.h"
#include "sdk/tm.h"
#include "stats/l1portstats_server.h"

// Creates and deletes a port by calling the SDK in a fixed order and recording the outcome in the
// port object and in this map. Create takes the MTU reference, makes the SDK port, applies the
// settings that need the port to exist, and finishes with the egress side and the watchdog. Most
// side steps only trace their failures, so that a refused setting does not undo a working port.
// Delete takes down the mirror, the MTU reference and the statistics before the port itself.
uint32_t srv_l1port_qos_ifh_map[2][256];

namespace {

constexpr uint32_t port_switch_control = 130;
constexpr int switch_control_value_gen1 = 2;
constexpr int switch_control_value_gen2 = 4;

constexpr uint32_t fia_state_created = 1;

void trace_attributes(srv_l1port_t port) {
  TRACE(VOG_L1PORT_SDK__, "port attributes", port->trans_id, port->device, port->pp_port_id, port->port_attr_a,
        port->port_attr_b, port->port_attr_c, port->port_attr_d);
}

// The TM port and the port handle go in by address, so the SDK can write them. Code that reads the
// TM port, such as the QoS map and the watchdog, therefore has to run after this call.
int create_port(srv_l1port_t port) {
  return dnxsdk_l1_port_create(port->trans_id, port->device, port->pp_port_id, port->port_attr_a, port->port_attr_b,
                               port->port_attr_c, port->port_attr_d, port->core, port->mtu, port->port_state,
                               port->create_word, port->create_half_word, &port->tm_port.edit(), port->create_byte,
                               &port->port_properties.get(), port->speed_word_2, port->speed_word_1, port->port_word,
                               dnx_j2_mtu_profile_get(port), port->intf, &port->port_handle.edit());
}

void note_in_qos_map(srv_l1port_t port) {
  // Guards the fixed array: core 1 with TM port 255 is the last entry, and a port on core 2 or TM
  // port 256 is left out without an error.
  if (port->core < std::size(srv_l1port_qos_ifh_map) && port->tm_port < std::size(srv_l1port_qos_ifh_map[0])) {
    srv_l1port_qos_ifh_map[port->core][port->tm_port] = port->intf;
  }
}

// Returns nothing, so a setting that the SDK refuses here does not fail the create.
void set_loopback_and_flow_control(srv_l1port_t port) {
  const uint32_t trans = port->trans_id;
  TRACE(VOG_L1PORT_SDK__, "setting loopback", trans, port->loopback, 0);
  if (const int rc = dnxsdk_l1_port_set_loopback(trans, port->device, port->pp_port_id, port->loopback,
                                                 port->port_state, port->port_properties)) {
    TRACE(VOG_L1PORT_ERROR__, "loopback failed", trans, rc);
  }
  // Zero is not sent at create, whereas an update that asks for flow control passes zero on as
  // well.
  if (port->flow_control != 0) {
    dnxsdk_l1_port_set_flowcontrol(trans, port->device, port->pp_port_id, port->flow_control);
  }
  // The test is whether the field was set, not whether it is nonzero, so an explicit queue 0 is
  // still programmed.
  if (!port->pfc_cosq.is_set()) return;
  if (const int rc = dnxsdk_l1_port_enable_internal_fc(trans, port->device, port->pp_port_id, port->pfc_cosq)) {
    TRACE(VOG_L1PORT_ERROR__, "internal flow control failed", trans, rc);
  }
}

void add_mirror_destination(srv_l1port_t port) {
  if (const int rc = dnxsdk_l1port_mirror_dest_add(port->trans_id, port->device, port->pp_port_id, port->core,
                                                   port->port_attr_b, port->port_properties)) {
    TRACE(VOG_L1PORT_ERROR__, "mirror destination add failed", port->trans_id, port->device, port->pp_port_id, rc);
  }
}

void set_switch_control(srv_l1port_t port) {
  TRACE(VOG_L1PORT_SDK__, "setting switch control", port->intf);
  const int value = is_gen2(port->device) ? switch_control_value_gen2 : switch_control_value_gen1;
  if (bcm_switch_control_port_set(port->device, port->pp_port_id, port_switch_control, value) != BCM_E_NONE) {
    TRACE(VOG_L1PORT_ERROR__, "switch control failed", port->device, port->pp_port_id, port->intf);
  }
}

// Stores the recycle port only when every lookup it needs has worked. After a failure the field
// keeps what it held, and the create goes on.
void find_recycle_port(srv_l1port_t port) {
  const uint32_t trans = port->trans_id;
  const uint32_t npu = port->device;
  // A failure here is only traced, and the lookup below is still tried.
  if (is_gen2(npu) && dnxsdk_set_rcy_mirror_pp_port_j2(trans, npu, port->pp_port_id) != BCM_E_NONE) {
    TRACE(VOG_L1PORT_ERROR__, "recycle mirror set-up failed", trans, npu, port->pp_port_id);
  }
  uint32_t recycle_port = 0;
  if (const int rc = dnxsdk_mirror_port_to_rcy_port_map_get(trans, port->pp_port_id, npu, &recycle_port)) {
    TRACE(VOG_L1PORT_ERROR__, "recycle port lookup failed", trans, port->pp_port_id, npu, rc);
    return;
  }
  // On the second generation the map's answer is used as a port number for bcm_port_get, and the
  // PP port comes from the mapping that it returns. If the map gives 40 and the mapping says 12,
  // then 12 is stored; the first generation would store 40.
  if (is_gen2(npu)) {
    uint32_t flags = 0;
    bcm_port_interface_info_t interface;
    bcm_port_mapping_info_t mapping;
    if (const int rc = bcm_port_get(npu, recycle_port, &flags, &interface, &mapping)) {
      TRACE(VOG_L1PORT_ERROR__, "recycle port read failed", trans, recycle_port, npu, rc);
      return;
    }
    recycle_port = mapping.pp_port;
  }
  port->rcy_port_id.set(recycle_port);
}

// The CPRI flag comes from the interface name, so the name has to be in the object before this
// runs. The caller decides whether a failure ends the create.
int set_up_egress(srv_l1port_t port) {
  const bool is_cpri = dnxsdk_l1port_get_port_type(port) != 0;
  const int rc = dnxsdk_tm_local_port_setup(port->trans_id, port->device, port->port_attr_b, port->pp_port_id,
                                            port->port_word, is_cpri);
  if (rc != BCM_E_NONE)
    TRACE(VOG_L1PORT_ERROR__, "TM port set-up failed", port->trans_id, port->pp_port_id, is_cpri, rc);
  return rc;
}

// Makes the watchdog entry first and the PFC traffic class second. When the second step fails the
// entry is deleted again, so a failed start does not leave the interface under watch, and the
// traffic class error is what the caller gets.
tuk_gulvatno start_pfc_watchdog(srv_l1port_t port) {
  TRACE(VOG_L1PORT_SDK__, "starting the PFC watchdog", port->device, port->pp_port_id);
  const pfc_watchdog_port_t watched{.npu = port->device,
                                    .pp_port = port->pp_port_id,
                                    .core = port->core,
                                    .tm_port = port->tm_port,
                                    .intf = port->intf};
  if (const int rc = pfc_watchdog_intf_create(&watched, port->intf, port->intf_name->c_str())) {
    return FAILURE(rc, VOG_L1PORT_ERROR__, "PFC watchdog create failed", port->intf);
  }
  const int rc = dnxsdk_tm_pfctc_create(port->pp_port_id, port->device, port->core);
  if (rc != BCM_E_NONE) {
    TRACE(VOG_L1PORT_ERROR__, "PFC traffic class create failed", rc, port->pp_port_id, port->device, port->core);
    pfc_watchdog_intf_delete(port->intf);
  }
  return rc;
}

}  // namespace

tuk_gulvatno srv_l1port_create(srv_l1port_t port) {
  const uint32_t trans = port->trans_id;
  trace_attributes(port);
  TRACE(VOG_L1PORT_SDK__, "creating port", trans, port->core, port->create_word, port->create_half_word, port->tm_port,
        port->create_byte, port->intf);

  // A failed create keeps its reference for the delete, so a retry has it already.
  if (const int rc = is_retry(port) ? BCM_E_NONE : srv_l1port_rdesc_create_mtu_util(port)) {
    // The create carries on after this failure, because the port can exist without a written
    // profile.
    TRACE(VOG_L1PORT_ERROR__, "MTU profile not written", trans, rc);
  }
  // Nothing below may run without the SDK port, so this failure ends the create at once. The MTU
  // reference taken above is not dropped here.
  if (const int rc = create_port(port)) return FAILURE(rc, VOG_L1PORT_ERROR__, "port create failed", trans);

  note_in_qos_map(port);
  set_loopback_and_flow_control(port);
  // The first generation adds its mirror destination explicitly. On the second, the mirror set-up
  // is done inside find_recycle_port.
  if (port->no_mirror == 0 && !is_gen2(port->device)) add_mirror_destination(port);
  set_switch_control(port);
  tuk_srv_l1portstats_cre(port->device, port->intf, port->pp_port_id, port->stats_flags);
  // Set before the recycle and egress steps, so the state reads as created even when one of those
  // fails.
  port->fia_state.set(fia_state_created);
  if (port->no_mirror == 0) find_recycle_port(port);

  const int rc = set_up_egress(port);
  // On the first generation a failed egress set-up ends the create before a watchdog is started.
  if (rc != BCM_E_NONE && !is_gen2(port->device)) return rc;
  return dnxsdk_is_8p_mode() ? start_pfc_watchdog(port) : rc;
}

// Works as a best effort: each failure is traced and the next step is tried, so one refusal does
// not leave the remaining resources behind.
tuk_gulvatno srv_l1port_delete(srv_l1port_t port) {
  const uint32_t trans = port->trans_id;
  const uint32_t npu = port->device;
  TRACE(VOG_L1PORT_SDK__, "deleting port", trans, port->intf);
  trace_attributes(port);

  // The removal is tried for either generation and whatever no_mirror says, so its failure is only
  // traced.
  if (const int rc = dnxsdk_l1port_mirror_dest_remove(trans, npu, port->pp_port_id)) {
    TRACE(VOG_L1PORT_ERROR__, "mirror destination removal failed", trans, npu, port->pp_port_id, rc);
  }
  // The reference is dropped while the port's own fields are still at hand, whether or not the SDK
  // then deletes the port.
  if (const int rc = srv_l1port_rdesc_free_mtu_util(port)) {
    TRACE(VOG_L1PORT_ERROR__, "MTU profile not cleared", trans, npu, rc);
  }
  tuk_srv_l1portstats_del(npu, port->intf);

  const int rc = dnxsdk_l1_port_delete(trans, npu, port->pp_port_id, port->port_attr_a, port->intf,
                                       &port->port_handle.get(), port->port_properties);
  TRACE(VOG_L1PORT_SDK__, "port deleted", trans, port->core, port->create_word, port->create_half_word, port->tm_port,
        port->create_byte, rc);

  // Follows the same mode test as the create, which starts a watchdog only in this mode.
  if (dnxsdk_is_8p_mode()) {
    const int watchdog_rc = pfc_watchdog_intf_delete(port->intf);
    TRACE(VOG_L1PORT_SDK__, "PFC watchdog deleted", trans, watchdog_rc, port->intf);
  }
  // The caller sees success even when the SDK refused the delete; that result appears only in the
  // trace above.
  return result_ok;
}

void srv_l1port_internal_async_q_err(vog_async_q_err_ctx_t* ctx, uint8_t* flag) {
  handle_queued_port_error(*ctx, *flag, VOG_L1PORT_ERROR__);
}
