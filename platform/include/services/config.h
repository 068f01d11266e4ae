// What the platform knows about the card and the system around it.
#pragma once

#include <cstdint>

extern "C" {

extern uint16_t asic_type_ver;
extern uint8_t vog_two_level_lb;

// Kinds of ASIC that `platform_lib_get_asic_type_from_npu_id` answers, of those that the tables tell apart.
inline constexpr uint32_t asic_type_qax = 0x80;
inline constexpr uint32_t asic_type_qux = 0x400;

bool platform_lib_is_asic_family_gen2(uint16_t npu);
uint32_t platform_lib_get_asic_type_from_npu_id(uint32_t npu);
uint32_t fia_hal_get_asic_type(uint32_t npu);

uint32_t zantrel_config_get_max_num_npus();
uint64_t zantrel_config_get_avail_npu_mask();  // the NPUs that can be reached now
uint64_t zantrel_config_get_all_npu_mask();
uint32_t zantrel_config_get_num_cores(uint8_t slot, uint32_t npu);
bool zantrel_config_get_two_level_lb();
bool zantrel_config_get_is_npu_oir_allowed();
bool zantrel_config_get_is_egr_rw_supp();
bool zantrel_config_get_is_platform_centralized();
bool zantrel_config_get_is_single_lc_datapath();
// The route processor forwards packets itself.
bool platform_am_i_rp_plus_datapath();
bool zantrel_config_get_is_card_sdkless(uint32_t card);
bool zantrel_config_get_is_slot_dual_core(uint8_t slot, uint32_t npu);

bool dnxsdk_is_hqos_enabled();

// Whether the fabric replicates multicast by FMQs, and whether the platform routes through an external TCAM.
bool zantrel_helper_brisko_get_is_fmq_supported();
bool is_platform_tcam_enabled();

// The first in-LIF of resource-pool bank 25, from which tunnel terminations take their ids.
uint32_t zantrel_grid_get_inlif_res_pool_bank_25_min();
// The first in-LIF of resource-pool bank 0, where the LIFs of bridge ports are.
uint32_t zantrel_grid_get_inlif_res_pool_bank_0_min();
int dnxsdk_soc_property_get(uint32_t npu, const char* name, int otherwise);
}
