// IP subscribers.
#pragma once

#include "vog/types.h"

// The main LIF of a subscriber's L2 sub-interface, or 0 when there is no such sub-interface.
EXPORTED uint32_t srv_ipsub_get_l2intf_lif(uint32_t ifh);
