// The settings that hold for a whole NPU or for the whole card.
#pragma once

#include "asic/table.h"
#include "services/settings.h"

namespace setting {

inline Setting bvi_mode{"bvi_mode", 1, {1, 2}};
inline Setting acl_tcam_keys_built{"acl_tcam_keys_built", 0, range::flag};
inline Setting qosg_dscp_marking{"qosg_dscp_marking", 0, range::flag};

}  // namespace setting

namespace hw {

// One entry an NPU, to which each call adds its own values.
inline asic::Table npu_settings{"npu_settings", {}, {.settings = true}};

// Deleting the settings object leaves its ranges in place.
inline asic::Table sr_label_range{"sr_label_range", {"start", "end"}, {.settings = true}};
inline asic::Table cbf_label_range{"cbf_label_range", {"start", "end"}, {.settings = true}};

}  // namespace hw
