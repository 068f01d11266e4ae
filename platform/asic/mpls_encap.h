// Encapsulations that push MPLS labels.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"
#include "services/settings.h"

namespace hw {

inline asic::Table mpls_encap{"mpls_encap", {"encap_id"}};
inline asic::Table pwe_encap{"pwe_encap", {"encap_id"}};
inline asic::IdPool pwe_lifs{"pwe_lifs", 0xE0000, 0x8000};
inline asic::IdPool mpls_tunnel_ids{"mpls_tunnel_ids", 0x60000, 0x10000};  // those that a create allocates

}  // namespace hw

namespace setting {

inline Setting lsr_optimized_push{"lsr_optimized_push", 0, range::flag};

}  // namespace setting
