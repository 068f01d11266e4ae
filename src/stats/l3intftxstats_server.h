// The two updates of an adjacency's statistics object.
#pragma once

#include "tables/l3intftxstats.h"

// Each brings the counters in line with the NPU mask and, if asked to, refreshes the values: the first from the
// resource manager, the second from the object's descriptor.
EXPORTED tuk_gulvatno tuk_dnx_l3intftxstats_update(srv_l3intftxstats_t stats);
EXPORTED tuk_gulvatno vog_dnx_l3intftxstats_update(srv_l3intftxstats_t stats);
