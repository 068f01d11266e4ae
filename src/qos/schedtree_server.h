// Scheduler trees.
#pragma once

#include "tables/schedtree.h"

// Reads the shapers back from the hardware, as a get does.
EXPORTED tuk_gulvatno srv_schedtree_get_internal(srv_schedtree_t tree);
