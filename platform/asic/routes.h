// Unicast routes and destination compression ids.
#pragma once

#include "asic/fec.h"
#include "services/settings.h"

namespace hw {

// A prefix has one leaf, whichever of the three hardware tables its flags name.
inline asic::Table ipv4_route{"ipv4_route", {"vrf", "address", "mask"}, {.ipv4 = {"address", "mask"}}};
inline asic::Table ipv6_route{"ipv6_route", {"vrf", "address", "mask"}};

inline const asic::Invariant ipv4_routes_resolve{points_at_fecs(ipv4_route, "destination")};
inline const asic::Invariant ipv6_routes_resolve{points_at_fecs(ipv6_route, "destination")};

// These two serve the whole card, and are kept on NPU 0. Lower ids have fixed meanings.
inline asic::IdPool dest_compids{"dest_compids", 13, 0x3FFF - 13};
inline asic::Table compressed_address{"compressed_address", {"vrf", "address"}, {.ipv4 = {"address"}}};

}  // namespace hw

namespace setting {

inline Setting external_tcam{"external_tcam", 0, range::flag};
inline Setting tcam_type{"tcam_type", 0, {0, 3}};
inline Setting tcam_holds_ipv6{"tcam_holds_ipv6", 0, range::flag};
inline Setting lem_scale_mode{"lem_scale_mode", 0, range::flag};
inline Setting internet_optimized_mode{"internet_optimized_mode", 0, range::flag};
inline Setting ipv6_host_prefix_length{"ipv6_host_prefix_length", 48, {0, 128}};
inline Setting mac_learn_workaround{"mac_learn_workaround", 0, range::flag};
inline Setting first_asic{"first_asic", 1, range::flag};  // counts on the first generation only

}  // namespace setting
