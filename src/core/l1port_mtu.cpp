#include "core/l1port_mtu.h"

#include "common/mtu_profile.h"

uint32_t dnx_j2_mtu_profile_get(srv_l1port_t port) { return mtu_profile_number(port->rdesc_portmtuprofile); }
