// Logical interfaces (LIFs) of L2 ports and sub-interfaces: what they match, how they edit tags, and their QoS maps.
//
// A gport names its LIF by its low 20 bits, whatever its form.
#pragma once

#include "records/match_encap_list_t.h"

// Values of `match_criteria`.
inline constexpr uint8_t match_vlan_list = 3;
inline constexpr uint8_t match_outer_and_inner = 4;
inline constexpr uint8_t match_untagged = 20;

// The VLAN of an unused entry of a match list.
inline constexpr uint16_t no_match_vlan = 0xFFF;

// Operations on a LIF's VLAN translation (VTT) entry.
inline constexpr uint32_t vtt_remove = 0;
inline constexpr uint32_t vtt_program = 1;
inline constexpr uint32_t vtt_admin_state = 3;

// The reserved LIF to which a port's unmatched traffic falls back.
inline constexpr uint32_t reserved_default_lif = 5;

extern "C" {

bool dnxsdk_l2_fia_is_jer2(uint32_t npu);

// Whether the interface's traffic passes egress traffic management (ETM), and so a recycle port.
bool dnxsdk_is_intf_in_etm_mode(uint32_t intf, uint32_t intf_type, uint32_t parent_intf, bool on_bundle);

// The LIF, or other id, that the platform keeps for a purpose.
uint32_t tuk_glif_rsv_lif(uint32_t purpose);
uint32_t dnxsdk_get_prealloc_rsv_id(uint32_t purpose);
uint32_t tuk_glif_rsv_encap(uint32_t purpose);
uint32_t tuk_glif_cpu_rsv_encap(uint32_t purpose);  // of the CPU
uint32_t tuk_rif_cpu_rsv_rif(uint32_t purpose);

// Makes or replaces the LIF that `gport` names, and for a main LIF its VTT entry. With a VSI it is a multicast TX
// interface's, and gets an ESEM entry.
int dnxsdk_l2_intf_create(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t intf_type, uint8_t efp_present,
                          uint32_t port, uint16_t vlan_domain, const match_encap_list_t* outer,
                          const match_encap_list_t* inner, uint8_t match_criteria, uint8_t exact_match,
                          uint8_t inner_any, uint16_t vsi, uint32_t* gport, uint32_t* encap_id, uint32_t* phy_gport,
                          uint32_t* esem_gport, uint16_t tpid_1, uint16_t tpid_2, uint16_t initial_vlan,
                          uint8_t admin_up, uint16_t lag_id, uint16_t sys_port, bool is_main,
                          uint32_t ingress_failover_id, uint32_t egress_failover_id);

// Removes the LIF with what it holds (its edits, flags and attributes), a main LIF's VTT match, which it is given, and
// for a multicast TX interface's LIF on the second generation the ESEM entry of `esem_gport`. Its spanning-tree tag and
// its 802.1X entries stay for their own calls. One that is absent is no failure: a delete that failed on one NPU is
// repeated on all of them.
int dnxsdk_l2_intf_delete(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t intf_type, uint8_t efp_present,
                          uint32_t port, uint16_t vlan_domain, const match_encap_list_t* outer,
                          const match_encap_list_t* inner, uint8_t match_criteria, uint8_t exact_match,
                          uint8_t inner_any, uint32_t l2_intf_type, uint16_t vsi, uint32_t gport, uint32_t esem_gport,
                          uint16_t tpid_1, uint16_t tpid_2, uint16_t initial_vlan, bool is_main, uint8_t admin_up);

int dnxsdk_l2_intf_lif_vtt_program(uint32_t trans, uint32_t npu, uint16_t vlan_domain, const match_encap_list_t* outer,
                                   const match_encap_list_t* inner, uint8_t match_criteria, uint32_t gport,
                                   uint8_t exact_match, uint8_t inner_any, uint16_t initial_vlan, uint16_t tpid_1,
                                   uint16_t tpid_2, uint8_t admin_up, uint32_t port, uint32_t operation);

// The stand-in, on an NPU without the sub-interface, for a LIF that is on `owner_npu`.
int dnxsdk_l2_remote_vlan_port_create(uint32_t trans, uint32_t npu, uint32_t owner_npu, uint32_t port, uint32_t gport,
                                      uint32_t core, uint32_t pp_port);
int dnxsdk_vlan_port_delete(uint32_t trans, uint32_t npu, uint32_t gport, uint32_t port_attr_1, uint32_t port_attr_2);

int dnxsdk_get_local_outlif(uint32_t trans, uint32_t npu, uint32_t gport, uint32_t* local_outlif);

// The in-LIF under which an out-LIF's recycled packets return; the delete zeroes it. With `replace` the in-LIF that
// `inlif` names must be there; without it, neither that in-LIF nor one of the same out-LIF and gport may be, except
// that on the first generation an add naming an in-LIF of its own out-LIF and gport writes it in place.
int dnxsdk_l2_egress_inlif_add(uint32_t trans, uint32_t npu, uint32_t local_outlif, uint32_t port, uint32_t gport,
                               uint32_t failover_id, uint8_t tag_format, uint16_t vlan_1, uint16_t vlan_2, bool counted,
                               bool replace, uint32_t* inlif);
int dnxsdk_l2_egress_inlif_delete(uint32_t npu, uint32_t gport, uint32_t local_outlif, uint32_t* inlif);

// Moves the transmit counter of statistics type `stats_type` to the egress in-LIF.
int dnxsdk_update_intftx_stats_id_for_etm(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t bvi_intf,
                                          uint32_t gport, uint32_t esem_gport, uint32_t inlif, uint32_t stats_type,
                                          bool counted);
int dnxsdk_update_inlif_for_etm_untagged_port(uint32_t npu, uint32_t port, bool enable);

// The ETM recycle entries of a LIF on all members of a bundle.
int dnxsdk_trunk_etm_flp_entry_add_del(uint32_t trans, uint32_t npu, uint32_t intf, uint32_t bundle, uint32_t gport,
                                       bool is_sub_interface, bool add);

int dnxsdk_l2_ingress_vlan_edit(uint32_t trans, uint32_t npu, uint32_t gport, uint8_t tag_format, uint16_t vlan_1,
                                uint16_t vlan_2);
int dnx_rewrite_profile_egress(uint32_t trans, uint16_t npu, uint32_t gport, uint8_t type, uint16_t tpid,
                               uint16_t vlan_1, uint16_t vlan_2);
int dnxsdk_esem_add_del(uint32_t trans, uint32_t npu, uint32_t port, uint16_t vsi, uint32_t gport, bool add);

// Map 0 detaches. On a gport that names no LIF it does nothing.
int dnxsdk_l2_intf_map_attach(uint32_t npu, uint32_t gport, uint32_t map_id, uint32_t trans, uint32_t map_type);

int dnxsdk_l2_port_learn_set(uint32_t trans, uint32_t npu, uint32_t gport, bool learn, uint32_t flags);
int dnxsdk_l2_intf_ipsub_program(uint32_t trans, uint32_t npu, uint32_t gport, bool enable);

// The spanning-tree tag of a LIF. Tag 0 removes it.
int dnxsdk_l2_mstag_update(uint32_t npu, uint32_t gport, uint8_t mstag, uint32_t* hw_id, uint32_t trans);

// The LIF of a port's traffic that matches no VTT entry.
int dnxsdk_l2_port_dflt_lif_update(uint32_t trans, uint32_t npu, uint32_t port, uint32_t gport, bool enable);

int dnxsdk_rx_nf_port_class_set(uint32_t trans, uint32_t npu, uint32_t intf, bool is_bundle, uint32_t port,
                                uint32_t port_class, bool enable);
}
