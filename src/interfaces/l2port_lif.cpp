// An L2 port on one NPU: its default LIF, TPIDs, VLAN domain and egress in-LIF.
#include <optional>

#include "common/gport.h"
#include "interfaces/extlif.h"
#include "interfaces/l2port.h"
#include "interfaces/l2port_members.h"
#include "sdk/l2_access.h"
#include "sdk/lif.h"
#include "sdk/resource_stats.h"
#include "services/ifh.h"

using namespace l2port;

namespace {

constexpr uint32_t port_tx_stats_type = 61;

// Empty until the platform has told it.
std::optional<imc_ifhandle_format_t> ifhandle_format;

// A failed fetch is not remembered: this call answers index 0, which leaves bit 9 of the class ID
// clear, and the next call asks the platform again. After the first success the format is kept.
uint32_t interface_index(uint32_t intf) {
  if (!ifhandle_format) {
    imc_ifhandle_format_t format;
    if (imc_ifhandle_get_format(&format) != result_ok) return 0;
    ifhandle_format = format;
  }
  return (intf & ifhandle_format->index_mask) >> ifhandle_format->index_shift;
}

// The first generation keeps a bundle's TPIDs on its members.
int program_tpids(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t port_type, uint32_t pp_port, uint16_t tpid_1,
                  uint16_t tpid_2) {
  if (port_type == l2port_bundle && !srv_l2port_is_j2(npu)) {
    return dnxsdk_l2_port_bdl_mbr_tpids_update(trans, intf, npu, tpid_1, tpid_2);
  }
  return dnxsdk_l2_port_tpids_update(trans, npu, pp_port, tpid_1, tpid_2);
}

// Common path of `create_port` and `rewrite_port`. The SDK gets a pointer to the row's own LIF
// field, so a LIF that it answers lands in `port.lif` without a further step.
int program_port(Port& port, uint32_t npu, uint16_t vlan_domain, bool update, bool egress, bool* made) {
  uint32_t esem_gport = 0;
  const int rc = srv_l2port_npu_port_create(port.trans_id, npu, port.intf, port.port_type, vlan_domain, port.pp_port_id,
                                            port.port_attr, port.port_vlan, &port.lif.edit(), &esem_gport, port.tpid_1,
                                            port.tpid_2, update, egress, port.port_flags, made);
  // Zero means that no ESEM gport was answered; one stored earlier then stays, since `delete_port`
  // and `roll_back` still need it.
  if (esem_gport != 0) port.esem_gport_id.set(npu, esem_gport);
  return rc;
}

}  // namespace

int srv_l2port_npu_port_create(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t port_type, uint16_t vlan_domain,
                               uint32_t pp_port, uint16_t port_attr, uint16_t vlan, uint32_t* lif, uint32_t* esem_gport,
                               uint16_t tpid_1, uint16_t tpid_2, bool update, bool egress, uint16_t flags, bool* made) {
  const int rc = dnxsdk_l2_port_create(trans, npu, intf, port_type, vlan_domain, pp_port, port_attr, vlan, lif,
                                       esem_gport, tpid_1, tpid_2, update, egress, flags);
  if (made != nullptr) *made = rc >= 0;
  if (rc < 0) return FAILURE(rc, VOG_L2PORT_ERROR__, "port create failed", trans, npu, intf);
  TRACE(VOG_L2PORT_EVENT__, "port programmed", trans, npu, intf, *lif, update);
  // An update leaves the TPIDs alone, except on an Ethernet port of the second generation. The
  // rewrite of a bundle, for example, ends here with the SDK's result.
  if (update && (port_type != l2port_ethernet || !srv_l2port_is_j2(npu))) return rc;
  return program_tpids(trans, npu, intf, port_type, pp_port, tpid_1, tpid_2);
}

