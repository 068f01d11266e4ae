// The table of fault points, and its registration with the fault-injection manager.
#pragma once

#include "services/fim.h"
#include "vog/types.h"

inline constexpr uint32_t num_fault_points = 74;

EXPORTED fim_point_name_t dnx_tuk_srv_fault_points[num_fault_points];

// Called once the library is loaded. Answers the manager's result.
EXPORTED uint32_t dnx_tuk_srv_fim_register();

// 0 when nothing is registered.
EXPORTED uint64_t dnx_tuk_srv_fim_get_hdl();
