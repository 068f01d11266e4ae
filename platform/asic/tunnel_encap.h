// The heads of IP tunnels.
#pragma once

#include "asic/table.h"

namespace hw {

inline asic::Table tunnel_initiator{"tunnel_initiator", {"tunnel"}};  // by the low 26 bits of the tunnel's gport
// Initiators without a tunnel id, which VXLAN end points share by their addresses.
inline asic::Table endpoint_initiator{"endpoint_initiator", {"sip", "dip"}, {.settings = true, .ipv4 = {"sip", "dip"}}};

inline asic::Table vxlan_pwhe_lif{"vxlan_pwhe_lif", {"recycle_rif"}, {.settings = true}};
inline asic::Table tunnel_stats{"tunnel_stats", {"tunnel"}, {.settings = true}};
inline asic::Table vxlan_vpn_closed{"vxlan_vpn_closed", {"vpn"}, {.settings = true}};

}  // namespace hw
