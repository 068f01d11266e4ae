// Policers. Each core of an NPU has its own, and one id names them all.
#pragma once

#include <cstdint>

inline constexpr uint32_t policer_on_every_core = 0xFFFF;

// The second generation keeps storm-control policers apart from the others.
inline constexpr uint32_t policer_bank_storm_control = 2;

struct policer_cfg_t {
  uint32_t cir = 0;
  uint32_t cbs = 0;
  uint32_t pir = 0;
  uint32_t pbs = 0;
  uint32_t mode = 0;
  uint32_t bank = 0;
  uint32_t core_scope = 0;
  uint32_t core = 0;
};

extern "C" {

// Ids for the policers of ACL entries and routing rules. They hold for the whole card and are never 0.
int dnxsdk_global_policer_id_req(uint32_t* policer_id);
int dnxsdk_global_policer_id_free(uint32_t policer_id);
uint32_t dnxsdk_get_global_policer_start();

// Each works on one core: that of the configuration, where there is one. On the first generation an id may carry the
// core in bits 16 and up.
int dnxsdk_policer_create(uint32_t trans, uint32_t npu, uint32_t group, uint32_t* policer_id, uint32_t rate_unit,
                          uint32_t burst_unit, policer_cfg_t config);
int dnxsdk_policer_update(uint32_t trans, uint32_t npu, uint32_t group, uint32_t policer_id, uint32_t rate_unit,
                          uint32_t burst_unit, policer_cfg_t config);
int dnxsdk_policer_delete(uint32_t trans, uint32_t npu, uint32_t core, uint32_t group, uint32_t policer_id,
                          uint32_t bank);
int dnxsdk_policer_get(uint32_t trans, uint32_t npu, uint32_t core, uint32_t group, uint32_t policer_id,
                       policer_cfg_t* config);

// The base ids of the QoS policers of an interface, for the card's local numbering of meters.
int dnxsdk_policer_id_req(uint32_t npu, uint32_t* base);
int dnxsdk_policer_id_free(uint32_t npu, uint32_t base);
// Gives a policer's statistics id back to the resource manager of a centralized platform.
int dnxsdk_qos_policer_stats_id_free(uint32_t npu, uint32_t core, uint32_t base_rm_id, uint32_t flags);

// The first meter of the trap policers.
uint32_t dnxsdk_get_trap_policer_start();
// The dynamic KMRT policers, from the trap policer start plus 306 on.
int dnx_policer_kmrt_dyn_alloc(uint32_t* policer_id);
int dnx_policer_kmrt_dyn_free(uint32_t policer_id);

// The committed burst for a storm-control rate.
uint32_t dnxsdk_get_stormcontrol_policer_cbps(uint32_t rate, uint32_t kind);

uint32_t zantrel_qosea_get_min_cir();
uint32_t zantrel_qosea_get_max_cir();
uint32_t zantrel_qosea_get_min_burst();

// How QoS policers are numbered: by the resource manager (non-zero), or by the card from the interface's base id.
uint32_t zantrel_qosea_get_policer_stats_rm_enabled(uint8_t slot, uint32_t npu);
// The class index of a policy's aggregate policer, where the card numbers the meters.
uint32_t zantrel_qosea_get_max_leaf_policers_per_policy();
// The first meter of the QoS policer range.
uint32_t zantrel_scale_policer_get_qos_policer_start();
// Non-zero where QoS classification is done in the TCAM.
uint32_t zantrel_qosea_get_tcam_based_classification(uint8_t slot, uint32_t npu);
}
