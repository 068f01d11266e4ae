// The first generation's tree of IPv6 multicast sources, which the platform's AVL library keeps.
#pragma once

#include "vog/types.h"

EXPORTED void* ip6mc_root_node;

// Orders sources by their key bytes: 0 for a smaller first one, 1 for equal ones, 2 for a greater one.
EXPORTED int srv_ip6mcroute_src_comp_cmp(const void* first, const void* second);
