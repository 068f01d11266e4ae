// Unicast route leaves, the tables that can hold them, and the compression ids of the router's own addresses.
#pragma once

#include "vog/result.h"
#include "vog/types.h"

// Bits of a leaf's flags: the table that holds it.
inline constexpr uint32_t route_in_external_tcam = 0x40;
inline constexpr uint32_t route_in_host_table = 0x80;
inline constexpr uint32_t route_in_lpm = 0x100;

inline constexpr uint16_t no_dest_compid = 0x3FFF;
inline constexpr uint32_t compid_family_ipv4 = 0;
inline constexpr uint32_t compid_family_ipv6 = 1;

extern "C" {

// Leaf writes are queued until the NPU's next flush. IPv4 addresses and masks are in host order.
int dnxsdk_l3_ipv4_leaf_create(uint32_t trans, uint32_t npu, uint32_t address, uint32_t mask, uint32_t vrf,
                               int destination, uint32_t trap_code, bool replace, uint8_t forward_class, uint32_t flags,
                               uint32_t out_label, uint8_t route_class, uint16_t dest_compid, uint8_t attr_1,
                               uint8_t attr_2);
int dnxsdk_l3_ipv4_leaf_delete(uint32_t trans, uint32_t npu, uint32_t address, uint32_t mask, uint32_t vrf,
                               int destination, int reserved, uint32_t flags);
int dnxsdk_l3_ipv6_leaf_create(uint32_t trans, uint32_t npu, const ipv6_addr_t* address, const ipv6_addr_t* mask,
                               uint32_t vrf, int destination, uint32_t trap_code, bool replace, uint8_t forward_class,
                               uint8_t route_class, uint16_t dest_compid, uint32_t out_label, uint8_t attr_1,
                               uint8_t attr_2);
int dnxsdk_l3_ipv6_leaf_delete(uint32_t trans, uint32_t npu, const ipv6_addr_t* address, const ipv6_addr_t* mask,
                               uint32_t vrf, int destination, int reserved);
int dnxsdk_l3_route_flush(uint32_t npu);

// Users of one address, VRF and family share an id on the whole card, and each holds a reference on it. `address` is
// an IPv4 address in network order or an `ipv6_addr_t`.
tuk_gulvatno dnx_dest_compid_alloc_compid(const void* address, uint16_t vrf, uint32_t family, uint16_t* compid);
tuk_gulvatno dnx_dest_compid_delete_compid(const void* address, uint16_t vrf, uint32_t family);

// Makes the key of a compression id from an IPv6 address. The address itself also finds the id.
void dnxsdk_swap_v6_route(ipv6_addr_t* key, const ipv6_addr_t* address);

uint32_t bcm_ip_mask_length(uint32_t mask);
uint32_t bcm_ip6_mask_length(const ipv6_addr_t& mask);

bool dnxsdk_running_with_external_tcam();
uint32_t fia_hal_get_tcam_type(uint32_t npu);
void dnxsdk_get_tcam_profile(uint32_t npu, uint32_t* holds_ipv4, uint32_t* holds_ipv6);

// Whether the host table also takes IPv4 /24 prefixes, and whether it takes IPv6 prefixes of this mask.
bool dnxsdk_running_lem_scale_mode();
bool dnxsdk_ipv6_prefix_length_scale(const ipv6_addr_t* mask);

// Whether the host table takes the commonest IPv4 prefix lengths instead of host routes.
bool dnxsdk_running_internet_optimized_mode();

// Whether MAC learning needs the host table to itself.
bool tuk_is_mac_learn_war_enable(uint32_t npu);

// 1 on the first ASIC of the first generation.
int is_asic_type_jericho();
}
