// Egress schedulers.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"
#include "services/settings.h"

namespace hw {

inline asic::Table scheduler_tree{"scheduler_tree", {"key2", "key3"}};
inline asic::Table cos_scheduler{"cos_scheduler", {"key2", "key3", "key4"}};

// A tree takes seven, and a COS scheduler one.
inline asic::IdPool scheduler_ids{"scheduler_ids", 0x8000, 0x8000};

}  // namespace hw

namespace setting {

inline Setting physical_hqos{"physical_hqos", 0, range::flag};

// An ETM port gets another connector when a scheduler's fifth parameter changes to less than this.
inline Setting low_rate_limit{"low_rate_limit", 0, range::u32};

}  // namespace setting
