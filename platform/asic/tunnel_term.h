// Tunnel terminators, the L3 ingress interfaces of terminated tunnels, and policy-based termination entries.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"

namespace hw {

// By their match.
inline asic::Table tunnel_terminator{
    "tunnel_terminator",
    {"vrf", "sip", "sip_mask", "dip", "dip_mask", "sip6", "sip6_mask", "dip6", "dip6_mask"},
    {.ipv4 = {"sip", "sip_mask", "dip", "dip_mask"}}};
inline asic::Table l3_ingress{"l3_ingress", {"intf_id"}, {.settings = true}};

// The MTUs of the tunnels over a recycle port, each with the number of tunnels that have it.
inline asic::Table tunnel_port_mtu{"tunnel_port_mtu", {"port", "mtu"}};

inline asic::Table tt_ipv4{"tt_ipv4", {"id"}};
inline asic::Table tt_ipv6{"tt_ipv6", {"id"}};
inline asic::IdPool tt_ids{"tt_ids", 1, 0x1000};

}  // namespace hw
