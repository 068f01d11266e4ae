// The attributes of LIFs, and the data that lookups return with them.
#pragma once

#include "asic/table.h"

namespace hw {

inline asic::Table lif_attributes{"lif_attributes", {"ifh"}, {.settings = true}};
inline asic::Table inlif_data{"inlif_data", {"lif"}};
inline asic::Table l2_wide_data{"l2_wide_data", {"lif"}};
inline asic::Table l3_wide_data{"l3_wide_data", {"rif"}};

}  // namespace hw

namespace asic {

// For the functions that remove a LIF: its attributes and its in-LIF data go with it.
void drop_lif_attributes(uint32_t npu, uint32_t gport);

}  // namespace asic