int dnxsdk_l2_port_bdl_mbr_tpids_update(uint32_t trans, uint32_t bundle, uint32_t npu, uint32_t tpid_1,
                                        uint32_t tpid_2) {
  std::vector<uint32_t> pp_ports;
  if (const tuk_gulvatno rc = find_member_pp_ports(trans, bundle, npu, pp_ports)) return rc;
  FirstFailure failure;
  // A member that refuses its TPIDs does not stop the loop, so the remaining members still get
  // theirs. A failed lookup has ended the function before any write.
  for (const uint32_t pp_port : pp_ports) {
    if (const int rc = dnxsdk_l2_port_tpids_update(trans, npu, pp_port, tpid_1, tpid_2)) {
      failure.note(FAILURE(rc, VOG_L2PORT_ERROR__, "member TPIDs not written", trans, npu, bundle, pp_port));
    }
  }
  return failure;
}

int srv_l2port_egress_inlif_update(uint32_t npu, srv_l2port_t port, bool add) {
  const bool removes_stored = !add && port->egress_local_inlif[npu] != 0;
  // On the second generation only ETM ports and head-ends get an in-LIF here. The removal of a
  // stored one passes this test for any port, because `is_etm` is asked afresh and may no longer
  // answer as it did when the in-LIF was added.
  if (srv_l2port_is_j2(npu) && !is_etm(*port) && port->port_type != l2port_pwhe && !removes_stored) return 0;

  // A stored in-LIF must go even when the LIF behind it has gone already.
  uint32_t local_outlif = 0;
  const int found = dnxsdk_get_local_outlif(port->trans_id, npu, port->lif, &local_outlif);
  if (found < 0 && !removes_stored) return found;

  const uint32_t index = plain_lif_of(port->lif);
  if (!add) {
    dnxsdk_l2_egress_inlif_delete(npu, index, local_outlif, &port->egress_local_inlif.edit(npu));
    port->egress_local_inlif.clear(npu);
    return 0;
  }
  uint32_t inlif = 0;
  const int rc = dnxsdk_l2_egress_inlif_add(port->trans_id, npu, local_outlif, /*port=*/0, index, /*failover_id=*/0,
                                            /*tag_format=*/0, /*vlan_1=*/0, /*vlan_2=*/0, /*counted=*/false,
                                            port->egress_local_inlif.is_set(npu), &inlif);
  if (rc < 0) return FAILURE(rc, VOG_L2PORT_ERROR__, "egress in-LIF not added", port->trans_id, npu, port->intf);
  port->egress_local_inlif.set(npu, inlif);
  return 0;
}

// An NPU whose join failed has nothing to remove.
tuk_gulvatno srv_l2port_npu_remove(srv_l2port_t port, uint32_t npu) {
  // Dropping the mark makes the NPU an ordinary one again, so a later removal takes the full path.
  // The steps below must not run now, as they would delete a LIF that this NPU does not hold.
  if (is_unjoined(*port, npu)) {
    mark_unjoined(*port, npu, /*unjoined=*/false);
    TRACE(VOG_L2PORT_EVENT__, "port was never made on an NPU", port->trans_id, npu, port->intf);
    return result_ok;
  }
  if (is_l2_transport(*port)) {
    if (const tuk_gulvatno rc = tuk_srv_extlif_l2intf_proto_update(port->intf, npu, /*proto=*/0, /*set=*/0)) {
      TRACE(VOG_L2PORT_ERROR__, "protocol flags not cleared", port->trans_id, npu, port->intf, rc);
    }
  }
  // The unbinding goes first because it tells which LIF `delete_port` has to name.
  const uint32_t lif = unbind_lif(*port, npu);
  if (port->dot1x_enable != 0) switch_dot1x(*port, npu, /*on=*/false, is_l2_transport(*port));
  if (srv_l2port_is_j2(npu) && port->port_type == l2port_bundle) {
    if (is_on_bundle(*port)) dnxsdk_flp_pmf_domain_update(npu, port->bundle_pp_port, /*domain=*/0);
    srv_l2port_span_mirror_update(port, npu, /*enable=*/false);
  }
  // Looks up the local out-LIF through the port's LIF, hence its place before the port delete.
  delete_stored_egress_inlif(*port, npu);
  const int rc = delete_port(*port, npu, lif, usual_removal(*port));
  if (rc == 0) account_isem(*port, npu, resource_removed, rc);
  // `delete_port` reads the VLAN domain from the row, so the domain is released only now, and also
  // when the delete failed. On a bundle the domain is borrowed: the row forgets it, but the SDK is
  // not asked to free it.
  release_vlan_domain(*port, npu, !is_on_bundle(*port));
  TRACE(VOG_L2PORT_EVENT__, "port removed from an NPU", port->trans_id, npu, port->intf, rc);
  return code_of(rc);
}

