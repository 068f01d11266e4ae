// IP multicast routes, the sources that IPv6 routes compress, snooping routes of bridges, and route counters. The
// FECs of routes are entries of the FEC table; a hit marks a FEC's packets.
#pragma once

#include "asic/fec.h"
#include "asic/id_pool.h"
#include "asic/table.h"
#include "services/settings.h"

namespace setting {

// The FEC of routes that drop, the same on every NPU; 0 for none.
inline Setting ipmc_drop_fec{"ipmc_drop_fec", 0, {0, 0x1FFFF}};

}  // namespace setting

namespace hw {

inline asic::Table ipv4_mc_route{"ipv4_mc_route",
                                 {"vrf", "source", "source_mask", "group", "group_mask"},
                                 {.ipv4 = {"source", "source_mask", "group", "group_mask"}}};
inline asic::Table ipv4_mc_catchall{"ipv4_mc_catchall", {"vrf"}};
inline asic::Table ipv6_mc_route{"ipv6_mc_route",
                                 {"vrf", "group", "group_mask", "source", "source_mask", "compressed_id"}};
inline asic::Table ipv6_mc_counter{"ipv6_mc_counter", {"vrf", "group", "group_mask", "source", "source_mask"}};

inline asic::IdPool comp_group_entry_ids{"comp_group_entry_ids", 1, 0x4000};
inline asic::Table comp_group_entry{"comp_group_entry", {"entry_id"}};
inline asic::Table source_compression{"source_compression", {"l2", "compressed_id"}};

inline asic::Table l2_ipv4_mc_route{"l2_ipv4_mc_route",
                                    {"vsi", "source", "source_mask", "group", "group_mask"},
                                    {.ipv4 = {"source", "source_mask", "group", "group_mask"}}};
inline asic::Table l2_ipv4_mc_evpn_route{"l2_ipv4_mc_evpn_route",
                                         {"vsi", "source", "source_mask", "group", "group_mask"},
                                         {.ipv4 = {"source", "source_mask", "group", "group_mask"}}};
inline asic::Table l2_ipv6_mc_route{"l2_ipv6_mc_route",
                                    {"vid", "mc_ip6_addr", "mc_ip6_mask", "s_ip_addr", "s_ip_mask"}};

inline asic::Table ipv4_mc_rx_counter{"ipv4_mc_rx_counter",
                                      {"vrf", "source", "source_mask", "group", "group_mask"},
                                      {.ipv4 = {"source", "source_mask", "group", "group_mask"}}};
inline asic::Table ipv6_mc_rx_counter{"ipv6_mc_rx_counter", {"route_word", "first_high", "first_low", "second"}};

inline const asic::Invariant ipv4_mc_routes_reach_fecs{points_at_fecs(ipv4_mc_route, "fec_id")};
inline const asic::Invariant ipv6_mc_routes_reach_fecs{points_at_fecs(ipv6_mc_route, "fec_id")};

}  // namespace hw
