// Trunks, which are the hardware's bundles, and what a trunk or a port needs beside its members.
#pragma once

#include <cstdint>

// How a trunk selects the member for a packet.
inline constexpr uint32_t trunk_select_by_flow = 9;
inline constexpr uint32_t trunk_select_round_robin = 14;

// What becomes of a member that is taken out.
inline constexpr uint32_t trunk_member_remove = 0;
inline constexpr uint32_t trunk_member_disable = 2;

extern "C" {

// At most 64.
uint32_t dnxsdk_get_max_trunk_members();
bool dnxsdk_get_global_round_robin_config();

// Also gives the gport when it answers BCM_E_EXISTS.
int dnxsdk_trunk_create(uint32_t trans, uint32_t npu, uint32_t lag_id, uint32_t* gport, uint8_t is_main);
int dnxsdk_trunk_delete(uint32_t trans, uint32_t npu, uint32_t lag_id);

// Replaces the members by the slots that have a system port and are active or disabled, and fills their `entry_index`.
// Every list has `slots` elements; `old_entry_index` may be null.
int dnxsdk_trunk_set(uint32_t trans, uint32_t npu, uint32_t lag_id, uint32_t slots, const uint16_t* sys_port,
                     uint32_t* entry_index, const uint32_t* old_entry_index, const uint8_t* is_local,
                     const uint8_t* is_active, const uint32_t* sdk_info, const uint8_t* disable, const uint8_t* leave,
                     bool is_on_npu, uint8_t is_main, uint32_t trunk_attr, uint32_t intf, uint32_t selection);

// Succeeds for a member that `dnxsdk_trunk_set` has dropped already.
int dnxsdk_trunk_member_delete(uint32_t trans, uint32_t npu, uint32_t lag_id, uint16_t sys_port, uint32_t mode);

int dnxsdk_trunk_lag_pp_port_config(uint32_t trans, uint32_t npu, uint32_t lag_id, uint32_t config);
int dnxsdk_tm_egq_tc_setup(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t lag_id);

// Moves a port's PP port into or out of an ETM bundle. The outputs, which may be null, are the two LLVP profiles that
// the caller then has to swap.
int dnxsdk_tm_update_pp_port_for_etm_lag_mbr(uint32_t trans, uint32_t npu, uint32_t core, uint32_t pp_port,
                                             uint32_t lag_id, bool add, uint32_t* llvp_profile_1,
                                             uint32_t* llvp_profile_2);

// A VLAN domain, or port class, keeps the VLANs of one port or bundle apart from those of the others.
int dnxsdk_vlan_domain_req(uint32_t trans, uint32_t npu, uint16_t* vlan_domain);
int dnxsdk_vlan_domain_free(uint32_t trans, uint32_t npu, uint16_t vlan_domain);

// A port's limit on one type of flooded traffic. Removing an absent one succeeds.
int dnxsdk_l2_eth_policer_set(uint32_t trans, uint32_t npu, uint32_t pp_port, uint32_t type, uint32_t rate_unit,
                              uint32_t rate, bool add);
}
