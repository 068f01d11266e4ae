// The FXS dispositions of second segments of cross-connects, and the forwarding protocols of VLAN ports.
#pragma once

#include "asic/table.h"

namespace hw {

inline asic::Table fxs_disposition{"fxs_disposition", {"port_1"}};
inline asic::Table vlan_port_fwd_proto{"vlan_port_fwd_proto", {"vlan_port"}, {.settings = true}};

}  // namespace hw
