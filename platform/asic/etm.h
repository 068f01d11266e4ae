// The recycle path of the egress traffic manager.
#pragma once

#include "asic/table.h"

namespace hw {

inline asic::Table etm_member_entry{"etm_member_entry", {"pp_port", "ifhandle", "lif"}};

// A plain port's entry is pointed elsewhere when its queue goes, rather than removed.
inline asic::Table etm_port_entry{"etm_port_entry", {"pp_port", "ifhandle", "lif"}, {.settings = true}};

inline asic::Table force_forward{"force_forward", {"pp_port"}, {.settings = true}};

}  // namespace hw
