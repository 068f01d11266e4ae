// IP multicast forwarding: IPMC FECs towards multicast groups, the routes that point at them, IPv6 source
// compression, the routes of IGMP and MLD snooping in bridges, and counters of routes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vog/types.h"

struct srv_ipmcroute_st;
struct srv_ip6mcroute_st;

// The destination of a first-generation IPv6 route that matches a compressed source, beside the source's id.
inline constexpr uint32_t compressed_source_destination = 0x20000000;

// Ops of `dnx_l2_ipmc_evpn_add_del_modify_ipv4_route`.
inline constexpr uint32_t evpn_route_add = 1;
inline constexpr uint32_t evpn_route_delete = 2;

// The SDK's record of an IP multicast address.
struct bcm_ipmc_addr_t {
  uint32_t s_ip_addr;  // an IPv4 source, or a compressed IPv6 source
  uint32_t mc_ip_addr;
  ipv6_bytes_t s_ip6_addr;
  ipv6_bytes_t mc_ip6_addr;
  uint16_t vid;
  uint16_t reserved_1;
  uint32_t flags;
  uint32_t group;  // the multicast group that the route replicates to
  uint32_t s_ip_mask;
  uint32_t mc_ip_mask;
  uint32_t vrf;
  uint8_t reserved_2[52];
  ipv6_bytes_t mc_ip6_mask;
  ipv6_bytes_t s_ip6_mask;
};
static_assert(offsetof(bcm_ipmc_addr_t, vid) == 40 && offsetof(bcm_ipmc_addr_t, s_ip6_mask) == 132);

inline constexpr uint32_t bcm_ipmc_ip6 = 0x0020;
inline constexpr uint32_t bcm_ipmc_l2 = 0x8000;

