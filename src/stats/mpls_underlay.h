// The IPv4 or IPv6 next hop below an MPLS next hop, whose adjacency counters its label counters go with.
#pragma once

#include "tables/mplsnh.h"

struct MplsUnderlay {
  bool is_ipv6 = false;
  uint32_t intf = 0;
  uint8_t proto = 0;
  uint32_t mpls_proto = 0;
  mac_addr_t mac{};
};

// Next-hop kinds that name the family of the next hop below.
inline constexpr uint8_t underlay_ipv4 = 0;
inline constexpr uint8_t underlay_ipv6 = 1;

// The plain adjacency TX statistics types of an IPv4 and an IPv6 next hop below.
inline constexpr uint32_t adjacency_ipv4 = 17;
inline constexpr uint32_t adjacency_ipv6 = 18;

// Looks up the next hop that the reference of the family names; answers the lookup's code.
tuk_gulvatno find_mpls_underlay(const srv_mplsnh_st& next_hop, bool is_ipv6, MplsUnderlay& underlay);
