// The system-wide settings that other tables and libraries read.
#pragma once

#include "vog/types.h"

// Of the settings object that was applied last.
EXPORTED int64_t G_mac_aging_time;

// Whether the card runs the L2 FIB learning role, as of the last change of MAC learning.
EXPORTED uint32_t G_is_l2fib_role_active;

// 1 when the card balances load on two levels: the platform asks for it and the ASIC's revision can do it.
EXPORTED uint32_t srv_global_two_level_lb_hash();