extern "C" {

// The drop FEC of each NPU, 0 where there is none, and the FEC of each NPU's catch-all routes.
extern uint32_t drop_fec_id[8];
extern uint32_t catchall_fec_id[8];

// A cascaded id is a pair.
int dnx_ipmc_fec_id_allocate(uint32_t npu, uint32_t trans, uint16_t owner, uint32_t cascaded, uint32_t* fec_id,
                             uint32_t* level);
int dnx_ipmc_fec_create(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t rif, uint32_t fec_id, uint32_t reserved,
                        uint32_t route_action, uint8_t counted, uint32_t level, uint8_t is_lif);
// A FEC that counts and then goes on to the main one.
int dnx_ipmc_q2a_stats_fec_create(uint32_t trans, uint32_t npu, uint32_t mcid, uint32_t rif, uint32_t fec_id,
                                  uint32_t reserved, uint32_t route_action, uint8_t counted, uint32_t main_fec_id,
                                  uint32_t level);
// These two reach only a FEC of IP multicast: the drop FEC and other tables' FECs are refused. The delete keeps the id.
int dnx_ipmc_fec_modify(uint32_t trans, uint32_t npu, uint32_t fec_id, uint32_t mcid, uint32_t rif, uint32_t level,
                        uint8_t is_lif);
int dnx_ipmc_fec_delete(uint32_t trans, uint32_t npu, uint32_t fec_id);
// Whether traffic has hit the FEC since the last look; with `clear`, the look starts afresh.
int dnx_ipmc_is_fec_accessed(uint32_t trans, uint32_t npu, uint32_t fec_id, uint32_t clear, uint32_t* accessed);

int dnx_ipmc_add_ipv4_route(uint32_t trans, uint32_t npu, uint32_t vrf, uint32_t source, uint32_t source_mask,
                            uint32_t group, uint32_t group_mask, uint32_t fec_id, uint32_t replace,
                            uint32_t route_action);
// Also takes away a catch-all or drop route.
int dnx_ipmc_delete_ipv4_route(uint32_t trans, uint32_t npu, uint32_t vrf, uint32_t source, uint32_t source_mask,
                               uint32_t group, uint32_t group_mask, uint32_t route_action);
// The VRF's route for all groups. The first on an NPU makes the NPU's catch-all FEC from `fec_id`.
int dnx_ipmc_prog_catchall_route(uint32_t npu, uint32_t vrf, uint32_t fec_id);
// The route to the NPU's drop FEC. Like any add, it refuses a route that is there.
int dnx_ipmc_prog_drop_route(uint32_t npu, const srv_ipmcroute_st* route);

// A route written with a counter word only attaches the counter; one written again without it, uncompressed and
// towards a compressed source, only detaches it. A counter can be attached before its route exists, and detached
// after it has gone.
int dnx_ipmc_add_ipv6_route(uint32_t trans, uint32_t npu, uint32_t vrf, const ipv6_bytes_t* group,
                            const ipv6_bytes_t* group_mask, const ipv6_bytes_t* source, const ipv6_bytes_t* source_mask,
                            uint32_t fec_id, uint32_t replace, uint32_t compressed, uint32_t counter,
                            uint16_t compressed_id);
int dnx_ipmc_delete_ipv6_route(uint32_t trans, uint32_t npu, uint32_t vrf, const ipv6_bytes_t* group,
                               const ipv6_bytes_t* group_mask, const ipv6_bytes_t* source,
                               const ipv6_bytes_t* source_mask, uint32_t compressed, uint16_t compressed_id);

// First generation: a group under a compressed source.
int dnxsdk_mc_ipv6_comp_group_entry_create(uint32_t npu, uint32_t* entry_id, uint64_t group_high, uint64_t group_low,
                                           uint64_t mask_high, uint64_t mask_low, uint32_t fec_id,
                                           uint16_t comp_group_id, uint32_t reserved_1, uint32_t reserved_2);
int dnxsdk_mc_ipv6_comp_group_entry_remove(uint32_t npu, const srv_ip6mcroute_st* route);

void bcm_ipmc_addr_t_init(bcm_ipmc_addr_t* address);
int bcm_ipmc_add(uint32_t npu, bcm_ipmc_addr_t* address);
int bcm_ipmc_remove(uint32_t npu, bcm_ipmc_addr_t* address);
// Second generation: the compressed id of an IPv6 source.
int bcm_ipmc_config_add(uint32_t npu, bcm_ipmc_addr_t* address);
int bcm_ipmc_config_remove(uint32_t npu, bcm_ipmc_addr_t* address);

// The IPv4 routes of IGMP snooping in a bridge's VSI, and their EVPN twins.
int dnx_l2_ipmc_add_ipv4_route(uint32_t trans, uint32_t npu, uint32_t vsi, uint32_t source, uint32_t source_mask,
                               uint32_t group, uint32_t group_mask, uint32_t mcid, uint32_t reserved_1,
                               uint32_t reserved_2);
int dnx_l2_ipmc_delete_ipv4_route(uint32_t trans, uint32_t npu, uint32_t vsi, uint32_t source, uint32_t source_mask,
                                  uint32_t group, uint32_t group_mask, uint32_t mcid, uint32_t reserved);
int dnx_l2_ipmc_evpn_add_del_modify_ipv4_route(uint32_t trans, uint32_t npu, uint32_t vsi, uint32_t source,
                                               uint32_t source_mask, uint32_t group, uint32_t group_mask, uint32_t mcid,
                                               uint32_t op);

// Counters of routes that receive.
int dnxsdk_ipmcrxstats_add(uint32_t trans, uint32_t npu, uint32_t vrf, uint32_t source, uint32_t source_mask,
                           uint32_t group, uint32_t group_mask, uint32_t counter_id, uint32_t fec_id, uint32_t type);
int dnxsdk_ipmcrxstats_delete(uint32_t trans, uint32_t npu, uint32_t vrf, uint32_t source, uint32_t source_mask,
                              uint32_t group, uint32_t group_mask, uint32_t counter_id, uint32_t fec_id);
int dnxsdk_ip6mcrxstats_add(uint32_t trans, uint32_t npu, uint32_t route_word, uint64_t first_high, uint64_t first_low,
                            uint32_t destination, ipv6_bytes_t second, uint16_t route_flags, uint32_t counter_id,
                            uint32_t type);
int dnxsdk_ip6mcrxstats_delete(uint32_t trans, uint32_t npu, uint32_t route_word, uint64_t first_high,
                               uint64_t first_low, uint32_t destination, ipv6_bytes_t second, uint16_t route_flags,
                               uint32_t counter_id);
}
