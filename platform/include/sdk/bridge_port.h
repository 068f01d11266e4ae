// The bridge ports of a VSI: membership, learning, flooding, split horizon, MAC flushes and EVPN labels.
//
// The functions that change a LIF's setting answer 0x4F9C1400 when the LIF has nothing to change; callers count that
// as success.
#pragma once

#include <cstdint>

extern "C" {

// A port joins a VSI with its LIF once on each NPU; a repeated add rewrites it. The delete names the LIF, and any PP
// port of the port's members.
int dnxsdk_l2_bridge_port_add(uint32_t trans, uint32_t npu, uint16_t vsi, uint32_t pp_port, uint32_t lif,
                              uint32_t uuc_block, uint16_t bport_info, uint32_t port_attr, uint32_t learn);
int dnxsdk_l2_bridge_port_delete(uint32_t trans, uint32_t npu, uint16_t vsi, uint32_t pp_port, uint32_t lif,
                                 uint32_t port_attr, uint16_t bport_info, uint32_t learn);

// The split horizon of a port is that of sdk/bridge.h.
int dnxsdk_l2_bridge_port_update_dhcp_snoop(uint32_t trans, uint32_t npu, uint32_t lif, uint32_t enable);

// Where the MACs learnt on the LIF point: its learn FEC. The PP port only says where the LIF is.
int dnxsdk_l2_intf_learn_info_modify(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t learn_fec, uint32_t add,
                                     uint32_t lif);

// Whether flooded traffic reaches a first-generation port directly, rather than through a recycle port.
bool dnxsdk_l2_get_mirror_rcy_supported();

// The flood member of a port: `ingress` groups are joined by the port's gport, egress groups by the member's port.
// The ingress replications of a port are those of sdk/multicast.h.
int dnxsdk_l2_bridge_port_update_multicast(uint32_t trans, uint32_t npu, uint32_t port, uint32_t lif, uint32_t mc_encap,
                                           uint32_t group, uint32_t ingress, uint32_t remove);
// A member that joined with its encapsulation may leave by its LIF.
int dnxsdk_l2_multicast_egress_add(uint32_t trans, uint32_t npu, uint32_t group, uint32_t port, uint32_t mc_encap);
int dnxsdk_l2_multicast_egress_delete(uint32_t trans, uint32_t npu, uint32_t group, uint32_t port,
                                      uint32_t encap_or_lif);

// Asks for the MACs of a VSI, or of one of its ports, to be flushed; the flushes of an NPU take effect together
// with the commit.
int dnxsdk_l2_perform_mac_flush(uint32_t trans, uint32_t npu, uint16_t vsi, uint32_t gport, uint32_t lif,
                                uint32_t mc_encap, uint32_t flush_attr, uint32_t by_port, uint32_t learn_fec,
                                uint32_t flush_kind);
int dnxsdk_l2_mac_flush_cam_commit(uint32_t trans, uint32_t npu);

// The ERP ring that a LIF's L2 lookups follow.
int dnxsdk_l2_update_erp_l2_lookup_info(uint32_t trans, uint32_t npu, uint32_t lif_gport, uint32_t lookup_id,
                                        uint32_t add);

// EVPN: the local VES label of an encapsulation, and the remote labels of a peer that a LIF's traffic carries.
int dnxsdk_evpn_ves_local_add_del(uint32_t npu, uint32_t trans, uint32_t label, uint32_t encap_id, uint32_t remove);
int dnxsdk_evpn_rlabel_inlif_db_add_del(uint32_t npu, uint32_t trans, uint32_t peer, uint32_t label, uint32_t lif,
                                        uint32_t remove);
}
