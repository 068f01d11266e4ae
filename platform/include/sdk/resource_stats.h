// The accounts of hardware resources that the operator sees. A table reports each entry that it has tried to add or
// remove, with the SDK's result.
#pragma once

#include "vog/object.h"

// Operations. Encapsulations leave with one number and everything else with another.
inline constexpr uint32_t resource_encap_removed = 0;
inline constexpr uint32_t resource_added = 1;
inline constexpr uint32_t resource_removed = 2;

extern "C" {

// `kind` says which feature uses the resource; each account numbers them in its own way.
using resource_stats_update_t = void(uint32_t npu, uint32_t operation, int sdk_result, const vog_table_base_st_* object,
                                     uint32_t kind, uint32_t count);

resource_stats_update_t jericho_rif_resource_stats_update;
resource_stats_update_t jericho_inlif_resource_stats_update;
resource_stats_update_t jericho_inlif1_resource_stats_update;
resource_stats_update_t jericho_inlif2_resource_stats_update;
resource_stats_update_t jericho_isem1_resource_stats_update;
resource_stats_update_t jericho_isem2_resource_stats_update;
resource_stats_update_t jericho_sexem2_resource_stats_update;
resource_stats_update_t jericho_encap_resource_stats_update;
resource_stats_update_t jericho_encap_AC_resource_stats_update;
resource_stats_update_t jericho_encap_ARP_resource_stats_update;
resource_stats_update_t jericho_encap_tunnels_resource_stats_update;
resource_stats_update_t jericho_encap_PWE_resource_stats_update;
resource_stats_update_t jericho_mcid_ingress_resource_stats_update;
resource_stats_update_t jericho_mcid_egress_resource_stats_update;
}
