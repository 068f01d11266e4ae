// Trunks and their members, VLAN domains, and the ports' Ethernet policers.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"
#include "services/settings.h"

namespace setting {

inline constexpr int64_t most_trunk_members = 64;  // that the hardware holds in one trunk
inline Setting max_trunk_members{"max_trunk_members", most_trunk_members, {1, most_trunk_members}};

}  // namespace setting

namespace hw {

inline asic::Table trunk{"trunk", {"lag_id"}};
inline asic::Table trunk_member{"trunk_member", {"lag_id", "sys_port"}};
inline asic::Table etm_lag_port{"etm_lag_port", {"pp_port"}};
inline asic::Table egq_traffic_classes{"egq_traffic_classes", {"pp_port"}, {.settings = true}};
inline asic::Table eth_policer{"eth_policer", {"pp_port", "type"}};

inline asic::IdPool vlan_domains{"vlan_domains", 1, 511};

}  // namespace hw
