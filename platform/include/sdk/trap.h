// Traps, which take packets to the CPU, and the cache from which other tables learn a trap's port and FEC.
#pragma once

#include <cstdint>

// Entries of the IP trap cache. Each has a trap for IPv4 and one for IPv6.
inline constexpr uint32_t ip_trap_drop = 0;
inline constexpr uint32_t ip_trap_punt = 1;
inline constexpr uint32_t ip_trap_local = 2;       // packets for the router's own addresses
inline constexpr uint32_t ip_trap_incomplete = 3;  // packets for a next hop that is not resolved yet

// An entry of the miscellaneous trap cache.
inline constexpr uint32_t misc_trap_drop = 3;

inline constexpr uint32_t rx_snoop_with_id = 0x1;

extern "C" {

// `trap_id` is the id to create, or 0 to have one chosen. `api` selects the way in which the ASIC creates the trap.
int dnxsdk_trap_create(uint32_t npu, uint32_t code, uint32_t modify_on_create, uint32_t reason, uint32_t strength,
                       uint32_t attr_5, uint32_t attr_2, uint32_t attr_1, uint32_t attr_3, uint32_t attr_4,
                       uint32_t attr_6, uint32_t attr_8, uint32_t attr_7, uint32_t snoop_command,
                       uint32_t snoop_strength, uint32_t* trap_id, uint32_t* cpu_trap_port, uint32_t api,
                       int8_t profile, uint32_t profile_data);
int dnxsdk_rx_trap_delete(uint32_t npu, uint32_t trap_id);
int dnxsdk_get_trap(uint32_t npu, uint32_t code, uint32_t trap_id);

// `code` is what `dnx_trap_id_to_trap_code` makes of the trap's id.
int dnxsdk_rx_trap_update(uint32_t npu, uint16_t code, uint32_t attr_6, uint32_t attr_3, uint32_t attr_2);

uint16_t dnx_trap_id_to_trap_code(uint16_t trap_id, bool is_gen2);
uint16_t dnx_trap_code_to_trap_id(uint16_t code, bool is_gen2);

// Snoop commands, which copy a packet, or its first `size` bytes (0: all of it), to the CPU through an encapsulation.
// With `rx_snoop_with_id` in `flags` the command is in and out: the unit takes the command that it is given, as
// it would one that the other units hold, and answers BCM_E_EXISTS when it has that command already.
int dnxsdk_rx_snoop_create(uint32_t npu, uint32_t mode, uint32_t snoop_param, uint32_t encap, uint32_t size,
                           uint32_t* snoop_command, uint32_t flags, uint32_t probability);
int dnxsdk_rx_snoop_update(uint32_t npu, uint32_t mode, uint32_t snoop_param, uint32_t encap, uint32_t size,
                           uint32_t snoop_command, uint32_t probability);
int dnxsdk_rx_snoop_delete(uint32_t npu, uint32_t snoop_command);
int dnxsdk_rx_snoop_get(uint32_t npu, uint32_t snoop_command);

// The largest snoop of NetFlow samples that the NPU supports.
uint32_t zantrel_features_get_acl_nf_snoop_size_supported(uint8_t npu);

// Whether the NPU looks punted packets up in its internal KMRT.
bool dnxsdk_kmrt_internal_enabled(uint32_t npu);

// The trap that was created for a punt reason, or 0.
uint32_t tuk_punt_code_to_trap_id(uint32_t npu, uint32_t reason);

// Second generation: reserves the FEC id that belongs to a trap. `dnxsdk_fec_id_delete` frees it.
int dnxsdk_fec_id_alloc_with_trap_id(uint32_t npu, uint32_t cpu_trap_port, uint32_t* fec_id, uint16_t owner);

// Second generation: the FEC through which the NPU receives BFD packets.
int dnxsdk_bfd_receive_fec_set(uint8_t npu, uint32_t fec_id);

// The cache is filled by punt reason and read by entry. An entry that was never filled reads as 0.
void dnxsdk_trap_cache_fill(uint32_t npu, uint32_t reason, uint32_t cpu_trap_port, uint32_t fec_id);
void dnxsdk_trap_ip_cache_fetch(uint32_t npu, uint32_t entry, bool is_ipv6, uint32_t* cpu_trap_port, uint32_t* fec_id);
uint32_t dnxsdk_trap_ip_cache_trap_fec_fetch(uint32_t npu, uint32_t entry, bool is_ipv6);
void dnxsdk_trap_misc_cache_fetch(uint32_t npu, uint32_t entry, uint32_t* cpu_trap_port, uint32_t* fec_id);
}
