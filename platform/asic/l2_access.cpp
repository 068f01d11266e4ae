#include "asic/l2_access.h"

#include "sdk/l2_access.h"

using asic::Call;
using asic::lif_of;
using asic::Mode;

namespace {

int put_or_erase(const Call& call, bool add, asic::Table& table, uint32_t npu, asic::Key key) {
  if (add) return call.store(Mode::put, table, npu, key);
  return table.erase(npu, key) == BCM_E_UNIT ? BCM_E_UNIT : BCM_E_NONE;
}

// A sub-interface on a bundle disables both sides of its member's mirror before setting it again, and one without a
// mirror disables both sides when it is asked to remove one, so a disable may find a side that has none.
int set_mirror(const Call& call, bool enable, uint32_t npu, uint32_t port, uint32_t vlan, uint32_t direction) {
  for (const uint32_t side : {mirror_ingress, mirror_egress}) {
    if ((direction & side) == 0) continue;
    if (const int rc = put_or_erase(call, enable, hw::port_mirror, npu, {port, vlan, side})) return rc;
  }
  return BCM_E_NONE;
}

}  // namespace

int dnxsdk_l2_vlan_ranges_handle(uint32_t trans, uint32_t npu, uint32_t port, uint16_t low, uint16_t high,
                                 uint8_t range_type, bool add) {
  return SDK_CALL(trans, npu, port, low, high, range_type, add).run([&](const Call& call) {
    if (low > high) return int{BCM_E_PARAM};
    if (add) return call.store(Mode::insert, hw::vlan_range, npu, {port, low, high, range_type});
    return hw::vlan_range.erase(npu, {port, low, high, range_type});
  });
}

// An interface's 802.1X settings are set and unset over each of its VLANs on every change of them, also over entries
// that are there or gone, and a port's 802.1X word is unset with its port class for a VLAN; so a set finds entries
// that are there, and an unset may find none.
int dnxsdk_dot1x_set_feature(uint32_t trans, uint32_t npu, uint32_t port, uint16_t vlan_domain, uint16_t vlan,
                             uint32_t gport, bool is_l2_port, bool is_sub_interface) {
  return SDK_CALL(trans, npu, port, vlan_domain, vlan, gport, is_l2_port, is_sub_interface)
      .put(hw::dot1x_check, npu, {lif_of(gport), port, vlan});
}

int dnxsdk_dot1x_unset_feature(uint32_t trans, uint32_t npu, uint32_t port, uint16_t vlan_domain, uint16_t vlan,
                               uint32_t gport, bool is_l2_port, bool is_sub_interface) {
  return SDK_CALL(trans, npu, port, vlan_domain, vlan, gport, is_l2_port, is_sub_interface)
      .erase_if_present(hw::dot1x_check, npu, {lif_of(gport), port, vlan});
}

// The VLAN programming of an interface adds and removes the MACs of its 802.1X objects and does not look at the
// results, also when the objects' own create or delete did the same.
int dnxsdk_dot1x_add_mac(uint32_t trans, uint32_t npu, uint32_t port, uint32_t gport, uint16_t vlan_domain,
                         uint16_t vlan, const mac_addr_t* mac) {
  return SDK_CALL(trans, npu, port, gport, vlan_domain, vlan, *mac)
      .put(hw::dot1x_mac, npu, {lif_of(gport), port, vlan, *mac});
}

int dnxsdk_dot1x_remove_mac(uint32_t trans, uint32_t npu, uint32_t port, uint32_t gport, uint16_t vlan_domain,
                            uint16_t vlan, const mac_addr_t* mac) {
  return SDK_CALL(trans, npu, port, gport, vlan_domain, vlan, *mac)
      .erase_if_present(hw::dot1x_mac, npu, {lif_of(gport), port, vlan, *mac});
}

