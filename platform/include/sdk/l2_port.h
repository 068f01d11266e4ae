// The L2 side of a port: its default LIF, its tags, and the lookup programs and classes of its PP port.
#pragma once

#include <cstdint>

// Stands for every program of a port.
inline constexpr uint32_t all_port_programs = 0xFFFFFFFF;

// What `dnxsdk_get_pp_port_j2` answers for a port that the SDK does not know.
inline constexpr uint32_t no_sdk_pp_port = 0xFFFFFFFF;

extern "C" {

// A default LIF that outlives the port's own creates and deletes. It is the card's, whichever NPU is named.
int dnxsdk_l2_lif_req(uint32_t trans, uint32_t npu, uint32_t* lif);
int dnxsdk_l2_lif_free(uint32_t trans, uint32_t npu, uint32_t lif);

// Puts the port into its VLAN domain. With `egress` and without `update` it also makes the default LIF.
int dnxsdk_l2_port_create(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t port_type, uint16_t vlan_domain,
                          uint32_t port, uint16_t port_attr, uint16_t vlan, uint32_t* lif, uint32_t* esem_gport,
                          uint16_t tpid_1, uint16_t tpid_2, bool update, bool egress, uint16_t flags);

// Makes the default LIF alone: the one that `lif` names, or a new one for 0. The second generation adds an ESEM entry.
int dnxsdk_l2_port_vlan_port_create(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t port, uint16_t vlan_domain,
                                    uint16_t port_attr, uint16_t vlan, uint32_t* lif, uint32_t* esem_gport,
                                    uint32_t port_type, uint32_t lif_attr_1, uint32_t lif_attr_2, bool leaves_bundle);

// Removes the port's default LIF with what it holds, and the ESEM entry of `esem_gport` when that is given. A LIF that
// is absent or another's answers BCM_E_NOT_FOUND.
int dnxsdk_l2_port_delete(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t port_type, uint32_t port,
                          uint16_t vlan_domain, uint16_t port_attr, uint16_t vlan, uint32_t lif, uint32_t esem_gport,
                          uint32_t l2_transport, bool joins_bundle);

int dnxsdk_esem_add_del_j2(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t port, uint16_t vlan,
                           uint32_t* esem_gport, bool add);
int dnxsdk_l2_port_reset_default_esem(uint32_t trans, uint32_t npu, uint32_t port, uint32_t etm_lag_port);

int dnxsdk_l2_port_tpids_update(uint32_t trans, uint32_t npu, uint32_t port, uint16_t tpid_1, uint16_t tpid_2);
int dnxsdk_l2_port_set_bridging_properties(uint32_t trans, uint32_t npu, uint32_t port, bool ingress, bool egress);
int dnxsdk_port_egress_inlif_dsp_ptr(uint32_t npu, uint32_t port, uint32_t trans, uint16_t tpid_1, uint16_t tpid_2,
                                     bool enable);
int dnxsdk_port_hash_init(uint32_t trans, uint32_t npu, uint32_t port, uint32_t hash_mode);
int dnxsdk_get_pp_port_j2(uint32_t npu, uint32_t port, uint32_t* sdk_pp_port);

// The programs that the forwarding lookup (FLP) and the filter (PMF) run on a port's packets.
int dnxsdk_flp_pinfo_update(uint32_t npu, uint32_t port, uint32_t enable, uint32_t program);
int dnxsdk_pmf_pinfo_update(uint32_t npu, uint32_t port, uint32_t enable, uint32_t program);
int dnxsdk_l2_port_bdl_mbr_flp_pinfo_update(uint32_t trans, uint32_t npu, uint32_t bundle, uint32_t program,
                                            uint32_t enable);
int dnxsdk_flp_pmf_domain_update(uint32_t npu, uint32_t port, uint32_t domain);
int dnxsdk_pinfo_port_vi_update(uint32_t npu, uint32_t port, bool enable);

// The class by which filters tell the interface from the port.
int dnx_l2port_class_ifh_cid_set(uint32_t npu, uint32_t port, uint16_t class_id);

// `direction` is `mirror_ingress` or `mirror_egress`.
int dnxsdk_spansession_filter(uint32_t npu, uint32_t port, uint32_t direction, bool enable);
int dnxsdk_port_set_mirror_id_msb_in_port_class(uint32_t npu, uint32_t trans, uint32_t port, uint32_t direction,
                                                int32_t msb, bool enable);

int dnxsdk_l2_update_rcy_mirror_port_for_etm(uint32_t trans, uint32_t npu, uint32_t port, uint16_t vlan_domain);
int dnxsdk_tm_etm_swap_and_clear_llvp_profile(uint32_t trans, uint32_t npu, uint32_t etm_lag_port, uint32_t swap_1,
                                              uint32_t swap_2);

// A class that was never set is 0.
int bcm_port_class_get(uint32_t npu, uint32_t gport, uint32_t port_class, uint32_t* value);
int bcm_port_class_set(uint32_t npu, uint32_t gport, uint32_t port_class, uint32_t value);

// Attributes of a bridge port, named by its gport or LIF. `kind` tells what names it: 0 an L2 sub-interface's LIF, 1 a
// pseudowire, 2 a tunnel's in-LIF.
int dnxsdk_l2bridgeport_update_uuc_block(uint32_t trans, uint32_t npu, uint32_t bridge_port, uint32_t kind,
                                         uint32_t block);
int dnxsdk_l2_port_set_discard(uint32_t trans, uint32_t npu, uint32_t bridge_port, uint32_t discard);
}
