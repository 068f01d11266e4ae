// The binding database of DHCP snooping, one entry a client's address on an in-LIF.
#pragma once

#include "asic/table.h"
#include "sdk/dhcp_snooping.h"

namespace hw {

inline asic::Table dhcp_binding{"dhcp_binding", {"lif", "sip"}, {.ipv4 = {"sip"}}};

}  // namespace hw
