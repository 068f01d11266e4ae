// The statistics resource manager, which gives statistics objects their hardware counters and reads them.
//
// It serves objects of any table, through those of these fields that the table has:
//   ids        `stats_ids`; or a `stats_ids_arr_t` of any name; or the per-NPU `core0_stats_id` and `core1_stats_id`
//   on create  `npu_bitmap`, `acl_stats_id`, `l2evpnactlocalshlstats_id`, `has_counters`, `counter_enable`
//   readings   `packets` and `bytes`, as sums or per NPU; the arrays of a TM port; `timestamp_ms`
//   changes    `timestamp_updated`, set when a reading is new; `counters_changed`, cleared when none is
#pragma once

#include "records/stats_ids_t.h"
#include "vog/object.h"

// Core selectors.
inline constexpr uint8_t stats_on_core_0 = 0;
inline constexpr uint8_t stats_on_core_1 = 1;
inline constexpr uint8_t stats_on_both_cores = 2;

extern "C" {

// The statistics context, a record of words that stats/stats_context.h of the table server reads.
extern const uint32_t* gl_stats_tuk_ctx;

// An id that the object holds already is the one to use. Answers 0x4F9C000C when no counter is left.
tuk_gulvatno srm_dnx_tuk_stats_id_create(uint32_t type, uint8_t npu, vog_base_t object);
tuk_gulvatno srm_dnx_tuk_stats_id_delete(uint32_t type, uint8_t npu, vog_base_t object);
tuk_gulvatno srm_dnx_tuk_stats_update(uint32_t type, vog_base_t object);

// These take counters ahead of the statistics object, into the record of ids of the counted object itself.
tuk_gulvatno srm_dnx_cmn_mpls_rx_id_cre_pre(uint32_t type, uint32_t npu, vog_base_t label);
tuk_gulvatno srm_dnx_cmn_mpls_rx_id_del_pre(uint32_t type, uint32_t npu, vog_base_t label);
tuk_gulvatno srm_dnx_cmn_mplsstats_id_cre_pre(uint32_t type, uint32_t npu, vog_base_t next_hop, bool had_counter,
                                              bool release);
tuk_gulvatno srm_dnx_cmn_srv6nhstats_id_cre(uint32_t type, uint32_t npu, vog_base_t next_hop, bool had_counter,
                                            bool release);

// With `look_up`, `id` is the pair of ids of an object, and the answer is the core's present one. Without, it is a
// local id, which gets a counter on the core.
// The system's control-processor configuration of a kind. Kind 1 answers 1 where statistics may fail unheeded.
uint32_t srm_tuk_get_sys_cp_cnfg(uint32_t kind);

uint32_t srm_dnx_cmn_stats_id_map(uint32_t type, uint32_t npu, uint32_t core, const uint32_t* id, bool look_up);
void srm_dnx_tuk_stats_clear(uint32_t type, uint32_t npu, uint32_t counter_id, uint32_t counters_per_object,
                             const uint32_t* kinds, uint32_t reserved);

// Reads a mapped counter: its bytes, and then its packets.
int bcm_field_stat_multi_get(uint32_t npu, uint32_t counter_id, uint32_t count, const uint32_t* kinds,
                             uint64_t* values);

// The first frees a mapped counter. The second only accounts for a counter that others go on using.
void dnx_stats_decrement_cntr_usage(uint32_t type, uint32_t npu, uint32_t core, uint32_t counter_id);
void dnx_j2_stats_decrement_cntr_usage(uint32_t type, uint32_t npu, uint32_t core, uint32_t counter_id);

// The selectors of the cores that count things.
tuk_gulvatno tuk_stats_tuk_get_intf_core(uint32_t ifhandle, uint8_t* core);
tuk_gulvatno tuk_stats_tuk_get_trap_core(uint8_t* core, uint32_t npu);
uint8_t zantrel_stats_get_pseudo_intfs_stats_core(uint8_t slot, uint32_t npu);

// The NPU's own counter index for an encapsulation.
tuk_gulvatno tuk_stats_tuk_get_encap_local(uint8_t npu, uint32_t encap_id, uint32_t* local_id);

bool tuk_stats_tuk_is_acl_stats_supported(uint32_t ace_action, uint8_t npu);
bool tuk_stats_tuk_is_mpls_rx_stats_supported(uint32_t label, uint8_t kind, uint32_t npu);

// Fills the core selector of the ids with the core that counts TE interfaces on the NPU.
tuk_gulvatno tuk_stats_tuk_get_te_intf_core(stats_ids_t* ids, uint32_t npu);
}
