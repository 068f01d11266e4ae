// What L2 ports let in and copy.
#pragma once

#include "asic/lif.h"

namespace hw {

inline asic::Table vlan_range{"vlan_range", {"port", "low", "high", "range_type"}};
// The 802.1X entries of a port's VLANs, and the subscribers' addresses, are removed by their own calls.
inline asic::LifTable dot1x_check{"dot1x_check", {"lif", "port", "vlan"}, asic::OnLifRemoval::stays};
inline asic::LifTable dot1x_mac{"dot1x_mac", {"lif", "port", "vlan", "mac"}, asic::OnLifRemoval::stays};
inline asic::LifTable ip_subscriber{"ip_subscriber", {"lif", "address"}, asic::OnLifRemoval::stays};

inline asic::IdPool giport_ids{"giport_ids", 0x52000, 0x1000};  // each serves as LIF and as RIF
inline asic::Table giport{"giport", {"intf"}};

inline asic::Table port_mirror{"port_mirror", {"port", "vlan", "side"}};  // the side is one bit of the direction
inline asic::Table port_mirror_acl{"port_mirror_acl", {"port"}, {.settings = true}};

}  // namespace hw
