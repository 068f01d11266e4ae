/*
 * Configures the simulated card and answers the platform's questions about it. services::configure
 * checks and stores the host's choices, fills the global context and then runs the start steps.
 * Most answers read their setting at each call, while those about NPU counts and masks and
 * two-level load balancing use what configure derived, so a later change to such a setting does
 * not reach them.
 */
#include "services/settings.h"

#include <forward_list>
#include <stdexcept>

#include "services/config.h"
#include "services/faults.h"
#include "tuk/core.h"
#include "vog/core.h"

// Plain copies of two settings, refreshed only by configure.
uint16_t asic_type_ver = 0;
uint8_t vog_two_level_lb = 0;

namespace {

vog_global_ctx_t global_ctx;
std::map<std::string, int> properties;
// A list, so that blocks handed out earlier stay in place as more are added. Nothing here releases
// them.
std::forward_list<std::vector<std::byte>> shared_memory;

}  // namespace

// Settings that the host does not name keep the value they had, while the SoC properties are
// replaced as a whole.
void services::configure(uint32_t npus, int generation, const std::map<std::string, int64_t>& settings,
                         const std::map<std::string, int>& soc_properties) {
  if (npus < 1 || npus > max_npus) throw std::runtime_error("a card has 1 to 8 NPUs");
  if (generation != 1 && generation != 2) throw std::runtime_error("the ASIC generation is 1 or 2");
  setting::generation.set(generation);
  // Comes before the host's settings, so that a host can still choose another revision.
  if (generation == 1) setting::asic_type_ver.set(3);
  for (const auto& [name, value] : settings) {
    Setting* known = Setting::named(name);
    if (known == nullptr) throw std::runtime_error("unknown card setting '" + name + "'");
    if (!known->admits(value)) {
      throw std::runtime_error("card setting '" + name + "' is " + std::to_string(value) + ", outside " +
                               std::to_string(known->range().lowest) + " to " + std::to_string(known->range().highest));
    }
    known->set(value);
  }
  properties = soc_properties;

  asic_type_ver = setting::asic_type_ver;
  vog_two_level_lb = setting::two_level_lb;
  global_ctx.slot = setting::slot;
  global_ctx.num_npus = npus;
  // Three NPUs give mask 0x07. The check above keeps the shift within the word.
  global_ctx.npu_mask = (1U << npus) - 1;
  // The default setting of 0xFF thus activates just the NPUs that the card has.
  global_ctx.active_npu_mask = global_ctx.npu_mask & setting::active_npu_mask;
  // Most significant byte first: for the default 0x020000AB0000, byte 0 is 0x02 and byte 3,
  // shifted by 16, is 0xAB.
  for (size_t i = 0; i < global_ctx.system_mac.size(); ++i)
    global_ctx.system_mac[i] = setting::system_mac >> (40 - 8 * i);
  // Runs last, so that the steps find the settings and the context complete.
  for (const AtStart* step : AtStart::all()) step->run();
}

vog_global_ctx_t* vog_get_global_ctx() { return &global_ctx; }

// The vector zeroes its bytes, as a calloc must. An injected fault answers null before anything is
// allocated.
void* vog_shm_calloc(size_t count, size_t size) {
  return ALLOCATION_FAILS("vog_shm_calloc") ? nullptr : shared_memory.emplace_front(count * size).data();
}

bool platform_lib_is_asic_family_gen2(uint16_t /*npu*/) { return setting::generation == 2; }
uint32_t platform_lib_get_asic_type_from_npu_id(uint32_t /*npu*/) { return setting::asic_type; }

// Only the setting's -1 falls back to the card's count; 0 is passed on as it is.
uint32_t zantrel_config_get_max_num_npus() {
  return setting::platform_npus >= 0 ? static_cast<uint32_t>(setting::platform_npus) : global_ctx.num_npus;
}
uint64_t zantrel_config_get_avail_npu_mask() { return global_ctx.active_npu_mask; }
uint64_t zantrel_config_get_all_npu_mask() { return global_ctx.npu_mask; }
uint32_t zantrel_config_get_num_cores(uint8_t /*slot*/, uint32_t /*npu*/) { return setting::cores; }
bool zantrel_config_get_two_level_lb() { return vog_two_level_lb != 0; }
bool zantrel_config_get_is_npu_oir_allowed() { return setting::npu_oir_allowed != 0; }
bool zantrel_config_get_is_egr_rw_supp() { return setting::egress_rewrite != 0; }
uint32_t fia_hal_get_asic_type(uint32_t /*npu*/) { return setting::asic_type_ver; }
bool zantrel_config_get_is_platform_centralized() { return setting::centralized != 0; }
bool zantrel_config_get_is_single_lc_datapath() { return setting::single_lc_datapath != 0; }
bool platform_am_i_rp_plus_datapath() { return setting::rp_with_datapath != 0; }
bool zantrel_config_get_is_card_sdkless(uint32_t card) {
  // The bound is tested first, so that a large card number gives false and is not used as a shift.
  // Setting 0x02 marks card 1 alone.
  return card < max_npus && (setting::sdkless_cards >> card & 1) != 0;
}
bool zantrel_config_get_is_slot_dual_core(uint8_t /*slot*/, uint32_t /*npu*/) { return setting::cores == 2; }

bool dnxsdk_is_hqos_enabled() { return setting::hqos != 0; }
bool zantrel_helper_brisko_get_is_fmq_supported() { return setting::fmq != 0; }
uint32_t zantrel_grid_get_inlif_res_pool_bank_25_min() { return setting::inlif_bank_25_min; }
uint32_t zantrel_grid_get_inlif_res_pool_bank_0_min() { return setting::inlif_bank_0_min; }
uint32_t tuk_get_node_role() { return setting::node_role; }
// Needs configure to have run, since the NPU count is the divisor. With four NPUs, port 10 goes to
// NPU 2.
uint32_t tuk_get_hashed_npu(uint32_t gport) { return gport % global_ctx.num_npus; }

// Properties hold for the whole card, so the NPU makes no difference; a name that the host did not
// give answers the caller's default.
int dnxsdk_soc_property_get(uint32_t /*npu*/, const char* name, int otherwise) {
  const auto found = properties.find(name);
  return found != properties.end() ? found->second : otherwise;
}
