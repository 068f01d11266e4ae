// L2 and ring protection: failover ids and the ring lookups that steer a port's MACs.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"
#include "sdk/l2_protection.h"

namespace hw {

inline asic::IdPool l2_failover_ids{"l2_failover_ids", 0x6000, 0x2000};
inline asic::Table l2_failover{"l2_failover", {"ing_id", "egr_id"}};
inline asic::Table l2_lookup_failover{"l2_lookup_failover", {"id"}};
inline asic::Table erp_learning{"erp_learning", {}, {.settings = true}};

}  // namespace hw
