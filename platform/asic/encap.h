// Egress encapsulations.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"

namespace hw {

inline asic::Table l3_encap{"l3_encap", {"encap_id"}};
inline asic::Table l2_encap{"l2_encap", {"encap_id"}};

// For callers that bring no id of their own.
inline asic::IdPool encap_ids{"encap_ids", 0x40000, 0x10000};

}  // namespace hw
