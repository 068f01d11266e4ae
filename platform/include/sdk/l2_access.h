// What an L2 port lets in and copies: VLAN ranges, 802.1X, IP subscribers, ports of interface lists, and mirroring.
//
// A removal of what is absent is no failure here: it follows creates that failed, and LIFs that took the entry along.
#pragma once

#include "vog/types.h"

// Bits of a mirror's `direction`.
inline constexpr uint32_t mirror_ingress = 2;
inline constexpr uint32_t mirror_egress = 4;

extern "C" {

int dnxsdk_l2_vlan_ranges_handle(uint32_t trans, uint32_t npu, uint32_t port, uint16_t low, uint16_t high,
                                 uint8_t range_type, bool add);

// The check of source MACs on a port's VLAN.
int dnxsdk_dot1x_set_feature(uint32_t trans, uint32_t npu, uint32_t port, uint16_t vlan_domain, uint16_t vlan,
                             uint32_t gport, bool is_l2_port, bool is_sub_interface);
int dnxsdk_dot1x_unset_feature(uint32_t trans, uint32_t npu, uint32_t port, uint16_t vlan_domain, uint16_t vlan,
                               uint32_t gport, bool is_l2_port, bool is_sub_interface);

// The MACs that pass it: on the first generation, and on the second.
int dnxsdk_dot1x_add_mac(uint32_t trans, uint32_t npu, uint32_t port, uint32_t gport, uint16_t vlan_domain,
                         uint16_t vlan, const mac_addr_t* mac);
int dnxsdk_dot1x_remove_mac(uint32_t trans, uint32_t npu, uint32_t port, uint32_t gport, uint16_t vlan_domain,
                            uint16_t vlan, const mac_addr_t* mac);
int dnxsdk_dot1x_add_remove_mac_j2(uint32_t trans, uint32_t npu, uint32_t port, uint32_t gport, uint16_t vlan_domain,
                                   uint16_t vlan, const mac_addr_t* mac, bool add);

int dnxsdk_ipsub_add(uint32_t trans, uint32_t npu, uint32_t gport, const ipv6_bytes_t* address, uint32_t attribute);
int dnxsdk_ipsub_update(uint32_t trans, uint32_t npu, uint32_t gport, const ipv6_bytes_t* address, uint32_t attribute);
int dnxsdk_ipsub_delete(uint32_t trans, uint32_t npu, uint32_t gport, const ipv6_bytes_t* address, uint32_t attribute);

int dnxsdk_giport_create(uint32_t trans, uint8_t npu, uint32_t intf, uint32_t port, uint32_t* lif, uint32_t* rif);
int dnxsdk_giport_delete(uint32_t trans, uint8_t npu, uint32_t intf, uint32_t port, uint32_t lif);

// VLAN 4096 stands for the whole port.
int dnxsdk_enable_mirroring_on_port(uint32_t npu, uint32_t trans, uint32_t vlan, uint32_t port, uint32_t direction,
                                    uint32_t by_acl, uint32_t rx_span_id, uint32_t tx_span_id, uint32_t mirror_attr);
int dnxsdk_disable_mirroring_on_port(uint32_t npu, uint32_t trans, uint32_t vlan, uint32_t port, uint32_t direction,
                                     uint32_t by_acl, uint32_t rx_span_id, uint32_t tx_span_id);

// Whether the port mirrors only what an ACL selects.
int dnxsdk_spansession_acl(uint32_t npu, uint32_t port, uint32_t by_acl);
}
