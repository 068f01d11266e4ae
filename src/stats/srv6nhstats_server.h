// The builders through which SRv6 next hops keep their statistics objects.
#pragma once

#include "tables/srv6nh.h"
#include "tables/srv6nhstats.h"

// Queues the create of the next hop's object, or a refresh of it followed by its new state.
EXPORTED void tuk_srv6_nh_stats_cre_upd(srv_srv6nh_t next_hop, int32_t create);

// Queues a last refresh of the next hop's object, and its delete.
EXPORTED void tuk_srv6_nh_stats_delete(srv_srv6nh_t next_hop);
