// Protection ids.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"

namespace hw {

inline asic::IdPool protection_ids{"protection_ids", 1, 3999};  // those for no protection follow
inline asic::Table protection{"protection", {"id"}};

}  // namespace hw
