// The MTU profile of a physical port.
#pragma once

#include "tables/l1port.h"

// The profile number for the SDK; 0 without a profile.
EXPORTED uint32_t dnx_j2_mtu_profile_get(srv_l1port_t port);
