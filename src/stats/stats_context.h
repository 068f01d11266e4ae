// What the statistics resource manager says of itself, read from its context.
#pragma once

#include <cstdint>

namespace stats_context {

uint32_t mode();
uint32_t num_npus();  // no more than the per-NPU arrays hold
uint64_t npu_mask();  // NPUs 0 to num_npus() - 1

// A type or an NPU that the context has no word for reads as 0.
uint32_t engine_mode(uint32_t npu);
uint32_t counters_per_object(uint32_t npu, uint32_t type);
uint32_t highest_local_id(uint32_t npu, uint32_t type);

// Whether a type is counted on the ext-LIF of an interface, on any NPU, and not on its router interface.
bool is_lif_based(uint32_t type);

}  // namespace stats_context
