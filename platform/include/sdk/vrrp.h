// Virtual routers: VRIDs of interfaces, and on first-generation NPUs in VRRP-scale mode TCAM entries that match a
// VLAN domain, a virtual MAC and an ethertype, with the port control that lets a port take VRRP traffic.
#pragma once

#include <cstdint>

// One TCAM entry, as the add takes it.
struct vrrp_tcam_key_t {
  uint32_t vlan_domain;
  uint8_t mac[6];
  uint16_t ethertype;
  uint32_t hw_id;  // written by the add
  uint8_t flags;   // of the VRID's slot; bit 0: IPv4
  uint8_t reserved[3];
};
static_assert(sizeof(vrrp_tcam_key_t) == 20);

// What is known of one TCAM entry on each NPU; the delete takes the id of its NPU.
struct vrrp_entry_node_t {
  uint32_t hw_id[8];  // 0: not on that NPU
  uint32_t npu_count;
  vrrp_tcam_key_t* key;
};

inline constexpr uint32_t vrid_family_ipv4 = 1;
inline constexpr uint32_t vrid_family_ipv6 = 2;

extern "C" {

bool dnxsdk_vrrp_scale_is_enable(uint32_t npu);

int dnxsdk_vrid_update(uint32_t npu, uint32_t intf, uint32_t vrid, uint32_t family, uint32_t add);
// All VRRP configuration of a bundle; `kind` 5 or 6.
int bcm_l3_vrrp_config_delete_all(uint32_t npu, uint32_t kind, uint32_t gport);

// Writes the id of each entry into its key. A key equal to one already there gets that entry's id.
int dnxsdk_add_vrrp_tcam_entry(uint32_t npu, vrrp_tcam_key_t* keys, uint32_t count);
int dnxsdk_del_vrrp_tcam_entry(uint32_t npu, const vrrp_entry_node_t* entry);

int dnxsdk_vrrp_set_port_control(uint32_t npu, uint32_t port, uint32_t enable);
}
