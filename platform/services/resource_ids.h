// The stand-in for the global resource-id service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "asic/id_pool.h"

namespace hw {

// These ids are system-wide, and are booked on NPU 0. They lie above those that writers choose for their own objects.
inline asic::IdPool redirect_rifs{"redirect_rifs", 0x7000, 0x400};
inline asic::IdPool redirect_lifs{"redirect_lifs", 0x51000, 0x400};
inline asic::IdPool redirect_encap_ids{"redirect_encap_ids", 0x40051400, 0x400};

}  // namespace hw

namespace services {

// What a client gave when it started.
struct ResourceIdClient {
  uint32_t attributes = 0;
  std::string name;
  uint32_t replay_attributes_1 = 0;
  uint32_t replay_attributes_2 = 0;
  bool operator==(const ResourceIdClient&) const = default;
};

// The clients started since the card came up, in order.
const std::vector<ResourceIdClient>& resource_id_clients();

// Restarts the service, which forgets its registration and has its client replay. It hands out no id until that is
// done. Answers the names of the pools whose replay the client ended, in order.
std::vector<std::string> restart_resource_id_service();

}  // namespace services
