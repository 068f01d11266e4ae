// The remote tunnels of a bridge's flood group: MPLS tunnels, E-tree tunnels and SRv6 ELAN encapsulations.
#pragma once

#include <cstdint>

#include "vog/types.h"

// The recycle port through which a flood group reaches its tunnels, as a local-port gport.
inline constexpr uint32_t flood_tunnel_port_gport = 0x4000090;

// The first generation's description of a tunnel.
struct flood_tunnel_desc_t {
  uint32_t label;
  uint32_t tunnel_attr_1;
  uint32_t label2;
  uint32_t tunnel_attr[17];
};

extern "C" {

// A tunnel id of 0 or 0xFFFFFFFF is allocated; another, as a gport or as a LIF number, is taken as it is. The ids
// that come back are gports, except those of E-tree tunnels, which are LIF numbers.
int dnxsdk_l2_bridgeolist_create_tunnel(uint32_t trans, uint32_t npu, const flood_tunnel_desc_t* desc,
                                        uint32_t label_count, uint32_t encap_id, uint32_t* tunnel_id,
                                        uint32_t* tunnel_gport, uint32_t tunnel_param, uint32_t tunnel_attr_9,
                                        uint8_t create_flag_a, uint8_t create_flag_b, uint32_t tunnel_attr_12);
int dnxsdk_l2_bridgeolist_create_etree_tunnel(uint32_t trans, uint32_t npu, uint32_t label, uint32_t etree_label,
                                              uint32_t tunnel_data, uint32_t* tunnel_id, uint32_t* tunnel_gport,
                                              uint8_t create_flag_b);
int dnxsdk_l2_bridgeolist_create_tunnel_j2(uint32_t trans, uint32_t npu, uint32_t label, uint32_t label2,
                                           uint32_t* tunnel_id, uint32_t* tunnel_data, uint32_t encap_id,
                                           uint32_t tunnel_param, uint8_t create_flag_a, uint8_t create_flag_b);
int dnxsdk_l2_bridgeolist_delete_tunnel(uint32_t trans, uint32_t npu, uint32_t tunnel_id, uint32_t lif_form);

int dnxsdk_l2_bridgeolist_add_tunnel_to_fgid(uint32_t trans, uint32_t npu, uint32_t bridge_ref, uint32_t fgid,
                                             uint32_t port, uint32_t tunnel_id, uint8_t fg_flag, uint32_t lif_form);
int dnxsdk_l2_bridgeolist_remove_tunnel_from_fgid(uint32_t trans, uint32_t npu, uint32_t bridge_ref, uint32_t fgid,
                                                  uint32_t port, uint32_t tunnel_id, uint32_t lif_form);

// SRv6 ELAN: the SID's encapsulation, and the MPLS one on top of it that the flood group names.
int dnxsdk_srv6_elan_encap_create(uint32_t trans, uint32_t npu, const ipv6_bytes_t* sid, uint8_t param,
                                  uint32_t encap_id, uint32_t* encap_out, uint32_t elan_attr_7, uint32_t elan_attr_8,
                                  uint32_t elan_attr_9, uint32_t elan_attr_10);
int dnxsdk_srv6_elan_encap_delete(uint32_t trans, uint32_t npu, uint32_t encap_id, uint32_t elan_attr);
int dnxsdk_mpls_srv6_elan_encap_create(uint32_t trans, uint32_t npu, const ipv6_bytes_t* sid, uint8_t param,
                                       uint32_t service_label, uint32_t encap_id, uint32_t next_encap_id,
                                       uint32_t elan_attr_8, uint32_t elan_attr_9, uint32_t elan_attr_10,
                                       uint32_t elan_attr_11);
int dnxsdk_mpls_srv6_elan_encap_delete(uint32_t trans, uint32_t npu, uint32_t encap_id, uint32_t elan_attr);
}
