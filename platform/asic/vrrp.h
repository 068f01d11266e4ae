// Virtual routers.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"
#include "services/settings.h"

namespace setting {

inline Setting vrrp_scale{"vrrp_scale", 0, range::flag};

}  // namespace setting

namespace hw {

// With the family in the key, one VRID can exist on an interface for IPv4 and IPv6 at once.
inline asic::Table vrid{"vrid", {"intf", "vrid", "family"}};
inline asic::Table vrrp_tcam{"vrrp_tcam", {"vlan_domain", "mac", "ethertype"}};
inline asic::IdPool vrrp_tcam_ids{"vrrp_tcam_ids", 1, 4096};
inline asic::Table vrrp_port_control{"vrrp_port_control", {"port"}, {.settings = true}};

}  // namespace hw
