// What the EVPN L2 next hops export beside their callbacks.
#pragma once

#include "tables/l2evpn_nh.h"

// Answers the result of looking the interface up.
EXPORTED tuk_gulvatno srv_l2evpn_nh_get_l3_intf_mac(uint32_t ifh, mac_addr_t* mac);
