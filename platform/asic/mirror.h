// Mirror destinations.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"

namespace hw {

inline asic::Table mirror_destination{"mirror_destination", {"mirror_id"}};
inline asic::IdPool mirror_ids{"mirror_ids", 1, 0x400};

}  // namespace hw
