/*
 * Keeps VRIDs, VRRP TCAM entries and the VRRP control of ports in tables for each NPU. Adding a
 * TCAM entry hands its id back in the key, and deletion later finds the entry by that id before
 * returning the id to its pool.
 */
#include "asic/vrrp.h"

#include <cstdio>
#include <span>

#include "asic/call.h"
#include "sdk/vrrp.h"

using asic::Call;

namespace {

std::string mac_text(const uint8_t* mac) {
  // Six pairs of digits and five colons make 17 characters, plus the terminating null.
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

}  // namespace

bool dnxsdk_vrrp_scale_is_enable(uint32_t /*npu*/) { return setting::vrrp_scale != 0; }

namespace {

constexpr uint32_t vrid_slots = 256;

}  // namespace

// A VRID is one of the 256 slots of the IPv4 or the IPv6 family.
int dnxsdk_vrid_update(uint32_t npu, uint32_t intf, uint32_t vrid, uint32_t family, uint32_t add) {
  return SDK_CALL(npu, intf, vrid, family, add).run([&](const Call& call) {
    // Checked before the table is touched: 255 is the last VRID accepted, for either family.
    if (vrid >= vrid_slots || (family != vrid_family_ipv4 && family != vrid_family_ipv6)) return BCM_E_PARAM;
    return add != 0 ? call.store(asic::Mode::insert, hw::vrid, npu, {intf, vrid, family})
                    : hw::vrid.erase(npu, {intf, vrid, family});
  });
}

// Each kind removes one family's configuration: 5 the IPv4 VRIDs, 6 the IPv6 ones.
int bcm_l3_vrrp_config_delete_all(uint32_t npu, uint32_t kind, uint32_t gport) {
  constexpr uint32_t ipv4_config = 5;
  constexpr uint32_t ipv6_config = 6;
  return SDK_CALL(npu, kind, gport).run([&](const Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    if (kind != ipv4_config && kind != ipv6_config) return BCM_E_PARAM;
    const uint32_t family = kind == ipv4_config ? vrid_family_ipv4 : vrid_family_ipv6;
    // The gport is matched against the intf under which the VRID was stored. Erasing nothing is an
    // error, so a repeated call returns BCM_E_NOT_FOUND.
    return hw::vrid.erase_where(npu, {{"intf", gport}, {"family", family}}) != 0 ? BCM_E_NONE : BCM_E_NOT_FOUND;
  });
}

// Callers keep one id a key and drop a second, so an equal key gets the id that it has.
int dnxsdk_add_vrrp_tcam_entry(uint32_t npu, vrrp_tcam_key_t* keys, uint32_t count) {
  return SDK_CALL(npu, count).run([&](const Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    for (vrrp_tcam_key_t& key : std::span(keys, count)) {
      const asic::Key entry{key.vlan_domain, mac_text(key.mac), key.ethertype};
      // An existing entry is left as it is, so the flags of a repeated key are not stored.
      if (const std::optional<asic::Values> existing = hw::vrrp_tcam.find(npu, entry)) {
        key.hw_id = existing->number("entry_id");
        continue;
      }
      uint32_t id = 0;
      const int rc = hw::vrrp_tcam_ids.allocate_for(npu, id, [&] {
        return hw::vrrp_tcam.write(asic::Mode::insert, npu, entry, {{"entry_id", id}, {"flags", key.flags}});
      });
      // Keys before the failing one keep their entries and ids.
      if (rc != BCM_E_NONE) return rc;
      key.hw_id = id;
    }
    return BCM_E_NONE;
  });
}

int dnxsdk_del_vrrp_tcam_entry(uint32_t npu, const vrrp_entry_node_t* entry) {
  // The id is read for the call's arguments before the NPU is checked, so the bound keeps a large
  // number from indexing past the array.
  const uint32_t entry_id = npu < 8 ? entry->hw_id[npu] : 0;
  return SDK_CALL(npu, entry_id).run([&](const Call&) {
    if (!asic::is_npu(npu)) return BCM_E_UNIT;
    // Erasing comes first, so an id that no entry holds is never returned to the pool.
    if (hw::vrrp_tcam.erase_where(npu, {{"entry_id", entry_id}}) == 0) return BCM_E_NOT_FOUND;
    return hw::vrrp_tcam_ids.free(npu, entry_id);
  });
}

int dnxsdk_vrrp_set_port_control(uint32_t npu, uint32_t port, uint32_t enable) {
  return SDK_CALL(npu, port, enable).put(hw::vrrp_port_control, npu, {port});
}
