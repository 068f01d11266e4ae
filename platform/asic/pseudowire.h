// The flood encapsulations and native ACs of pseudowire ports, whose LIFs are those of asic/pwe_port.h and whose
// flood members are those of bridge ports.
#pragma once

#include "asic/id_pool.h"
#include "asic/pwe_port.h"
#include "asic/table.h"

namespace hw {

inline asic::Table flood_encap{"flood_encap", {"encap_id"}};
inline asic::IdPool flood_encap_ids{"flood_encap_ids", 0x88000, 0x8000};
inline asic::Table native_ac{"native_ac", {"lif"}};

}  // namespace hw
