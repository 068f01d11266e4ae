// What the platform asks of an SRv6 next hop beyond its callbacks.
#pragma once

#include <cstdint>

#include "tables/srv6nh.h"

// The encapsulation that the next hop's own follows: 0 for one on every NPU, and for one without any.
EXPORTED uint32_t srv6nh_get_encap_id(const srv_srv6nh_st* next_hop);

EXPORTED uint32_t srv_srv6nh_set_tunnel_id(srv_srv6nh_t next_hop, const uint32_t* value);
