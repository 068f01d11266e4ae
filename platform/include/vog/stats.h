// The framework's own statistics: slots that a table keeps on each NPU, and the count of statistics cycles.
#pragma once

#include <cstdint>

inline constexpr uint32_t vog_npd_stats_slots = 59;

extern "C" {

// The generated `srv_<table>_npd_stats_*` functions stand on these. A slot or NPU that does not exist reads as 0.
uint64_t vog_npd_stats_get(int16_t table_id, uint32_t slot, uint32_t npu);
void vog_npd_stats_set(int16_t table_id, uint32_t slot, uint32_t npu, uint64_t value);
void vog_npd_stats_add(int16_t table_id, uint32_t slot, uint32_t npu, int64_t amount);

// The number of the latest cycle. The stand-in collects everything in every cycle, so `collection` makes no difference.
uint64_t vog_periodic_stats_get_npu_cycle(uint32_t npu, uint32_t collection);
uint64_t vog_periodic_stats_get_global_cycle(uint32_t collection);
}
