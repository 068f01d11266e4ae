// 802.1X on an L2 sub-interface: the check of source MACs on each of its VLANs, and the MACs that pass it.
#include "interfaces/dot1x_server.h"
#include "interfaces/l2intf.h"
#include "interfaces/l2intf_server.h"
#include "sdk/l2_access.h"

namespace {

// Values of a `sa_mac_event`.
constexpr uint32_t mac_added = 1;
constexpr uint32_t mac_removed = 2;

}  // namespace

// The result is both traced and returned, so a caller that goes through many VLANs may drop it
// without losing the failure from the trace.
int l2::set_source_check(srv_l2intf_t l2intf, uint32_t npu, uint16_t vlan, bool enable) {
  // Both SDK calls take the same arguments, so setting and unsetting cannot differ in port, VLAN
  // domain or gport.
  const auto write = enable ? dnxsdk_dot1x_set_feature : dnxsdk_dot1x_unset_feature;
  const int rc = write(l2intf->trans_id, npu, l2intf->l2_port_id, l2intf->vlan_domain[npu], vlan, l2intf->gport_id_lif,
                       /*is_l2_port=*/false, /*is_sub_interface=*/true);
  if (rc != BCM_E_NONE) {
    TRACE(VOG_L2INTF_ERROR__, "source MAC check failed", l2intf->trans_id, npu, l2intf->intf, vlan, enable, rc);
  }
  return rc;
}

void l2::set_authorised_macs(srv_l2intf_t l2intf, uint32_t npu, uint16_t vlan, bool add) {
  dnxsdk_dot1x_program_vlan_enteries(l2intf->trans_id, npu, l2intf->port_intf, l2intf->l2_port_id, l2intf->gport_id_lif,
                                     l2intf->vlan_domain[npu], vlan, add);
}

// A match without a list of customer tags gives no VLANs, and then nothing is written. A failure
// on one VLAN does not stop the others.
void l2::set_dot1x(srv_l2intf_t l2intf, uint32_t npu, bool enable) {
  if (l2intf->sa_enable == 0) return;
  for (const uint16_t vlan : customer_vlans(l2intf)) {
    set_source_check(l2intf, npu, vlan, enable);
    set_authorised_macs(l2intf, npu, vlan, enable);
  }
}

// The check comes off before the port is looked at, since it does not need `port_intf`. With the
// port unset, the loop ends at its first VLAN and answers false; with no customer VLANs the answer
// is true whether or not the port is set.
bool l2::remove_dot1x(srv_l2intf_t l2intf, uint32_t npu) {
  if (l2intf->sa_enable == 0) return true;
  for (const uint16_t vlan : customer_vlans(l2intf)) {
    set_source_check(l2intf, npu, vlan, /*enable=*/false);
    if (!l2intf->port_intf.is_set()) return false;
    set_authorised_macs(l2intf, npu, vlan, /*add=*/false);
  }
  return true;
}

// An event other than 1 or 2 is no error: event 0, for instance, is traced and answers result_ok
// with nothing written. Otherwise the MAC is written for each pair of NPU and VLAN, so 2 NPUs and
// 3 VLANs make 6 calls, and a failed one does not end the loops.
tuk_gulvatno l2::apply_source_mac_event(srv_l2intf_t l2intf, NpuSet npus) {
  const sa_mac_event_t& event = l2intf->sa_mac_event;
  TRACE(VOG_L2INTF_EVENT__, "source MAC event", l2intf->trans_id, l2intf->intf, event.event);
  if (event.event != mac_added && event.event != mac_removed) return result_ok;

  FirstFailure failure;
  for (const uint32_t npu : npus) {
    for (const uint16_t vlan : customer_vlans(l2intf)) {
      const int rc = authorise_mac({.trans = l2intf->trans_id,
                                    .npu = npu,
                                    .port = l2intf->l2_port_id,
                                    .gport = l2intf->gport_id_lif,
                                    .vlan_domain = l2intf->vlan_domain[npu],
                                    .vlan = vlan},
                                   event.mac, event.event == mac_added);
      if (rc != BCM_E_NONE)
        TRACE(VOG_L2INTF_ERROR__, "source MAC failed", l2intf->trans_id, npu, l2intf->intf, vlan, rc);
      failure.note(rc);
    }
  }
  return failure;
}

// Here `sa_enable` picks the direction and is no gate: at 0 the check is unset on every customer
// VLAN, where set_dot1x would return without a write. The authorised MACs are left as they are.
tuk_gulvatno l2::apply_source_check_event(srv_l2intf_t l2intf, NpuSet npus) {
  TRACE(VOG_L2INTF_EVENT__, "source MAC check event", l2intf->trans_id, l2intf->intf, l2intf->sa_enable);
  FirstFailure failure;
  for (const uint32_t npu : npus) {
    for (const uint16_t vlan : customer_vlans(l2intf)) {
      failure.note(set_source_check(l2intf, npu, vlan, l2intf->sa_enable != 0));
    }
  }
  return failure;
}

// `data` is overwritten as a whole, so nothing of its earlier content survives. The VLAN domain of
// this NPU is stored there and also returned.
uint16_t srv_l2intf_dot1x_populate_data(srv_l2intf_t l2intf, l2intf_dot1x_data_t* data, uint32_t npu) {
  *data = {.trans = l2intf->trans_id,
           .intf = l2intf->intf,
           .l2_port_id = l2intf->l2_port_id,
           .gport_id_lif = l2intf->gport_id_lif,
           .vlan_domain = l2intf->vlan_domain[npu],
           .match_encap_list = l2intf->match_encap_list};
  return data->vlan_domain;
}