// As the first generation's add and removal above, for the same sequences.
int dnxsdk_dot1x_add_remove_mac_j2(uint32_t trans, uint32_t npu, uint32_t port, uint32_t gport, uint16_t vlan_domain,
                                   uint16_t vlan, const mac_addr_t* mac, bool add) {
  return SDK_CALL(trans, npu, port, gport, vlan_domain, vlan, *mac, add).run([&](const Call& call) {
    return put_or_erase(call, add, hw::dot1x_mac, npu, {lif_of(gport), port, vlan, *mac});
  });
}

// A subscriber is added on a LIF that is there.
int dnxsdk_ipsub_add(uint32_t trans, uint32_t npu, uint32_t gport, const ipv6_bytes_t* address, uint32_t attribute) {
  return SDK_CALL(trans, npu, gport, *address, attribute).run([&](const Call& call) {
    if (!asic::is_npu(npu)) return int{BCM_E_UNIT};
    if (!asic::lif_exists(npu, gport)) return int{BCM_E_NOT_FOUND};
    return call.store(Mode::insert, hw::ip_subscriber, npu, {lif_of(gport), *address});
  });
}

int dnxsdk_ipsub_update(uint32_t trans, uint32_t npu, uint32_t gport, const ipv6_bytes_t* address, uint32_t attribute) {
  return SDK_CALL(trans, npu, gport, *address, attribute)
      .write(Mode::replace, hw::ip_subscriber, npu, {lif_of(gport), *address});
}

int dnxsdk_ipsub_delete(uint32_t trans, uint32_t npu, uint32_t gport, const ipv6_bytes_t* address, uint32_t attribute) {
  return SDK_CALL(trans, npu, gport, *address, attribute).erase(hw::ip_subscriber, npu, {lif_of(gport), *address});
}

int dnxsdk_giport_create(uint32_t trans, uint8_t npu, uint32_t intf, uint32_t port, uint32_t* lif, uint32_t* rif) {
  return SDK_CALL(trans, npu, intf, port).run([&](const Call&) {
    return hw::giport_ids.allocate_for(npu, *lif, [&] {
      *rif = *lif;
      return hw::giport.write(Mode::insert, npu, {intf}, {{"port", port}, {"lif", *lif}});
    });
  });
}

// The port and the LIF must be those of the interface's entry.
int dnxsdk_giport_delete(uint32_t trans, uint8_t npu, uint32_t intf, uint32_t port, uint32_t lif) {
  return SDK_CALL(trans, npu, intf, port, lif).run([&](const Call& call) {
    if (const int rc = call.find_selected(hw::giport, npu, {intf}, {"port", "lif"})) return rc;
    hw::giport.erase(npu, {intf});
    return hw::giport_ids.free(npu, lif);
  });
}

// A sub-interface's span update disables the mirroring of its first VLAN only and enables that of each of its VLANs,
// and a port's update disables before it enables; so an enable finds entries that are there, and a disable may find
// none.
int dnxsdk_enable_mirroring_on_port(uint32_t npu, uint32_t trans, uint32_t vlan, uint32_t port, uint32_t direction,
                                    uint32_t by_acl, uint32_t rx_span_id, uint32_t tx_span_id, uint32_t mirror_attr) {
  return SDK_CALL(npu, trans, vlan, port, direction, by_acl, rx_span_id, tx_span_id, mirror_attr)
      .run([&](const Call& call) { return set_mirror(call, /*enable=*/true, npu, port, vlan, direction); });
}

int dnxsdk_disable_mirroring_on_port(uint32_t npu, uint32_t trans, uint32_t vlan, uint32_t port, uint32_t direction,
                                     uint32_t by_acl, uint32_t rx_span_id, uint32_t tx_span_id) {
  return SDK_CALL(npu, trans, vlan, port, direction, by_acl, rx_span_id, tx_span_id).run([&](const Call& call) {
    return set_mirror(call, /*enable=*/false, npu, port, vlan, direction);
  });
}

int dnxsdk_spansession_acl(uint32_t npu, uint32_t port, uint32_t by_acl) {
  return SDK_CALL(npu, port, by_acl).put(hw::port_mirror_acl, npu, {port});
}
