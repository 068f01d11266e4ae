// The interfaces that strict reverse-path checking accepts for each ECMP group.
#pragma once

#include "asic/table.h"

namespace hw {

inline asic::Table strict_urpf{"strict_urpf", {"group_id", "interface"}};

}  // namespace hw
