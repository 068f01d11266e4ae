// Physical ports.
#pragma once

#include "asic/table.h"
#include "services/settings.h"

namespace hw {

// Holds what the port was created with, overlaid with every later setting.
inline asic::Table l1_port{"l1_port", {"pp_port"}};
inline asic::Table port_mirror_destination{"port_mirror_destination", {"pp_port"}};

// Other tables set these too, also on ports that the stand-in has not seen created.
inline asic::Table port_ptp_mode{"port_ptp_mode", {"pp_port"}, {.settings = true}};
inline asic::Table port_control{"port_control", {"pp_port", "control"}, {.settings = true}};

// A port's recycle port is this much above it, and on the second generation the PP port of that as much again.
inline constexpr uint32_t recycle_port_offset = 0x200;

}  // namespace hw

namespace setting {

inline Setting fabric_up{"fabric_up", 1, range::flag};
inline Setting fabric_port_start{"fabric_port_start", 256, range::pp_port};

}  // namespace setting
