// The MTU profile of a physical port.
#pragma once

#include "tables/l1port.h"

// The profile number for the SDK; 0 without a profile.
EXPORTED uint32_t dnx_j2_mtu_profile_get(srv_l1port_t port);

// These move the reference that a port holds on its NPU, and answer the SDK's result. The first generation has no
// profiles, and there they do nothing.
EXPORTED int srv_l1port_rdesc_create_mtu_util(srv_l1port_t port);
EXPORTED int srv_l1port_rdesc_free_mtu_util(srv_l1port_t port);
EXPORTED int srv_l1port_rdesc_update_mtu_util(vog_srv_update_context_t* ctx);
EXPORTED int srv_l1port_rdesc_update_mtu_free_util(vog_srv_update_context_t* ctx);
