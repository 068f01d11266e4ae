#include "qos/voq.h"

#include <algorithm>
#include <numeric>

#include "common/gport.h"
#include "common/npu.h"
#include "sdk/etm.h"

namespace {

constexpr uint32_t fixed_system_voqs = 304;
constexpr uint32_t system_voqs_per_card_gen1 = 32;
constexpr uint32_t system_voqs_per_card_gen2 = 24;

constexpr uint8_t remappable_priorities = 0b0011'1110;

}  // namespace

bool is_system_voq(uint32_t voq) {
  if (!dnxsdk_is_npu_native_mode()) return true;
  const uint32_t cards =
      std::max(fia_hal_get_max_num_lccs_per_system(), 1U) * std::max(fia_hal_get_max_num_lcs_per_lcc(), 1U);
  return voq < fixed_system_voqs + cards * (is_gen2(/*npu=*/0) ? system_voqs_per_card_gen2 : system_voqs_per_card_gen1);
}

std::vector<int32_t> cores_of_voq(uint32_t npu, uint32_t voq) {
  if (is_system_voq(voq)) return {tm_every_core};
  std::vector<int32_t> cores(zantrel_config_get_nof_remote_cores(vog_get_global_ctx()->slot, npu));
  std::iota(cores.begin(), cores.end(), 0);
  return cores;
}

int map_priorities_to_queues(uint32_t npu, uint32_t sysport, uint8_t cos_map) {
  std::array<uint32_t, num_traffic_classes> priorities{};
  std::array<uint32_t, num_traffic_classes> queues{};
  for (uint32_t priority = 0; priority < num_traffic_classes; ++priority) {
    priorities[priority] = priority;
    queues[priority] = (cos_map & remappable_priorities & (1U << priority)) != 0 ? 0 : priority;
  }
  return bcm_cosq_port_mapping_multi_set(npu, system_port_gport(sysport), num_traffic_classes, priorities.data(),
                                         queues.data());
}

int steer_to_voq(const EtmSteering& steering) {
  const etm_flp_entry_t entry{.pp_port = steering.pp_port,
                              .ifhandle = steering.sub_ifhandle != 0 ? steering.sub_ifhandle : steering.ifhandle,
                              .voq = steering.voq,
                              .is_plain_port = 1};
  return dnxsdk_recycle_etm_flp_entry_add_del(steering.trans, steering.npu, steering.core, &entry, /*add=*/true);
}
