#include "sdk/filter_counters.h"

#include "asic/filter.h"

int dnxsdk_evpnact_stats_add(uint32_t npu, uint32_t entry_id, uint32_t core_mode, uint32_t counter, uint32_t stats_id,
                             uint32_t flags) {
  return SDK_CALL(npu, entry_id, core_mode, counter, stats_id, flags)
      .insert(hw::split_horizon_counter, npu, {entry_id});
}

// Only a counter's first user is attached, but every user is detached.
int dnxsdk_evpnact_stats_delete(uint32_t npu, uint32_t entry_id, uint32_t counter, uint32_t stats_id, uint32_t flags) {
  return SDK_CALL(npu, entry_id, counter, stats_id, flags).erase_if_present(hw::split_horizon_counter, npu, {entry_id});
}

int tuk_program_ecnstats_epmf_entry(uint32_t stage, uint32_t npu, uint32_t group, uint8_t option, uint32_t* entry_id,
                                    uint16_t qualifier, uint32_t variant, uint32_t word) {
  return SDK_CALL(stage, npu, group, option, qualifier, variant, word).run([&](const asic::Call&) {
    const int rc =
        tcam::add(stage, npu, group,
                  {{"option", option}, {"qualifier", qualifier}, {"variant", variant}, {"word", word}}, *entry_id);
    return rc < 0 ? rc : tcam::install({.stage = stage}, npu, *entry_id);
  });
}
