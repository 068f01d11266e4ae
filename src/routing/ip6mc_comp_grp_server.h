// The compressed ids of IPv6 multicast sources, which IPv6 multicast routes take and give back.
#pragma once

#include "tables/ip6mcroute.h"

// Creates (counting one more user) or deletes the compressed group of the route's source. A create for a source that
// has one answers `result_object_exists`; a delete of one that is gone answers 0.
EXPORTED tuk_gulvatno tuk_srv_ip6mc_comp_grp_cre_del(srv_ip6mcroute_t route, uint32_t is_create);

// Compressed groups have no TCAM entry of their own to note.
EXPORTED void srv_ip6mc_comp_grp_set_tcam_entry_id();
