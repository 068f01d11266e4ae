// The PFC counters of a physical port.
#pragma once

#include "tables/l1port.h"

// Reads those of one priority, or of `all_pfc_priorities`, into the object. A failed read leaves them as they were.
void srv_l1port_pfc_stats_refresh(srv_l1port_t port, bool after_clear, uint8_t priority);
