// Router interfaces (RIFs), their MAC stations, and the recycle path between a bridge and its BVI.
#pragma once

#include "vog/types.h"

// Kinds of VSI profile of a RIF.
inline constexpr uint32_t vsi_profile_multicast = 1;
inline constexpr uint32_t vsi_profile_multipoint = 2;

extern "C" {

// A replace of an absent RIF answers BCM_E_NOT_FOUND, as do its ingress attributes.
int dnxsdk_l3_intf_create(uint32_t trans, uint32_t npu, const mac_addr_t* mac, uint32_t vrf, uint16_t rif,
                          uint32_t vlan, uint32_t mtu, bool is_bvi, bool replace, uint32_t mtu_profile,
                          uint32_t intf_type);
int dnxsdk_l3_create_ingress(uint32_t trans, uint32_t npu, uint32_t vrf, uint16_t rif, uint32_t ingress_flags,
                             uint8_t ipv4, uint8_t ipv4_mcast, uint8_t ipv6, uint8_t ipv6_mcast, uint8_t mpls,
                             uint8_t ingress_attr_1, uint8_t ingress_attr_2, bool routed, bool ingress_only);
int dnx_l3intf_destination(uint32_t npu, uint16_t rif);

// The RIF's multipoint VSI goes with it.
int dnxsdk_l3_intf_delete(uint32_t trans, uint32_t npu, uint16_t rif);
int dnxsdk_l3_intf_set_mp_vsi(uint32_t trans, uint32_t npu, uint16_t rif);
int dnxsdk_l3_intf_del_mp_vsi(uint32_t trans, uint32_t npu, uint16_t rif);

int dnx_l3intf_vsi_profile(uint32_t trans, uint32_t npu, uint16_t rif, bool enable, uint32_t kind);
int dnx_l2intf_vsi_profile(uint32_t trans, uint32_t npu, uint16_t vsi, uint32_t profile, uint32_t kind);

// The MTU to program for a tunnel of the first generation.
uint32_t dnxsdk_tunnel_mtu_adjust(uint32_t npu, uint32_t mtu);
bool dnxsdk_get_bgp_pa_feature_enabled(uint32_t npu);

int dnxsdk_src_mac_station_create(uint32_t trans, uint8_t npu, uint16_t rif, const mac_addr_t* mac, uint32_t* id_1,
                                  uint32_t* id_2);
int dnxsdk_src_mac_station_delete(uint32_t trans, uint8_t npu, uint32_t id_1, uint32_t id_2);

// BFD over bundle has two stations, numbered 0 and 1.
int dnxsdk_bfd_ietf_bob_station_add_rif(uint32_t trans, uint8_t npu, uint16_t rif, uint32_t* id, uint32_t which);
int dnxsdk_bfd_ietf_bob_station_delete_rif(uint32_t trans, uint8_t npu, uint16_t rif, uint32_t id);

// For BVI mode 1: tells the bridge code, for the whole card, that a RIF is a BVI.
int dnxsdk_l2bridge_bvi_create(uint16_t rif, uint32_t ifh);
int dnxsdk_l2bridge_bvi_delete(uint16_t rif);

uint32_t dnxsdk_port_class_id(uint32_t purpose, uint32_t npu);

// A `lif` of 0 is allocated.
int dnxsdk_l2_bridge_recycle_lif_create(uint32_t trans, uint32_t npu, uint16_t vsi, uint32_t bridge_id, uint32_t port,
                                        uint32_t port_class, uint16_t rif, uint32_t* lif, uint32_t* encap_id,
                                        bool is_routed);
int dnxsdk_l2_bridge_recycle_lif_delete(uint32_t trans, uint32_t npu, uint16_t vsi, uint32_t bridge_id, uint32_t port,
                                        uint32_t port_class, uint16_t rif, bool is_routed, uint32_t lif);
int dnxsdk_l2_rcy_esem_add(uint32_t trans, uint32_t npu, uint16_t vsi, uint16_t rif, const uint32_t* lif,
                           uint32_t* esem_gport);
int dnxsdk_l2_rcy_esem_del(uint32_t trans, uint32_t npu, uint16_t vsi, uint16_t rif, uint32_t lif, uint32_t esem_gport);
}
