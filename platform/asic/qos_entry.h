// QoS classification entries.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"

namespace hw {

// An entry holds its head and each valid qualifier, a pair as one number with its first element high.
inline asic::Table qos_entry{"qos_entry", {"field_group", "entry_id"}};
inline asic::IdPool qos_entry_ids{"qos_entry_ids", 1, 0x4000};

}  // namespace hw
