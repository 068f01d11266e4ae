// The protection objects of label-switched multicast.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"

namespace hw {

inline asic::Table lsm_protection{"lsm_protection", {"protect_id"}};
inline asic::IdPool lsm_protection_ids{"lsm_protection_ids", 1, 0x1000};

}  // namespace hw
