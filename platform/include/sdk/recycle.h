// Recycling: sending a packet out of a recycle port, so that it comes back in and is forwarded a second time.
//
// On the way out, an encapsulation gives it an Ethernet header and an egress entry its VLAN. On the way in, a
// decapsulation turns port and VLAN into a LIF and a router interface (RIF), which chooses the VRF.
#pragma once

#include <cstdint>

#include "vog/types.h"

// What the `next` of a second-generation encapsulation names.
inline constexpr uint32_t recycle_next_is_vrf = 1;
inline constexpr uint32_t recycle_next_is_rif = 2;

// Given to an encapsulation delete, leaves all FECs alone.
inline constexpr uint32_t no_recycle_fec = 0xFFFFFFFF;

extern "C" {

// Packs instructions for the second pass into the MAC address of a recycled packet.
void dnxsdk_recyle_mac_encode(mac_addr_t* mac, uint32_t destination, uint16_t counter, uint16_t policer_offset,
                              bool drop);

// Recycle and tunnel RIFs are entries of one table, so either delete removes both kinds.
int dnxsdk_recycle_rif_create(uint32_t npu, uint32_t rif, uint32_t vrf, uint32_t mtu, const mac_addr_t* mac,
                              bool replace);
int dnxsdk_recycle_rif_delete(uint32_t npu, uint32_t rif);
int dnxsdk_tunnel_rif_create(uint32_t npu, uint32_t rif, uint32_t vrf, uint32_t mtu, const mac_addr_t* mac,
                             bool replace);
int dnxsdk_tunnel_rif_delete(uint32_t npu, uint32_t rif);
// Answers 0 when the RIF exists, else BCM_E_NOT_FOUND.
int dnxsdk_tunnel_rif_get(uint32_t npu, uint32_t rif);

int dnxsdk_recycle_decap_create(uint32_t trans, uint32_t npu, uint32_t port, uint32_t decap_kind, uint32_t rif,
                                uint32_t vlan, uint32_t bank, uint32_t vrf, uint32_t decap_attr, uint32_t lif);
int dnxsdk_recycle_decap_delete(uint32_t trans, uint32_t npu, uint32_t lif, uint32_t port, uint32_t decap_kind,
                                uint32_t vlan, uint32_t bank);

int dnxsdk_recycle_egress_create(uint32_t trans, uint32_t npu, uint32_t port, uint32_t lif, uint32_t rif, uint32_t vlan,
                                 uint32_t bank, uint32_t egress_attr);
int dnxsdk_recycle_egress_delete(uint32_t trans, uint32_t npu, uint32_t port, uint32_t lif, uint32_t rif);

// Unless `fec_id` is null, these also write that FEC, with the encapsulation and `fec_destination`. It can be
// `allocate_fec_id`.
int dnxsdk_recycle_encap_create(uint32_t trans, uint32_t npu, uint32_t rif, const mac_addr_t* mac, uint32_t encap_id,
                                uint32_t fec_destination, uint32_t* fec_id, bool replace, uint16_t owner);
int dnxsdk_recycle_encap_create_j2(uint32_t trans, uint32_t npu, const mac_addr_t* mac, uint32_t encap_id,
                                   uint32_t next, uint32_t next_kind, uint32_t lif, uint32_t fec_destination,
                                   uint32_t* fec_id, bool replace, uint16_t owner, uint32_t tunnel_type);
int dnxsdk_recycle_encap_delete(uint32_t trans, uint32_t npu, uint32_t encap_id, uint32_t fec_id, uint16_t owner);
int dnxsdk_recycle_encap_delete_j2(uint32_t trans, uint32_t npu, uint32_t encap_id, uint32_t fec_id, uint16_t owner);

// On the second generation, a control LIF can stand in for the decapsulation and the egress entry. Its create also
// makes the encapsulation, which `dnxsdk_recycle_encap_delete_j2` removes.
int dnxsdk_rcy_ctrl_lif_create(uint32_t trans, uint32_t npu, uint32_t lif, uint32_t rif, uint32_t encap_id);
int dnxsdk_rcy_ctrl_lif_delete(uint32_t trans, uint32_t npu, uint32_t lif);
}