namespace l2port {

bool is_etm(const Port& port) {
  return dnxsdk_is_intf_in_etm_mode(port.intf, port.port_type, /*parent_intf=*/0, is_on_bundle(port));
}

// Bits 0-8 hold the PP port, bit 9 is bit 11 of the interface's index, and bits 11-15 hold the port's lowest NPU.
uint16_t class_id_of(const Port& port) {
  // Worked example: PP port 0x234 gives 0x034, an index with bit 11 set adds 0x200, and lowest NPU
  // 2 adds 2 << 11 = 0x1000, so the class ID is 0x1234. Bit 10 stays 0, and PP port bits above bit
  // 8 are lost. For an empty mask the count is the mask's width in bits, which `& 0x1F` turns into
  // 0, the same as for NPU 0.
  const uint32_t lowest_npu = std::countr_zero(port.npu_mask.get());
  return (port.pp_port_id & 0x1FF) | (interface_index(port.intf) >> 11 & 1) << 9 | (lowest_npu & 0x1F) << 11;
}

int create_port(Port& port, uint32_t npu, bool egress, bool* made) {
  return program_port(port, npu, port.port_class_id[npu], /*update=*/false, egress, made);
}

// `vlan_domain` is a parameter because a joining member is written with its bundle's domain while
// the row keeps the port's own. The result is dropped, so callers carry on after a failure.
void rewrite_port(Port& port, uint32_t npu, uint16_t vlan_domain) {
  program_port(port, npu, vlan_domain, /*update=*/true, /*egress=*/true, /*made=*/nullptr);
}

int write_tpids(const Port& port, uint32_t npu) {
  return program_tpids(port.trans_id, npu, port.intf, port.port_type, port.pp_port_id, port.tpid_1, port.tpid_2);
}

int bind_lif(const Port& port, uint32_t npu) {
  const tuk_gulvatno rc = tuk_srv_extlif_lif_add(port.intf, npu, port.lif, /*is_l2=*/0);
  if (rc != result_ok) TRACE(VOG_L2PORT_ERROR__, "LIF not bound to its ext-LIF", port.trans_id, npu, port.intf, rc);
  return rc;
}

// Falls back on the port's own LIF when the unbinding fails or answers 0, so that the port delete
// still has a LIF to name.
uint32_t unbind_lif(const Port& port, uint32_t npu) {
  uint32_t bound = 0;
  return tuk_srv_extlif_lif_del(port.intf, npu, &bound) == result_ok && bound != 0 ? bound : port.lif.get();
}

int delete_port(Port& port, uint32_t npu, uint32_t lif, const LifRemoval& removal) {
  // The VLAN comes from `removal` since the row may already hold a new one, as when a port joins a
  // bundle.
  const int rc = dnxsdk_l2_port_delete(port.trans_id, npu, port.intf, port.port_type, port.pp_port_id,
                                       port.port_class_id[npu], port.port_attr, removal.vlan, lif,
                                       port.esem_gport_id.value_or(npu, 0), removal.l2_transport, removal.joins_bundle);
  if (rc != 0) TRACE(VOG_L2PORT_ERROR__, "port delete failed", port.trans_id, npu, port.intf, rc);
  port.esem_gport_id.clear(npu);
  return rc;
}

void delete_lif(Port& port, uint32_t npu, const LifRemoval& removal) {
  if (delete_port(port, npu, unbind_lif(port, npu), removal) == 0) account_isem(port, npu, resource_removed, 0);
}

int recreate_lif(Port& port, uint32_t npu, bool leaves_bundle) {
  uint32_t esem_gport = 0;
  const int rc = dnxsdk_l2_port_vlan_port_create(
      port.trans_id, npu, port.intf, port.pp_port_id, port.port_class_id[npu], port.port_attr, port.port_vlan,
      &port.lif.edit(), &esem_gport, port.port_type, /*lif_attr_1=*/0, /*lif_attr_2=*/0, leaves_bundle);
  // Below zero no LIF was made and nothing is counted. Any other result goes to the accounting as
  // it is, and the caller gets 0. A failed binding is only traced: the LIF then exists without its
  // ext-LIF.
  if (rc < 0) return FAILURE(code_of(rc), VOG_L2PORT_ERROR__, "port LIF not made again", port.trans_id, npu, port.intf);
  account_isem(port, npu, resource_added, rc);
  if (esem_gport != 0) port.esem_gport_id.set(npu, esem_gport);
  bind_lif(port, npu);
  return 0;
}

void account_isem(const Port& port, uint32_t npu, uint32_t operation, int sdk_result) {
  jericho_isem1_resource_stats_update(npu, operation, sdk_result, &port, /*kind=*/0, /*count=*/1);
}

void release_vlan_domain(Port& port, uint32_t npu, bool owns_domain) {
  // Nothing is done for an NPU without a domain, so a second call changes nothing. Domains that
  // the writer supplied stay in the row too.
  if (!port.port_class_id.is_set(npu) || port.vlan_dom_dalloc_not_reqd) return;
  if (owns_domain) dnxsdk_vlan_domain_free(port.trans_id, npu, port.port_class_id[npu]);
  port.port_class_id.clear(npu);
}

// A LIF that was made stays until the port is deleted.
int roll_back(Port& port, uint32_t npu) {
  // A failed create calls this for NPUs of the mask that it had not reached as well; both steps
  // check what the row holds and skip what is not there. After a failed ESEM removal the entry
  // stays in the row.
  release_vlan_domain(port, npu, !is_on_bundle(port));
  if (!port.esem_gport_id.is_set(npu)) return 0;
  if (const int rc = dnxsdk_esem_add_del_j2(port.trans_id, npu, port.intf, port.pp_port_id, port.port_vlan,
                                            &port.esem_gport_id.edit(npu), /*add=*/false)) {
    return FAILURE(code_of(rc), VOG_L2PORT_ERROR__, "ESEM entry not taken back", port.trans_id, npu, port.intf);
  }
  port.esem_gport_id.clear(npu);
  return 0;
}

void delete_stored_egress_inlif(Port& port, uint32_t npu) {
  if (port.egress_local_inlif[npu] != 0) srv_l2port_egress_inlif_update(npu, &port, /*add=*/false);
}

// `trans` is passed separately because a joining member hands in its bundle's port, whose own
// `trans_id` need not be that of the running update. Without a stored in-LIF there is nothing to
// move, which counts as success.
tuk_gulvatno move_tx_counter_to_inlif(const Port& port, uint32_t npu, uint32_t trans) {
  if (port.egress_local_inlif[npu] == 0) return result_ok;
  const int rc =
      dnxsdk_update_intftx_stats_id_for_etm(trans, npu, port.intf, /*bvi_intf=*/0, port.lif, port.esem_gport_id[npu],
                                            port.egress_local_inlif[npu], port_tx_stats_type, /*counted=*/false);
  if (rc < 0) return FAILURE(code_of(rc), VOG_L2PORT_ERROR__, "transmit counter not moved", trans, npu, port.intf);
  return result_ok;
}

void switch_dot1x(const Port& port, uint32_t npu, bool on, bool l2_transport) {
  const auto feature = on ? dnxsdk_dot1x_set_feature : dnxsdk_dot1x_unset_feature;
  if (const int rc = feature(port.trans_id, npu, port.pp_port_id, port.port_class_id[npu], port.port_vlan, port.lif,
                             l2_transport, /*is_sub_interface=*/false)) {
    TRACE(VOG_L2PORT_ERROR__, "802.1X not switched", port.trans_id, npu, port.intf, rc);
  }
}

void switch_programs_off(const Port& port, uint32_t npu) {
  dnxsdk_flp_pinfo_update(npu, port.pp_port_id, /*enable=*/0, all_port_programs);
  dnxsdk_pmf_pinfo_update(npu, port.pp_port_id, /*enable=*/0, all_port_programs);
}

}  // namespace l2port
