// The egress QoS maps of MPLS encapsulations.
#pragma once

#include "asic/table.h"

namespace hw {

inline asic::Table mpls_qos_map{"mpls_qos_map", {"encap_id"}, {.settings = true}};

}  // namespace hw
