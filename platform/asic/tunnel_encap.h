// The heads of IP tunnels.
#pragma once

#include "asic/table.h"

namespace hw {

inline asic::Table tunnel_initiator{"tunnel_initiator", {"tunnel"}};  // by the low 26 bits of the tunnel's gport

}  // namespace hw
