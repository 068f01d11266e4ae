// Transmit MTU profiles and what is bound to them.
#pragma once

#include "asic/table.h"

namespace hw {

inline asic::Table mtu_profile{"mtu_profile", {"kind", "profile"}};

// A binding is an attribute of its port or out-LIF, and no call removes it.
inline asic::Table mtu_binding{"mtu_binding", {"kind", "gport"}, {.settings = true}};

}  // namespace hw
