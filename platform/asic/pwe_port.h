// Pseudowire ports and cross-connects.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"

namespace hw {

inline asic::IdPool pwe_port_lifs{"pwe_port_lifs", 0x78000, 0x4000};
inline asic::Table pwe_port{"pwe_port", {"lif"}};
inline asic::Table cross_connect{"cross_connect", {"port_1"}};

}  // namespace hw
