// The entries of recycle paths.
#pragma once

#include "asic/table.h"

namespace hw {

inline asic::Table tunnel_rif{"tunnel_rif", {"rif"}};  // router interfaces of recycle paths and of tunnels
inline asic::Table recycle_decap{"recycle_decap", {"port", "vlan", "bank", "lif"}};
inline asic::Table recycle_egress{"recycle_egress", {"port", "lif", "rif"}};
inline asic::Table recycle_encap{"recycle_encap", {"encap_id"}};
inline asic::Table recycle_control_lif{"recycle_control_lif", {"lif"}};

}  // namespace hw
