// Priority flow control. Nothing pauses here, so hosts write the counters and the watchdog's findings themselves.
#pragma once

#include "asic/table.h"
#include "services/settings.h"

namespace hw {

inline asic::Table pfc_port{"pfc_port", {"pp_port"}, {.settings = true}};

// With `rx`, `tx`, `sdk_rx` and `sdk_tx`.
inline asic::Table pfc_frames{"pfc_frames", {"pp_port", "priority"}, {.settings = true}};
// With `valid` and `frames`. Each of a port's eight queues has two halves.
inline asic::Table pfc_queue_frames{"pfc_queue_frames", {"pp_port", "priority", "queue", "half"}, {.settings = true}};
// With `occupancy`.
inline asic::Table pfc_vsq{"pfc_vsq", {"pp_port", "traffic_class", "core"}, {.settings = true}};

// The rest serve the whole card, and are kept on NPU 0.
inline asic::Table pfc_thresholds{"pfc_thresholds", {"port_word", "traffic_class"}, {.settings = true}};
inline asic::Table pfc_watchdog{"pfc_watchdog", {"intf"}};
inline asic::Table pfc_watchdog_global{"pfc_watchdog_global", {"intf"}, {.settings = true}};
// With `count`.
inline asic::Table pfc_watchdog_counter{
    "pfc_watchdog_counter", {"intf", "traffic_class", "counter"}, {.settings = true}};
// The classes that the watchdog has shut.
inline asic::Table pfc_storm{"pfc_storm", {"intf", "traffic_class"}, {.settings = true}};

}  // namespace hw

namespace setting {

inline Setting eight_priorities{"eight_priorities", 0, range::flag};

}  // namespace setting
