// What the egress LIFs of IP multicast need beside the LIF.
#pragma once

#include "asic/lif.h"

namespace hw {

inline asic::Table encap_extension{"encap_extension", {"index"}};
inline asic::LifTable multicast_egress_inlif{"multicast_egress_inlif"};

}  // namespace hw
