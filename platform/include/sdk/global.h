// The settings that hold for a whole NPU or for the whole card.
#pragma once

#include "vog/types.h"

// The two ways in which a card routes on bridge virtual interfaces.
inline constexpr uint32_t bvi_mode_1 = 1;
inline constexpr uint32_t bvi_mode_2 = 2;

// The entries of the table behind `dnxsdk_get_qosg_to_indscpexp`.
inline constexpr uint32_t num_marking_qos_groups = 8;

extern "C" {

// The settings without a call of their own.
int dnxsdk_global_create(uint32_t trans, uint32_t npu, uint32_t mode_word, uint8_t mode, uint8_t mpls_mode,
                         uint8_t two_level_lb, bool is_update, uint32_t load_balance_profile);

// `in_effect` asks for the mode that the hardware runs in rather than the configured one. The stand-in has one mode.
uint32_t dnxsdk_get_bvi_mode(bool in_effect);
void dnxsdk_set_bvi_mode(uint8_t mode, uint8_t mode_attr);

// MAC learning. `dnxsdk_l2_mac_learn_update` sets the NPU's entry of `G_mac_learn_enabled`.
extern uint32_t G_mac_learn_enabled[max_npus];
int dnxsdk_l2_mac_learn_update(uint32_t trans, uint32_t npu, uint8_t enable);
int dnxsdk_l2_mac_limit_set_system(uint32_t trans, uint32_t npu, uint32_t limit);
int dnxsdk_l2_mac_age_pulse(uint32_t trans, uint32_t npu);

// Load balancing and the hash that picks a bundle's member.
int dnx_slb_init(uint32_t trans, uint32_t npu, uint32_t profile);
int dnxsdk_trunk_hash_disable_ingport(uint32_t trans, uint32_t npu, uint8_t ignore_ingress_port);
int dnxsdk_trunk_hash_enable_roundrobin(uint32_t trans, uint32_t npu, uint8_t round_robin);
int dnxsdk_trunk_hash_modify_hashindex(uint32_t trans, uint32_t npu, uint32_t hash_index);

// The UDP ports of generic UDP encapsulation.
int dnxsdk_gue_ports_set(uint32_t trans, uint32_t npu, uint32_t ipv4_port, uint32_t ipv6_port, uint32_t mpls_port,
                         bool disable);

// The label ranges of segment routing, whose unknown labels go to `trap_fec`, and of class-based forwarding, which
// only the first generation has. Deleting (0, 0), which is no range, succeeds.
int dnxsdk_sr_add_label_range(uint32_t start, uint32_t end, uint32_t npu, uint32_t trap_fec);
int dnxsdk_sr_delete_label_range(uint32_t start, uint32_t end, uint32_t npu, uint32_t trap_fec);
int dnxsdk_cbf_add_label_range(uint32_t start, uint32_t end, uint32_t npu);
int dnxsdk_cbf_delete_label_range(uint32_t start, uint32_t end);

// First generation.
int dnxsdk_mpls_create_reserved_encaps(uint32_t npu, uint8_t mode, uint8_t mpls_mode, uint32_t reserved);

// Second generation.
int dnxsdk_j2_srv6_rcy_infra_init(uint32_t npu, uint32_t recycle_port);
int dnx_platform_pmf_attach_wa_fec_fg_to_srv6(uint32_t npu);
int dnxsdk_tm_free_buffer_int_threshold_program(uint32_t npu, uint16_t threshold);

// The field processor: its entry for IPv6 extension headers, and whether the ACLs' TCAM keys have been built.
int dnx_pmf_ext_hdr_entry_update(uint32_t trans, uint32_t npu, uint8_t enable);
bool dnx_pmf_acl_tcam_key_is_init();

// DSCP marking by QoS group, and the table of the groups that are free for it, which the caller fills.
void dnxsdk_set_qosg_dscp_mark_enabled(bool enabled);
uint32_t* dnxsdk_get_qosg_to_indscpexp();
}
