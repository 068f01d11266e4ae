// The library's two collection threads: every 30 seconds the statistics tables refresh their counters from the
// hardware, and every 40 seconds the multicast routes that ask for it poll their FECs.
#pragma once

#include <cstdint>

#include "vog/object.h"
#include "vog/types.h"

// Starts both threads. They run until their event loops end.
EXPORTED void vog_pd_invoke_stats_handler();

// One pass of each thread. A divisor N walks the policer, or the TM-port and punt, statistics on every N-th pass.
EXPORTED void vog_stats(int32_t policer_divisor, int32_t tmport_divisor);
EXPORTED void vog_mstats();

// Hands a statistics object to its table's update, asking it to read the hardware. 22 for a table without one.
tuk_gulvatno vog_stats_obj_update_cb(vog_base_t object, void* context);
