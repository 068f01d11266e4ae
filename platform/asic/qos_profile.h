// The card's field-processor and QoS profiles: QoS map profiles, QoS ids and TM rate profiles.
#pragma once

#include "asic/id_pool.h"
#include "asic/table.h"
#include "services/settings.h"

namespace hw {

inline asic::IdPool qos_map_ids_3{"qos_map_ids_3", 1, 255};
inline asic::IdPool qos_map_ids_4{"qos_map_ids_4", 1, 255};
inline asic::Table qos_profile{"qos_profile", {"type", "map_id_3", "map_id_4"}};

inline asic::IdPool qos_ids{"qos_ids", 1, 255};
inline asic::IdPool tm_rate_class_ids{"tm_rate_class_ids", 1, 64};
// A deleted profile is programmed with zeros.
inline asic::Table tm_rate_profile{"tm_rate_profile", {"rate_class_id"}, {.settings = true}};

}  // namespace hw

namespace setting {

inline Setting peering_profile{"peering_profile", 0, range::flag};
inline Setting tcam_based_qos{"tcam_based_qos", 0, range::flag};
inline Setting classmaps_per_policy{"classmaps_per_policy", 32, {0, 1024}};
// Policies on the egress side have fewer classes than on the ingress side.
inline Setting egress_classmaps_per_policy{"egress_classmaps_per_policy", 16, {0, 1024}};

}  // namespace setting
