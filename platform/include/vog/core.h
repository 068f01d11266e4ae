// The card as the framework sees it, and the thread on which it calls.
#pragma once

#include "vog/types.h"

struct vog_global_ctx_t {
  uint8_t slot = 0;
  uint32_t num_npus = 0;
  uint64_t active_npu_mask = 0;
  uint64_t npu_mask = 0;
  mac_addr_t system_mac{};
  // The statistics threads share these four with the dispatch thread: access them atomically.
  int32_t policer_stats_divisor = 1;
  int32_t tmport_stats_divisor = 1;
  uint8_t stats_paused = 0;
  uint8_t stats_running = 0;
};

extern "C" {

vog_global_ctx_t* vog_get_global_ctx();

bool vog_core_is_dispatch_thread();
bool vog_core_is_frr_thread();
bool vog_core_is_npu_thread();

// Zeroed shared memory that lasts as long as the card. Null when there is none.
void* vog_shm_calloc(size_t count, size_t size);
}
