// Lawful-intercept mediation devices.
#pragma once

#include "tables/limd.h"

// Store an id of the device's chain and raise its is-set flag. The tunnel setters answer the id.
EXPORTED void srv_limd_set_li_fec_id(srv_limd_t device, uint32_t npu, const uint32_t* fec_id);
EXPORTED uint32_t srv_limd_set_li_tunnel_id(srv_limd_t device, const uint32_t* tunnel_id);
EXPORTED uint32_t srv_limd_set_nh_tunnel_id(srv_limd_t device, const uint32_t* tunnel_id);

// Reads both tunnel initiators of the device back, as the gets do.
EXPORTED tuk_gulvatno srv_limd_get_internal(srv_limd_t device);
