// The card's field-processor and QoS profiles.
#pragma once

#include "services/settings.h"

namespace setting {

inline Setting peering_profile{"peering_profile", 0};
inline Setting tcam_based_qos{"tcam_based_qos", 0};
inline Setting classmaps_per_policy{"classmaps_per_policy", 32};

}  // namespace setting
