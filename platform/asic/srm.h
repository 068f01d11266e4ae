// The counters of statistics objects.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"
#include "services/settings.h"

namespace hw {

// Above the router-interface ids, which serve as counter ids too.
inline asic::IdPool counter_ids{"counter_ids", 0x8000, 0x4000};

// An object's second id is its first plus this, so that it shows which one was read.
inline constexpr uint32_t second_id_offset = 0x4000;

// Has packets and bytes. The LIF-based types 7 to 11 share their counters under type 7.
inline asic::Table counter{"counter", {"type", "counter_id"}};

// The usage of a shared counter that each core was given back, by the id of the core's counter: "given_back".
inline asic::Table counter_usage{"counter_usage", {"type", "core", "counter_id"}, {.settings = true}};

// The statistics context of one NPU.
void set_highest_local_counter_id(uint32_t npu, uint32_t type, uint32_t id);
void set_lif_based(uint32_t npu, uint32_t type, bool lif_based);

}  // namespace hw

namespace setting {

inline Setting stats_context_mode{"stats_context_mode", 0, range::u32};
inline Setting lif_based_stats_types{
    "lif_based_stats_types", 0, {0, (int64_t{1} << 62) - 1}};              // a bit a type, on every NPU
inline Setting counter_engine_mode{"counter_engine_mode", 0, range::u32};  // on every NPU
inline Setting interface_stats_core{"interface_stats_core", 0, range::core};
inline Setting trap_stats_core{"trap_stats_core", 0, range::core};
inline Setting pseudo_interface_stats_core{"pseudo_interface_stats_core", 0, range::core};
inline Setting counters_moved{"counters_moved", 0, range::flag};      // 1: no core maps the id that its object holds
inline Setting acl_permit_stats{"acl_permit_stats", 1, range::flag};  // 0: only entries that deny are counted
inline Setting sys_cp_cnfg{"sys_cp_cnfg", 0, range::flag};            // the answer to kind 1
inline Setting mpls_rx_stats{"mpls_rx_stats", 1, range::flag};        // whether incoming labels can be counted

}  // namespace setting
