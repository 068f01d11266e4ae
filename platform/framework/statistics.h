// The framework's periodic collection of the statistics that tables keep in descriptors.
#pragma once

#include "vog/result.h"

namespace framework {

// For every object of a table that takes part: `update_rdesc_from_hw` on each of its NPUs, when the table keeps its
// counters in descriptors and the object has one, and then `update_vog_db_stats_from_rdesc`. Answers the first
// failure.
tuk_gulvatno run_statistics_cycle();

}  // namespace framework
